#include "accessibility_bus.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char *kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char *kPython = "/usr/bin/python3";

} // namespace

std::optional<std::string> missingAccessibilityTool() {
    for (const char *tool : {"dbus-daemon", "dbus-send"}) {
        if (!onPath(tool)) {
            return std::string(tool);
        }
    }
    if (access(kLauncher, X_OK) != 0) {
        return std::string(kLauncher) + " (at-spi2-core)";
    }
    if (!runCommand({kPython, "-c", "import pyatspi"}, "")) {
        return std::string("pyatspi for ") + kPython + " (python3-pyatspi)";
    }
    return std::nullopt;
}

AccessibilityBus::~AccessibilityBus() {
    endProgram(daemon_);
    if (!runtimeFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeFolder_, ignored);
    }
}

Environment AccessibilityBus::environment() const {
    // The accessibility bus is found through the session bus alone.
    return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_RUNTIME_DIR=" + runtimeFolder_,
            "AT_SPI_BUS_ADDRESS"};
}

std::optional<std::string> AccessibilityBus::start() {
    std::string folder = (std::filesystem::temp_directory_path() / "polarplot-bus-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        return "no runtime folder for the bus";
    }
    runtimeFolder_ = folder;
    std::array<int, 2> pipeFds{};
    if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
        return "no pipe for dbus-daemon";
    }
    // The services it starts inherit its environment.
    daemon_ = startProgram({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, "",
                           pipeFds[1], {"XDG_RUNTIME_DIR=" + runtimeFolder_, "DBUS_SESSION_BUS_ADDRESS"});
    ::close(pipeFds[1]);
    char c = 0;
    while (daemon_ > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        address_ += c;
    }
    ::close(pipeFds[0]);
    if (address_.empty()) {
        return "the session bus did not start";
    }
    // What a screen reader does as it starts: accessibility on, which
    // launches the accessibility bus.
    const Environment bus = environment();
    if (!runCommand({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                     "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                     "variant:boolean:true"},
                    "", bus)) {
        return "the accessibility bus did not start";
    }
    const auto reply = runCommand({"dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                   "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                                  "", bus);
    if (!reply) {
        return "the accessibility bus has no address";
    }
    std::string accessibility = *reply;
    accessibility.erase(0, accessibility.find_first_not_of(" \n"));
    accessibility.erase(accessibility.find_last_not_of(" \n") + 1);
    // The registry, started on the accessibility bus as it is first asked.
    if (!runCommand({"dbus-send", "--bus=" + accessibility, "--print-reply", "--dest=org.a11y.atspi.Registry",
                     "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties.Get",
                     "string:org.a11y.atspi.Accessible", "string:ChildCount"},
                    "", bus)) {
        return "the accessibility registry did not start";
    }
    return std::nullopt;
}

std::optional<std::string> AccessibilityBus::tree() const {
    return runCommand({kPython, POLARPLOT_E2E_DIR "/atspi_tree.py"}, "", environment());
}
