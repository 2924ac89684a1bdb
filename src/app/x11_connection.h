#pragma once

// The X connection the application's windows live on, for the few things Qt
// leaves out: the keyboard focus, window properties, the frame's extents.

#include <QtGui/qtguiglobal.h>

#if QT_CONFIG(xcb)

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Every reply of the X library is the caller's to free.
template <typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The connection, or none where the application does not run on X.
[[nodiscard]] xcb_connection_t *x11Connection();

// The atom of that name; XCB_ATOM_NONE where the server gives none.
[[nodiscard]] xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name);

#endif
