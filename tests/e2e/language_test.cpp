// The desktop's language: Qt's own texts follow it (the probe starts as the
// program starts, under the environment of each case, and reports the
// buttons of the open dialog and the error box and a field's context menu),
// and the window shows with its caption under every locale.

#include "x_session.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LanguageCase {
    const char *name;
    Environment environment;
    const char *openButtons;
    const char *boxButtons;
    const char *menuItems;
};

void PrintTo(const LanguageCase &value, std::ostream *out) { *out << value.name; }

const char *const kRussianMenu =
    "&Отменить действие|&Повторить действие|&Вырезать|&Копировать|В&ставить|Удалить|Выделить всё";
const char *const kEnglishMenu = "&Undo|&Redo|Cu&t|&Copy|&Paste|Delete|Select All";

// Every case clears the variables the shell may have set, then sets its own.
Environment inLocale(const Environment &changes) {
    Environment result = {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"};
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

class LanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTest, QtTextsAreInTheDesktopsLanguage) {
    const LanguageCase &c = GetParam();
    Environment environment = inLocale(c.environment);
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    const auto output = runCommand({POLARPLOT_LANGUAGE_PROBE}, "", environment);
    ASSERT_TRUE(output.has_value()) << "the probe failed";
    // Russian keeps the message box's "OK" as it is.
    EXPECT_EQ(*output, std::string("open: ") + c.openButtons + "\nbox: " + c.boxButtons +
                           "\nmenu: " + c.menuItems + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageTest,
    testing::Values(LanguageCase{"Russian", {"LANG=ru_RU.UTF-8"}, "&Открыть|Отмена", "OK", kRussianMenu},
                    LanguageCase{"Neutral", {"LANG=C.UTF-8"}, "&Open|Cancel", "OK", kEnglishMenu},
                    LanguageCase{"Posix", {}, "&Open|Cancel", "OK", kEnglishMenu},
                    LanguageCase{"RussianMessagesOnly",
                                 {"LANG=C.UTF-8", "LC_MESSAGES=ru_RU.UTF-8"},
                                 "&Открыть|Отмена",
                                 "OK",
                                 kRussianMenu},
                    LanguageCase{"EnglishBeforeRussian",
                                 {"LANG=ru_RU.UTF-8", "LANGUAGE=en_GB:ru"},
                                 "&Open|Cancel",
                                 "OK",
                                 kEnglishMenu}),
    [](const testing::TestParamInfo<LanguageCase> &param) { return std::string(param.param.name); });

// The window shows, is found and keeps its caption in every locale, the plain
// POSIX one included, where the legacy title is no longer readable as text.
struct LocaleCase {
    const char *name;
    Environment environment;
};

void PrintTo(const LocaleCase &value, std::ostream *out) { *out << value.name; }

class WindowLocaleTest : public testing::TestWithParam<LocaleCase> {};

TEST_P(WindowLocaleTest, TheWindowShowsWithItsCaption) {
    if (const auto missing = missingTool()) {
        GTEST_SKIP() << *missing << " is not installed";
    }
    XSession session;
    const auto failure = session.start(POLARPLOT_EXECUTABLE, inLocale(GetParam().environment));
    ASSERT_FALSE(failure.has_value()) << *failure;
    EXPECT_EQ(session.property("_NET_WM_NAME"), kCaption);
    EXPECT_EQ(session.property("WM_CLASS"), std::string("polarplot\0polarplot\0", 20));
    EXPECT_EQ(session.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, WindowLocaleTest,
                         testing::Values(LocaleCase{"Russian", {"LANG=ru_RU.UTF-8"}},
                                         LocaleCase{"Neutral", {"LANG=C.UTF-8"}}, LocaleCase{"Posix", {}}),
                         [](const testing::TestParamInfo<LocaleCase> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
