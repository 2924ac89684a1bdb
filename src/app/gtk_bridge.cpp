#include "app/gtk_bridge.h"

#include <QList>
#include <QtGlobal>

#include <cstring>

namespace {

constexpr const char *kNoBridge = "NO_AT_BRIDGE";

// The theme named on the command line, which Qt prefers to the variable.
QByteArray themeArgument(int argc, const char *const *argv) {
    QByteArray named;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platformtheme") == 0 || std::strcmp(argv[i], "--platformtheme") == 0) {
            named = argv[i + 1];
        }
    }
    return named;
}

// The desktop as Qt names it to pick a theme: XDG_CURRENT_DESKTOP in
// capitals (a list separated by ':'), else what older sessions set.
QList<QByteArray> desktopNames(const EnvironmentLookup &variable) {
    const QByteArray current = variable("XDG_CURRENT_DESKTOP");
    if (!current.isEmpty()) {
        return current.toUpper().split(':');
    }
    if (!variable("KDE_FULL_SESSION").isEmpty()) {
        return {QByteArrayLiteral("KDE")};
    }
    if (!variable("GNOME_DESKTOP_SESSION_ID").isEmpty()) {
        return {QByteArrayLiteral("GNOME")};
    }
    QByteArray session = variable("DESKTOP_SESSION");
    session = session.mid(session.lastIndexOf('/') + 1);
    if (session == "gnome") {
        return {QByteArrayLiteral("GNOME")};
    }
    if (session == "xfce") {
        return {QByteArrayLiteral("XFCE")};
    }
    return {};
}

} // namespace

bool gtkThemeMayLoad(const EnvironmentLookup &variable, int argc, const char *const *argv) {
    QByteArray named = themeArgument(argc, argv);
    if (named.isEmpty()) {
        named = variable("QT_QPA_PLATFORMTHEME");
    }
    if (named == "gtk3") {
        return true;
    }
    // The desktops Qt gives the GTK theme first.
    static const QList<QByteArray> kGtkDesktops = {"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"};
    const QList<QByteArray> names = desktopNames(variable);
    for (const QByteArray &name : names) {
        if (kGtkDesktops.contains(name)) {
            return true;
        }
    }
    return false;
}

GtkBridgeOff::GtkBridgeOff(int argc, const char *const *argv) {
    const auto variable = [](const char *name) { return qgetenv(name); };
    if (!qEnvironmentVariableIsSet(kNoBridge) && gtkThemeMayLoad(variable, argc, argv)) {
        set_ = qputenv(kNoBridge, QByteArrayLiteral("1"));
    }
}

GtkBridgeOff::~GtkBridgeOff() { restore(); }

void GtkBridgeOff::restore() {
    if (set_) {
        qunsetenv(kNoBridge);
        set_ = false;
    }
}
