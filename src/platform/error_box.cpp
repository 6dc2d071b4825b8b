// The error box's rules (dialogs.h), once for every backend: stderr always, at most one
// dialog per run, and for a dialog that waits for somebody, the switch, CI and the
// stand-in. Each backend shows the dialog itself (backend.h).
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/dialogs.h"

namespace platform {

namespace {
bool g_dialogsEnabled = true;
bool g_dialogShown = false;  // the run's one dialog has been shown
}  // namespace

void setDialogsEnabled(bool enabled) { g_dialogsEnabled = enabled; }

void showErrorBox(Window* owner, const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (g_dialogShown) return;
    const bool waits = dialogWaits();
    // An unattended run (a CI job) must never wait for somebody to press OK.
    if (waits && (!g_dialogsEnabled || std::getenv("CI"))) return;
    if (!dialogPossible()) return;
    g_dialogShown = true;
    if (waits && std::getenv("VORNIKEL_DIALOG_STANDIN")) {
        std::fprintf(stderr, "dialog: %s: %s\n", caption, text);
        std::fflush(stderr);
        return;
    }
    showDialog(owner, caption, text);
}

}  // namespace platform
