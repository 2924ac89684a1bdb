#include "app/window_names.h"

#include "app/application.h"
#include "app/x11_connection.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QWidget>
#include <QWindow>
namespace {

#if QT_CONFIG(xcb)

QByteArray readProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property) {
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr),
        &std::free);
    if (!reply) {
        return {};
    }
    return {static_cast<const char *>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get())};
}

void writeProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                   const QByteArray &value) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(value.size()), value.constData());
}

// WM_CLASS is two strings, each ending in NUL: the instance, which Qt took
// from the executable's name (or -name), and the class.
void nameWindow(xcb_connection_t *connection, const QWindow &window) {
    const auto id = static_cast<xcb_window_t>(window.winId());
    const QByteArray windowClass = readProperty(connection, id, XCB_ATOM_WM_CLASS);
    const qsizetype instanceEnd = windowClass.indexOf('\0');
    if (instanceEnd >= 0) {
        const QByteArray wanted =
            windowClass.left(instanceEnd + 1) + titleOfApplication().toLocal8Bit() + '\0';
        if (wanted != windowClass) {
            writeProperty(connection, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wanted);
        }
    }
    if (window.title().isEmpty()) {
        // One X connection for the whole run: the atoms are asked for once.
        static const xcb_atom_t kNetWmName = internAtom(connection, QByteArrayLiteral("_NET_WM_NAME"));
        static const xcb_atom_t kUtf8String = internAtom(connection, QByteArrayLiteral("UTF8_STRING"));
        writeProperty(connection, id, kNetWmName, kUtf8String, {});
        writeProperty(connection, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, {});
    }
    xcb_flush(connection);
}

#endif

class WindowNames final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override {
        QWindow *window = nullptr;
        if (event->type() == QEvent::Show) {
            // The native window exists and has the caption Qt gave it, and is
            // not mapped yet: a window manager reads the class only at the map.
            window = qobject_cast<QWindow *>(watched);
        } else if (event->type() == QEvent::WindowTitleChange && watched->isWidgetType()) {
            // Sent once the new caption has reached the native window.
            auto *widget = static_cast<QWidget *>(watched);
            window = widget->isWindow() ? widget->windowHandle() : nullptr;
        }
        if (window != nullptr && window->isTopLevel() && window->handle() != nullptr) {
            name(*window);
        }
        return false;
    }

private:
    static void name([[maybe_unused]] const QWindow &window) {
#if QT_CONFIG(xcb)
        if (xcb_connection_t *connection = x11Connection()) {
            nameWindow(connection, window);
        }
#endif
    }
};

} // namespace

void keepWindowNamesToTitle(QApplication &application) {
    const QString name = QStringLiteral("polarplotWindowNames");
    if (application.findChild<QObject *>(name, Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    auto *names = new WindowNames(&application);
    names->setObjectName(name);
    application.installEventFilter(names);
}
