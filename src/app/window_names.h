#pragma once

// The names the window system shows for the program's windows: the caption
// and, on X, the class part of WM_CLASS, which names the program on the
// taskbar. Qt never leaves either empty: where a caption is empty it puts
// the application's name, and it takes the class from the application's
// name, which it does not let be empty either. The application title may be
// empty (an executable named ".hidden"), and the error box bears it as its
// caption. Under X the windows are given those names each time they are
// shown, and again whenever a caption is set; Wayland's compositors name
// the program after its desktop file, and Qt's own fallback caption stays
// there (the protocol could carry an empty one, Qt does not pass it on).

class QApplication;

// From now on every window of the application keeps an empty caption empty
// and bears the application title as its window class.
void keepWindowNamesToTitle(QApplication &application);
