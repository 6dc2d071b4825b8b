// Windows: the window, its WGL context and events (window.h), the error dialog
// (backend.h), and the tick and sleep (ticks.h): a window class of our own with its
// window procedure, a WGL context on the window's device context and the PeekMessage loop.
//
// Sections: the window and its procedure; the WGL context and swap interval; events;
// message boxes; time.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gl.h"
#include "platform/platform.h"
#include "platform/backend.h"

namespace platform {

struct Window {
    HWND hwnd;
    HDC dc;        // the class's own device context (CS_OWNDC), valid for the window's life
    HGLRC context;
    DWORD style, exStyle;
    bool hidden;
};

namespace {

const wchar_t WINDOW_CLASS[] = L"VornikelDemoWindow";

HINSTANCE g_instance = nullptr;
bool g_classRegistered = false;
SwapSync g_swapSync = SwapSync::Unsynced;
int g_swapAsked[2] = {0, 0};
int g_swapAskedCount = 0;
DWORD g_mainThreadId = 0;

// Events the window procedure saw, returned by peekEvent before the next message is
// taken. WM_SIZE and WM_CLOSE arrive through DispatchMessage or are sent straight to the
// procedure (SetWindowPos sends WM_SIZE), so they are queued instead of returned.
constexpr int EVENT_QUEUE = 16;
Event g_queued[EVENT_QUEUE];
int g_queuedHead = 0, g_queuedCount = 0;
std::atomic<bool> g_quitPosted{false};

// Keeps the failed step with the system's error code and text for windowFailureReason.
void recordFailure(const char* step, const char* detail = "") {
    const DWORD code = GetLastError();
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        text[--length] = '\0';
    setWindowFailureReason("%s failed%s (error %lu)%s%s", step, detail, static_cast<unsigned long>(code),
                           length ? ": " : "", text);
}

void queueEvent(const Event& event) {
    if (g_queuedCount == EVENT_QUEUE) {
        // A resize only matters by its latest size: replace the newest one.
        if (event.kind == EventKind::Resize) g_queued[(g_queuedHead + g_queuedCount - 1) % EVENT_QUEUE] = event;
        return;
    }
    g_queued[(g_queuedHead + g_queuedCount) % EVENT_QUEUE] = event;
    ++g_queuedCount;
}

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // A minimised window has no client area to fit the view to (its size is 0 x 0);
        // the restore brings the real size again.
        if (wParam != SIZE_MINIMIZED && LOWORD(lParam) > 0 && HIWORD(lParam) > 0)
            queueEvent(Event{EventKind::Resize, LOWORD(lParam), HIWORD(lParam), KEY_OTHER});
        return 0;
    case WM_GETMINMAXINFO: {
        // A capture may ask for a client larger than the screen; the default limit
        // would shrink the window to the screen's size.
        MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMaxTrackSize.x = limits->ptMaxTrackSize.y = 16384;
        return 0;
    }
    case WM_CLOSE:
        // The shell answers with a quit request; the window stays until process exit so
        // the context is still valid while the scenes are released.
        queueEvent(Event{EventKind::Close, 0, 0, KEY_OTHER});
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

// ---- The window -------------------------------------------------------------------------

bool init(bool, const char** error) {
    // A Windows desktop always exists, so there is no headless case to refuse.
    // Real pixels: without this, a scaled desktop (125 %, 150 %) reports a smaller screen
    // and stretches the picture up, blurred.
    SetProcessDPIAware();
    g_instance = GetModuleHandleW(nullptr);
    g_mainThreadId = GetCurrentThreadId();
    if (g_classRegistered) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = windowProcedure;
    wc.hInstance = g_instance;
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = WINDOW_CLASS;
    if (!RegisterClassExW(&wc)) {
        if (error) *error = "RegisterClassEx failed";
        return false;
    }
    g_classRegistered = true;
    return true;
}

namespace {
constexpr int TITLE_CAPACITY = 256;

// A UTF-8 title as the wide text the window calls take (empty if it does not fit).
void widenTitle(const char* title, wchar_t* wide) {
    if (MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, TITLE_CAPACITY) == 0) wide[0] = L'\0';
    wide[TITLE_CAPACITY - 1] = L'\0';
}

// Outer window size whose client area is width x height for the window's styles.
void outerSize(const Window* window, int width, int height, int* outerWidth, int* outerHeight) {
    RECT rect = {0, 0, width, height};
    AdjustWindowRectEx(&rect, window->style, FALSE, window->exStyle);
    *outerWidth = rect.right - rect.left;
    *outerHeight = rect.bottom - rect.top;
}
}  // namespace

Window* createWindow(const WindowConfig& config) {
    if (!g_classRegistered) {
        setWindowFailureReason("%s", "the window class was never registered");
        return nullptr;
    }
    Window* window = new Window{nullptr, nullptr, nullptr, 0, 0, config.hidden};
    // Borderless: a popup without border and caption; a hidden window (capture) is one
    // too, so its client is exactly the asked size. Otherwise a normal titled window
    // whose client area gets the asked size.
    window->style = config.borderless || config.hidden ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    window->exStyle = config.hidden ? 0 : WS_EX_APPWINDOW | (config.topmost ? WS_EX_TOPMOST : 0);
    int width = config.width, height = config.height;
    if (!(window->style & WS_POPUP)) outerSize(window, config.width, config.height, &width, &height);
    wchar_t title[TITLE_CAPACITY];
    widenTitle(config.title, title);
    window->hwnd = CreateWindowExW(window->exStyle, WINDOW_CLASS, title, window->style, config.x, config.y,
                                   width, height, nullptr, nullptr, g_instance, nullptr);
    if (!window->hwnd) {
        recordFailure("CreateWindowExW");
        delete window;
        return nullptr;
    }
    window->dc = GetDC(window->hwnd);
    return window;
}

void setWindowTitle(Window* window, const char* title) {
    if (!window) return;
    wchar_t wide[TITLE_CAPACITY];
    widenTitle(title, wide);
    SetWindowTextW(window->hwnd, wide);
}

void setWindowBounds(Window* window, int x, int y, int width, int height) {
    if (!window) return;
    int outerWidth = width, outerHeight = height;
    if (!(window->style & WS_POPUP)) outerSize(window, width, height, &outerWidth, &outerHeight);
    SetWindowPos(window->hwnd, nullptr, x, y, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void showWindow(Window* window) {
    if (!window || window->hidden) return;
    ShowWindow(window->hwnd, SW_SHOW);
    SetForegroundWindow(window->hwnd);
    UpdateWindow(window->hwnd);
}

void hideCursor() { ShowCursor(FALSE); }

void clientSize(Window* window, int* width, int* height) {
    *width = *height = 0;
    RECT rect;
    if (window && GetClientRect(window->hwnd, &rect)) {
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
    }
}

void screenSize(int* width, int* height) {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
    if (*width <= 0 || *height <= 0) {
        *width = 640;
        *height = 480;
    }
}

// ---- The WGL context ----------------------------------------------------------------------

namespace {

bool formatFits(const PIXELFORMATDESCRIPTOR& pfd) {
    const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    return (pfd.dwFlags & needed) == needed && pfd.iPixelType == PFD_TYPE_RGBA && pfd.cRedBits == 8 &&
           pfd.cGreenBits == 8 && pfd.cBlueBits == 8 && pfd.cAlphaBits == 8 && pfd.cDepthBits >= 24;
}

// ChoosePixelFormat's pick for RGBA 8/8/8/8, depth 24, double buffered. Drivers may
// return a format without destination alpha even when 8 bits were asked; the scenes
// blend by destination alpha, so such a pick is replaced by the first listed format that
// has all 8 alpha bits.
int choosePixelFormat(HDC dc) {
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 24;
    wanted.cAlphaBits = 8;
    wanted.cDepthBits = 24;
    wanted.iLayerType = PFD_MAIN_PLANE;
    int chosen = ChoosePixelFormat(dc, &wanted);
    PIXELFORMATDESCRIPTOR pfd = {};
    if (chosen > 0 && DescribePixelFormat(dc, chosen, sizeof pfd, &pfd) && formatFits(pfd)) return chosen;
    int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    for (int i = 1; i <= count; ++i) {
        if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && formatFits(pfd) && pfd.cStencilBits == 0) return i;
    }
    for (int i = 1; i <= count; ++i) {
        if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && formatFits(pfd)) return i;
    }
    return chosen;  // nothing better: the context is made on the driver's pick
}

using SwapIntervalFunction = BOOL(WINAPI*)(int interval);
using ExtensionsStringExtFunction = const char*(WINAPI*)();
using ExtensionsStringArbFunction = const char*(WINAPI*)(HDC dc);

bool hasWord(const char* list, const char* word) {
    if (!list) return false;
    size_t length = std::strlen(word);
    for (const char* at = std::strstr(list, word); at; at = std::strstr(at + 1, word)) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

const char* wglExtensions(HDC dc) {
    auto arb = reinterpret_cast<ExtensionsStringArbFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringARB")));
    if (arb) return arb(dc);
    auto ext = reinterpret_cast<ExtensionsStringExtFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglGetExtensionsStringEXT")));
    return ext ? ext() : nullptr;
}

// Asks for the swap interval of g_swapSync, noting every request in g_swapAsked.
void applySwapInterval(HDC dc) {
    g_swapAskedCount = 0;
    auto swapInterval = reinterpret_cast<SwapIntervalFunction>(
        reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (!swapInterval) return;  // the driver's default stays
    if (g_swapSync == SwapSync::Unsynced) {
        g_swapAsked[g_swapAskedCount++] = 0;
        swapInterval(0);
        return;
    }
    // Adaptive sync (-1) exists only with WGL_EXT_swap_control_tear.
    if (hasWord(wglExtensions(dc), "WGL_EXT_swap_control_tear")) {
        g_swapAsked[g_swapAskedCount++] = -1;
        if (swapInterval(-1)) return;
    }
    g_swapAsked[g_swapAskedCount++] = 1;
    swapInterval(1);
}

}  // namespace

GlStatus createGlContext(Window* window) {
    if (!window || !window->dc) {
        setWindowFailureReason("%s", "the window has no device context");
        return GlStatus::CreateFailed;
    }
    int format = choosePixelFormat(window->dc);
    PIXELFORMATDESCRIPTOR pfd = {};
    DescribePixelFormat(window->dc, format, sizeof pfd, &pfd);
    // A failure here shows up as a failed context; its own reason is the more telling one.
    char setFailed[64] = "";
    if (!SetPixelFormat(window->dc, format, &pfd))
        std::snprintf(setFailed, sizeof setFailed, " after SetPixelFormat(%d) failed with %lu", format,
                      static_cast<unsigned long>(GetLastError()));
    window->context = wglCreateContext(window->dc);
    if (!window->context) {
        recordFailure("wglCreateContext", setFailed);
        return GlStatus::CreateFailed;
    }
    if (!wglMakeCurrent(window->dc, window->context)) {
        recordFailure("wglMakeCurrent");
        return GlStatus::MakeCurrentFailed;
    }
    applySwapInterval(window->dc);
    return GlStatus::Ok;
}

void setSwapSync(SwapSync sync) { g_swapSync = sync; }

int swapIntervalsAsked(int asked[2]) {
    for (int i = 0; i < g_swapAskedCount; ++i) asked[i] = g_swapAsked[i];
    return g_swapAskedCount;
}

bool glContextCurrent() { return wglGetCurrentContext() != nullptr; }

void swapBuffers(Window* window) {
    if (window) SwapBuffers(window->dc);
}

void releaseGlContext(Window* window) {
    if (!window || !window->context) return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(window->context);
    window->context = nullptr;
}

// ---- Events ---------------------------------------------------------------------------------

bool peekEvent(Event* event) {
    if (g_quitPosted.exchange(false)) {
        *event = Event{EventKind::Quit, 0, 0, KEY_OTHER};
        return true;
    }
    if (g_queuedCount > 0) {
        *event = g_queued[g_queuedHead];
        g_queuedHead = (g_queuedHead + 1) % EVENT_QUEUE;
        --g_queuedCount;
        return true;
    }
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    *event = Event{EventKind::Other, 0, 0, KEY_OTHER};
    if (message.message == WM_QUIT) {
        event->kind = EventKind::Quit;
        return true;
    }
    if (message.message == WM_KEYDOWN) {
        // Keys never reach the window procedure: the loop looks at them here.
        event->kind = EventKind::KeyDown;
        switch (message.wParam) {
        case VK_ESCAPE: case VK_SPACE: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_LEFT:
        case VK_RIGHT: case 'K': case VK_OEM_4: case VK_OEM_6:
            event->key = static_cast<int>(message.wParam);  // the Key numbers are these codes
            break;
        default:
            event->key = KEY_OTHER;
        }
        return true;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    // What the procedure queued (a resize, a close) comes out of the next calls.
    return true;
}

void postQuit() {
    g_quitPosted = true;
    // Wakes a main thread that waits for messages; harmless when it polls.
    if (g_mainThreadId) PostThreadMessageW(g_mainThreadId, WM_NULL, 0, 0);
}

// ---- Message boxes --------------------------------------------------------------------------

// The rules of when it is shown are error_box.cpp's.
bool dialogPossible() { return true; }
bool dialogWaits() { return true; }

void showDialog(Window* owner, const char* caption, const char* text) {
    MessageBoxA(owner ? owner->hwnd : nullptr, text, caption, MB_OK | MB_ICONERROR);
}

// ---- Time -----------------------------------------------------------------------------------

uint32_t tickCount() { return GetTickCount(); }
void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
