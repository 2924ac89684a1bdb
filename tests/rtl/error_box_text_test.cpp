/*
 * Checks the texts that errors carry and show: a table of messages is run through the error box's
 * full stop rule, then the exception classes' fixed messages and the wording built from system
 * error codes are compared with literal strings.
 */
#include "rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

namespace {

struct BoxCase {
    const char *message;
    const char *shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BoxCase;
// failures then print both strings.
void PrintTo(const BoxCase &c, std::ostream *out) {
    *out << '"' << c.message << "\" shown as \"" << c.shown << '"';
}

class ErrorBoxTextTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxTextTest, AppendsFullStopOnlyAfterCharactersAbove0x2E) {
    EXPECT_EQ(rtl::errorBoxText(GetParam().message), GetParam().shown);
}

// The cases sit on both sides of the limit: '-' (0x2D) and '.' (0x2E) add nothing, '/' (0x2F)
// gains a stop. The Cyrillic message ends in UTF-8 byte 0xB0, which passes only if compared as
// unsigned. Tests are named by index because names can't hold spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTest,
    ::testing::Values(BoxCase{"Floating point overflow", "Floating point overflow."},
                      BoxCase{"Unknown picture file extension (.jpg)",
                              "Unknown picture file extension (.jpg)"},
                      BoxCase{"", ""}, BoxCase{"ends in a full stop.", "ends in a full stop."},
                      BoxCase{"comma,", "comma,"}, BoxCase{"hyphen-", "hyphen-"}, BoxCase{"quote'", "quote'"},
                      BoxCase{"bang!", "bang!"}, BoxCase{"space ", "space "}, BoxCase{"slash/", "slash/."},
                      BoxCase{"digit 0", "digit 0."}, BoxCase{"question?", "question?."},
                      BoxCase{"colon:", "colon:."}, BoxCase{"Кириллица", "Кириллица."}),
    [](const ::testing::TestParamInfo<BoxCase> &param) { return "case" + std::to_string(param.index); });

TEST(Exceptions, CarryTheirFixedMessages) {
    EXPECT_EQ(EInvalidOp().Message(), "Invalid floating point operation");
    EXPECT_EQ(EZeroDivide().Message(), "Floating point division by zero");
    EXPECT_EQ(EOverflow().Message(), "Floating point overflow");
    EXPECT_EQ(EReadError().Message(), "Stream read error");
    EXPECT_EQ(EWriteError().Message(), "Stream write error");
    const EOSError error = rtl::osError(ENOMEM);
    EXPECT_EQ(error.ErrorCode(), ENOMEM);
    // The number and wording are those of Linux, where ENOMEM is 12.
    EXPECT_EQ(error.Message(), "System Error.  Code: 12.\nCannot allocate memory");
}

TEST(Exceptions, SystemErrorTextDropsTrailingStopsAndBlanks) {
    EXPECT_EQ(rtl::systemErrorText(ENOENT), "No such file or directory");
    const std::string text = rtl::systemErrorText(EACCES);
    // Ends the test here on an empty text, since back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
}

} // namespace
