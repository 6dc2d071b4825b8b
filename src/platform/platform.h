// The platform layer: window, OpenGL context, events, message boxes, ticks and tickers.
// It stands in for the desktop calls the demo was written against; nothing outside this
// folder includes SDL. All calls except postQuit, tickCount, sleepMs and those marked
// "any thread" belong to the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

struct Window;  // opaque; one per process in practice

struct WindowConfig {
    const char* title;
    int x, y, width, height;
    bool borderless;  // popup style: no border, no caption
    bool topmost;
    bool hidden;      // never mapped on screen (capture mode)
};

// Starts the video and event layers. Without a display SDL falls back to an offscreen
// driver; that is accepted only when `headlessAllowed` (capture), since nobody would see a
// window. Returns false and writes the reason to *error.
bool init(bool headlessAllowed, const char** error);

Window* createWindow(const WindowConfig& config);
void setWindowTitle(Window* window, const char* title);
void setWindowBounds(Window* window, int x, int y, int width, int height);
void showWindow(Window* window);
void hideCursor();
void clientSize(Window* window, int* width, int* height);  // drawable pixels
void screenSize(int* width, int* height);                  // desktop of the first display

// OpenGL context: RGBA 8/8/8/8, 24-bit depth, double buffered, compatibility profile.
enum class GlStatus { Ok, CreateFailed, MakeCurrentFailed };
GlStatus createGlContext(Window* window);
// Why the last createWindow or createGlContext failed: the step that failed and the
// system's own words ("" when neither has failed), for a line on stderr below the error
// box, whose text says only that there is no rendering context.
const char* windowFailureReason();

// Buffer swaps of the context made next. Synced waits for the display's vertical blank:
// swap interval -1 (adaptive: a late frame is shown at once instead of a whole refresh
// later) where the driver offers it, else 1. Unsynced (interval 0) draws as fast as
// swaps allow. The default is Unsynced; call before createGlContext.
enum class SwapSync { Unsynced, Synced };
void setSwapSync(SwapSync sync);
// The swap intervals createGlContext asked the driver for, in order (-1 then 1 when the
// driver refused the adaptive one); returns how many, at most two. A virtual display
// accepts a request without honouring it, so this is what can be checked there.
int swapIntervalsAsked(int asked[2]);
bool glContextCurrent();
void swapBuffers(Window* window);
// Whether swapBuffers also hands the system its turn where the program must give it back
// (the browser: until its next frame); on by default. A program may suspend there only
// under direct calls, so a loop that swaps through a function pointer (the capture loop)
// turns it off. On the desktop a swap never suspends and this does nothing.
void setSwapsYield(bool yield);
void releaseGlContext(Window* window);

// Events, translated onto the window procedure's message kinds.
enum class EventKind { Quit, Close, Resize, KeyDown, Other };
// The keys the show answers to, numbered as Windows' virtual keys (and the browser's
// key codes) number them; every other key is KEY_OTHER.
enum Key {
    KEY_OTHER = 0,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_PAGE_UP = 33,
    KEY_PAGE_DOWN = 34,
    KEY_HOME = 36,
    KEY_LEFT = 37,
    KEY_RIGHT = 39,
    KEY_K = 75,
    KEY_BRACKET_LEFT = 219,
    KEY_BRACKET_RIGHT = 221,
};
struct Event {
    EventKind kind;
    int width, height;  // Resize: new client size in pixels
    int key;            // KeyDown: a Key
};
bool peekEvent(Event* event);  // removes one pending event; false when none
void postQuit();               // thread-safe: the main loop will see a Quit event

// Error message box: always written to stderr; a modal dialog is shown as well only
// when dialogs are enabled, a display exists and no dialog has been shown yet in this
// run (one failure can raise dozens of errors; the first dialog is enough, the rest go
// to stderr only). With VORNIKEL_DIALOG_STANDIN set in the environment, a dialog that
// would be shown is written to stderr as "dialog: <caption>: <text>" instead, so that a
// test can see which dialogs a run asks for without anyone pressing OK.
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

