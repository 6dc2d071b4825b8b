// What the shared files of src/platform (fatal_error.cpp, error_box.cpp, process.cpp) ask
// of each backend, and give it. Included by the backends and those files only.
#pragma once
#include <string>

#include "platform/window.h"

namespace platform {

// ---- Given to the backends ----------------------------------------------------------------
// The reason behind a failed createWindow or createGlContext, kept for
// windowFailureReason (window.h). printf-style; names the step that failed and gives the
// system's own words.
void setWindowFailureReason(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// ---- Defined by each backend ------------------------------------------------------------
// The error dialog (error_box.cpp keeps the rules of when it is shown; dialogs.h):
// whether one can be shown now (a display to show it on), whether it waits for somebody
// to close it (a modal box) or not (the page's panel), and showing it.
bool dialogPossible();
bool dialogWaits();
void showDialog(Window* owner, const char* caption, const char* text);

// Whether `program` is found where the system's shell looks for it (process.cpp asks
// once per program and caches the answer for programOnPath).
bool findProgram(const std::string& program);

}  // namespace platform
