#pragma once

// The error box and the one point through which every event binding of the
// window runs its handler: an exception that leaves a handler is shown in the
// box and goes no further, so none ever passes through Qt.

#include "rtl/exceptions.h"

#include <QString>

#include <exception>
#include <string>
#include <utility>

// Shows the message modally, for the whole application: the stop icon, a
// single OK button, the application title as caption, the text by the
// full-stop rule. A mouse grab is released first; the active window and its
// focused control are given back when the box closes.
void showErrorBox(const QString &message);

template <typename Handler> void dispatch(Handler &&handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const Exception &error) {
        // The message whole, also past a NUL that a field's text may hold.
        const std::string &message = error.Message();
        showErrorBox(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
    } catch (const std::exception &error) {
        showErrorBox(QString::fromUtf8(error.what()));
    }
}
