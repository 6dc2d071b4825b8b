// The window, its OpenGL context and its events, and the viewer's go-ahead: the main
// thread's side of the platform (every call here belongs to it, except postQuit).
#pragma once

namespace platform {

struct Window;  // opaque; one per process in practice

struct WindowConfig {
    const char* title;
    int x, y, width, height;
    bool borderless;  // popup style: no border, no caption
    bool topmost;
    bool hidden;      // never mapped on screen (capture mode)
};

// Starts the video and event layers. Without a display a backend may fall back to an
// offscreen driver; that is accepted only when `headlessAllowed` (capture), since nobody
// would see a window. Returns false and writes the reason to *error.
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
// SeekTo is a page's timeline: go to the beat in `key`, in thousandths of a beat.
enum class EventKind { Quit, Close, Resize, KeyDown, SeekTo, Other };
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
    int key;            // KeyDown: a Key; SeekTo: the beat in thousandths
};
bool peekEvent(Event* event);  // removes one pending event; false when none
void postQuit();               // thread-safe: the main loop will see a Quit event

// The viewer's go-ahead. Where the show's sound may only start at the viewer's request (a
// browser page: the click that lets it play sound), start-up does all its other work
// first and then waits on the loading picture until this turns true; it also tells the
// page, on its first call, that the show is ready to start. Elsewhere always true.
bool viewerStarted();
// How far start-up has come, from 0 to 1, for a page that shows it; elsewhere nothing.
void reportStartupProgress(float done);
// Where the show stands after a seek, a pause or a resume, for a page that shows it (its
// timeline and its address); elsewhere nothing.
void reportShowPosition(float beat, bool paused);

}  // namespace platform
