#pragma once

// A session bus of the test's own, with the accessibility bus and its
// registry behind it and accessibility switched on, as a desktop session
// with a screen reader has them; and what a screen reader reads there.

#include "x_session.h"

#include <sys/types.h>

#include <optional>
#include <string>

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // Starts the session bus; the bus launches the accessibility bus and
    // the registry when they are first asked for. Returns what could not be
    // started, or nothing.
    [[nodiscard]] std::optional<std::string> start();

    // The variables that lead a program to this bus and to no other.
    [[nodiscard]] Environment environment() const;

    // Every application registered, with its objects, one a line as
    // tests/e2e/atspi_tree.py prints them; nothing when the tree could not be
    // read.
    [[nodiscard]] std::optional<std::string> tree() const;

private:
    pid_t daemon_ = -1;
    std::string address_;
    // The launcher puts the accessibility bus's socket into the user's
    // runtime folder under a fixed name: each bus has a folder of its own.
    std::string runtimeFolder_;
};

// Whether the accessibility tools of the tests are installed: the session
// bus, its command-line client, the bus launcher and the Python bindings of
// the accessibility library; which one is missing.
[[nodiscard]] std::optional<std::string> missingAccessibilityTool();
