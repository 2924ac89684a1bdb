// When the program keeps GTK's accessibility bridge away: wherever Qt may
// start GTK for its theme, and only while the application object is made.

#include "app/gtk_bridge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct ThemeCase {
    std::map<std::string, QByteArray> variables;
    std::vector<const char *> arguments;
    bool gtk;
};

TEST(GtkThemeTest, MayLoadWhereNamedOrChosenForAGtkDesktop) {
    const std::vector<ThemeCase> cases = {
        {{}, {}, false},
        {{{"QT_QPA_PLATFORMTHEME", "gtk3"}}, {}, true},
        {{{"QT_QPA_PLATFORMTHEME", "qt6ct"}}, {}, false},
        {{}, {"-platformtheme", "gtk3"}, true},
        {{{"QT_QPA_PLATFORMTHEME", "gtk3"}}, {"-platformtheme", "generic"}, false},
        {{}, {"--platformtheme", "gtk3"}, true},
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}}, {}, true},
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, {}, true},
        {{{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, {}, true},
        {{{"XDG_CURRENT_DESKTOP", "XFCE"}}, {}, true},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}}, {}, false},
        {{{"XDG_CURRENT_DESKTOP", "sway"}}, {}, false},
        // A named theme that does not load leaves the desktop's choice.
        {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"QT_QPA_PLATFORMTHEME", "qt6ct"}}, {}, true},
        {{{"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}}, {}, true},
        {{{"DESKTOP_SESSION", "/usr/share/xsessions/xfce"}}, {}, true},
        {{{"DESKTOP_SESSION", "gnome"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, {}, false},
    };
    for (const ThemeCase &row : cases) {
        std::vector<const char *> argv = {"polarplot"};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        std::string trace;
        for (const auto &[name, value] : row.variables) {
            trace += name + "=" + value.toStdString() + " ";
        }
        for (const char *argument : row.arguments) {
            trace += std::string(argument) + " ";
        }
        SCOPED_TRACE(trace);
        const auto lookup = [&](const char *name) {
            const auto found = row.variables.find(name);
            return found != row.variables.end() ? found->second : QByteArray();
        };
        EXPECT_EQ(gtkThemeMayLoad(lookup, static_cast<int>(argv.size()), argv.data()), row.gtk);
    }
}

class GtkBridgeOffTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = {qgetenv("QT_QPA_PLATFORMTHEME"), qgetenv("NO_AT_BRIDGE")};
        qputenv("QT_QPA_PLATFORMTHEME", "gtk3");
        qunsetenv("NO_AT_BRIDGE");
    }
    void TearDown() override {
        restore("QT_QPA_PLATFORMTHEME", saved_[0]);
        restore("NO_AT_BRIDGE", saved_[1]);
    }
    static void restore(const char *name, const QByteArray &value) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }

    std::vector<QByteArray> saved_;
    const char *argv_[1] = {"polarplot"};
};

TEST_F(GtkBridgeOffTest, SetsTheSwitchUntilRestoredAndNoLonger) {
    {
        GtkBridgeOff off(1, argv_);
        EXPECT_EQ(qgetenv("NO_AT_BRIDGE"), QByteArray("1"));
        off.restore();
        EXPECT_FALSE(qEnvironmentVariableIsSet("NO_AT_BRIDGE"));
        qputenv("NO_AT_BRIDGE", "set later");
    }
    // Restored once: a value set afterwards is not the guard's to take.
    EXPECT_EQ(qgetenv("NO_AT_BRIDGE"), QByteArray("set later"));
}

TEST_F(GtkBridgeOffTest, LeavesAValueTheUserSetAndAnEnvironmentWithoutGtk) {
    qputenv("NO_AT_BRIDGE", "0");
    {
        GtkBridgeOff off(1, argv_);
        EXPECT_EQ(qgetenv("NO_AT_BRIDGE"), QByteArray("0"));
    }
    EXPECT_EQ(qgetenv("NO_AT_BRIDGE"), QByteArray("0"));

    qunsetenv("NO_AT_BRIDGE");
    qputenv("QT_QPA_PLATFORMTHEME", "generic");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    {
        const GtkBridgeOff off(1, argv_);
        EXPECT_FALSE(qEnvironmentVariableIsSet("NO_AT_BRIDGE"));
    }
    restore("XDG_CURRENT_DESKTOP", desktop);
}

} // namespace