// The viewer's go-ahead. Where the show's sound may only start at the viewer's request (a
// browser page: the click that lets it play sound), start-up does all its other work
// first and then waits on the loading picture until this turns true; it also tells the
// page, on its first call, that the show is ready to start. Elsewhere always true.
bool viewerStarted();
// How far start-up has come, from 0 to 1, for a page that shows it; elsewhere nothing.
void reportStartupProgress(float done);

// Time.
uint32_t tickCount();  // milliseconds, wraps at 2^32
void sleepMs(uint32_t milliseconds);

// Whether this build has threads. The browser build is single-threaded (so that the site
// runs from any static web server). The program's workers are std::threads, started only
// where this is true; a job that the browser needs too (decoding, filling rings) runs on
// the thread that waits for its result when no worker starts (no threads, or
// std::system_error). The tickers below are another thing: periodic steps the platform
// runs, on threads of their own where there are threads.
#ifdef __EMSCRIPTEN__
constexpr bool THREADS_AVAILABLE = false;
#else
constexpr bool THREADS_AVAILABLE = true;
#endif

// A ticker calls `step(argument)`, then sleeps `periodMs`, forever, from resumeThread on:
// created suspended, never stopped. With threads it is a thread of its own, on the
// system's default stack (megabytes; `stackBytes` is the least the step needs). Where
// there are no threads, the main thread runs a step that has come due whenever it passes
// through swapBuffers, sleepMs or peekEvent: once however late, since the step reads its
// own clock. There, while a sound card plays whose callback runs on the main thread (the
// browser), that callback runs the steps instead, every `periodMs` of the sound: each
// just before the piece of the mix at its time, reading the music position of that piece
// (the flicker sound switches on its own 20 ms of music, as with a thread). Null when no
// thread can be created.
struct Thread;
using TickFunction = void (*)(void* argument);
Thread* createSuspendedTicker(TickFunction step, void* argument, uint32_t periodMs, size_t stackBytes);
void resumeThread(Thread* thread);  // null: nothing

// Connects standard output and error to a console where the platform gives a program
// none of its own. The Windows program is a windowed (GUI) one, so a double-click opens
// no console window; typed in a console, it attaches to that console so that --help,
// usage errors, fatal errors and capture progress appear there. Output already sent to a
// file or pipe stays there. Elsewhere this does nothing. Call first in main, before
// anything is printed.
void attachParentConsole();

// Keeps large blocks in the process heap instead of fresh mappings, so buffers reused
// every frame are not page-faulted in again. Call once, before any large allocation.
void tuneAllocator();

// Hands the whole pages inside [start, start + bytes) back to the system: they stay
// allocated, but their contents are lost (they read as zeros on Linux, as anything on
// Windows) and they leave the resident set until touched again. For the dead part of a
// large block that is written before it is read again (a ring buffer behind its oldest
// entry), so that the pages it has swept do not all stay resident. Any thread.
void discardPages(void* start, size_t bytes);

// Processor time used so far, in milliseconds: by the calling thread and by the whole
// process (every thread). Either is 0 when unknown.
void processorTimes(double* threadMs, double* processMs);

// The largest resident size the process has had so far, in bytes (0 when unknown).
size_t peakResidentBytes();

// The folder of the running executable, ending in a separator; null when unknown.
// The string lives until process exit.
const char* executableDirectory();

// The family of systems the program was built for, for texts that name its conventions
// (the help's paths, its video encoder and the meaning of its exit codes).
enum class HostSystem { Posix, Windows };
HostSystem hostSystem();

// The data folder as file names are written under it: "data" and the platform's path
// separator ("data/" here, "data\\" on Windows).
const char* dataDirectory();

// Requests to stop from outside (POSIX: SIGINT, SIGTERM, SIGHUP). Once the handlers are
// installed such a request no longer ends the process: interruptSignal() returns the
// number of the first one received (0 while none has come) and the main loop decides
// what to keep. The handlers only set that number. A write into a pipe whose reader has
// gone then fails with an error instead of ending the process. Call once, before init.
void installInterruptHandlers();
int interruptSignal();
// The conventional name of an interrupt signal ("SIGTERM"), for messages.
const char* interruptSignalName(int signal);

}  // namespace platform
