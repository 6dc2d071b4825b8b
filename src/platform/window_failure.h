// For the backends: the reason behind a failed createWindow or createGlContext, kept for
// windowFailureReason (platform.h).
#pragma once

namespace platform {

// printf-style; names the step that failed and gives the system's own words.
void setWindowFailureReason(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace platform
