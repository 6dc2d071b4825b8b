// Messages for the viewer: the error box and its rules, fatal errors, and the console the
// program writes to. Main thread, except where a call says otherwise.
#pragma once
#include "platform/window.h"

namespace platform {

// Error message box: always written to stderr; a dialog is shown as well only when a
// display exists and no dialog has been shown yet in this run (one failure can raise
// dozens of errors; the first dialog is enough, the rest go to stderr only). A dialog
// that waits for somebody to close it (a desktop's modal box) is shown only when
// dialogs are enabled and the CI variable is unset (an unattended run never waits), and
// with VORNIKEL_DIALOG_STANDIN set in the environment it is written to stderr as
// "dialog: <caption>: <text>" instead, so that a test can see which dialogs a run asks
// for without anyone pressing OK. The page's panel waits for nobody: it shows the first
// error whatever the switch. The rules live once, in error_box.cpp.
void setDialogsEnabled(bool enabled);
void showErrorBox(Window* owner, const char* caption, const char* text);

// The window that owns every fatal-error box from now on (null: none, the initial state).
// The shell sets it once its main window exists.
void setMainWindow(Window* window);
// A failure that lets start-up go on, from any layer: the error box captioned "Fatal error"
// owned by the main window (under showErrorBox's rules), then postQuit, so the main loop
// ends at its first message check.
void fatalError(const char* text);
// True once fatalError has been called in this process (from any thread): the run then
// ends with exit code 1 however its loop ends, so that a script or a launcher can tell
// it from a show that played.
bool fatalErrorReported();

// Connects standard output and error to a console where the platform gives a program
// none of its own. The Windows program is a windowed (GUI) one, so a double-click opens
// no console window; typed in a console, it attaches to that console so that --help,
// usage errors, fatal errors and capture progress appear there. Output already sent to a
// file or pipe stays there. Elsewhere this does nothing. Call first in main, before
// anything is printed.
void attachParentConsole();

}  // namespace platform
