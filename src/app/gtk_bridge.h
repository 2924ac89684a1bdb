#pragma once

// Qt's accessibility bridge is the one that knows the program's widgets. The
// GTK platform theme (what Qt loads on GTK-based desktops, or where
// QT_QPA_PLATFORMTHEME asks for it) starts GTK inside the program, and GTK's
// own bridge then registers the process with the accessibility registry as
// well: an application with nothing in it, which screen readers meet first.
// GTK's bridge stays away when NO_AT_BRIDGE is set as GTK starts.

#include <QByteArray>

#include <functional>

// The environment as the decision reads it: a variable's value, empty when
// it is not set.
using EnvironmentLookup = std::function<QByteArray(const char *name)>;

// Whether Qt may load its GTK theme: named by QT_QPA_PLATFORMTHEME or the
// -platformtheme argument, or, since Qt falls back to the desktop's own
// choice when a named theme does not load, a desktop that Qt serves with
// the GTK theme (XDG_CURRENT_DESKTOP, or the older variables where that is
// unset).
[[nodiscard]] bool gtkThemeMayLoad(const EnvironmentLookup &variable, int argc, const char *const *argv);

// Keeps GTK's bridge away while the application object is made, which is
// when the theme starts GTK; restore() puts NO_AT_BRIDGE back as it was,
// so programs started later get the environment unchanged.
class GtkBridgeOff {
public:
    GtkBridgeOff(int argc, const char *const *argv);
    ~GtkBridgeOff();
    GtkBridgeOff(const GtkBridgeOff &) = delete;
    GtkBridgeOff &operator=(const GtkBridgeOff &) = delete;
    GtkBridgeOff(GtkBridgeOff &&) = delete;
    GtkBridgeOff &operator=(GtkBridgeOff &&) = delete;

    void restore();

private:
    bool set_ = false;
};
