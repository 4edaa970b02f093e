// MainWindow: creation, the preparation's and the cleanup's threads, the message handler, the
// waiting text and the progress bar, and the message loop.
#include "app/window.h"

#include <cstddef>
#include <cstdlib>

#include "prep/cleanup.h"
#include "prep/folders.h"
#include "prep/prepare.h"
#include "prep/run_control.h"
#include "prep/texts.h"

#ifndef _WIN64
// On the 32-bit target the handler's parameters are plain 32-bit integers and
// the object slot holds the pointer in one 32-bit value.
static_assert(sizeof(WPARAM) == sizeof(unsigned int) && sizeof(LPARAM) == sizeof(long),
              "32-bit message parameters");
static_assert(sizeof(Window*) == 4, "the object slot holds a 32-bit pointer");
#endif

int firstPaintDone = 0;

namespace {

constexpr LONG FIXED_FRAME_CLEARED = WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_THICKFRAME;
// The bar's measures at 96 DPI: its height, and its distance from the sides and the bottom.
constexpr int BAR_HEIGHT = 5;
constexpr int BAR_SIDE = 8;
constexpr int BAR_BOTTOM = 2;
// Progress ticks before the bar shows.
constexpr unsigned TICKS_BEFORE_BAR = PROGRESS_DELAY_MS / PROGRESS_INTERVAL_MS;

// The first paint turns the overlapped window into a fixed-size caption
// window with only a close box, and shows the waiting text as its caption.
void FixFrameAndCaption(HWND window) {
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    SetWindowLongA(window, GWL_STYLE, style & ~FIXED_FRAME_CLEARED);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    SetWindowTextA(window, Say(TEXT_CAPTION));
    firstPaintDone = 1;
}

// The screen's DPI: the program declares itself DPI-aware, so this is the real one.
int ScreenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DEFAULT_DPI;
}

// The system's message font, as large as the screen's DPI makes it. The
// metrics are asked for in their oldest size, which every system takes.
HFONT MessageFont() {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = offsetof(NONCLIENTMETRICSA, lfMessageFont) + sizeof(LOGFONTA);
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        return nullptr;
    return CreateFontIndirectA(&metrics.lfMessageFont);
}

}  // namespace

extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // GetWindowLongPtrA and SetWindowLongPtrA are GetWindowLongA and SetWindowLongA on 32 bits.
    Window* object = reinterpret_cast<Window*>(GetWindowLongPtrA(window, OBJECT_SLOT));
    if (object) return object->HandleMessage(message, wParam, lParam);

    if (message == WM_CREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        object = static_cast<Window*>(create->lpCreateParams);
        if (object) {
            SetWindowLongPtrA(window, OBJECT_SLOT, reinterpret_cast<LONG_PTR>(object));
            object->windowHandle = window;
            return object->HandleMessage(WM_CREATE, wParam, lParam);
        }
    }
    // Everything before WM_CREATE (WM_NCCREATE among it) takes the default path.
    return DefWindowProcA(window, message, wParam, lParam);
}

MainWindow::MainWindow() {
    // The size in points: 350 x 50 at 96 DPI, scaled to the screen's.
    dpi = ScreenDpi();
    font = MessageFont();
    const int width = Scale(WINDOW_WIDTH);
    const int height = Scale(WINDOW_HEIGHT);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Created here, in the body, so that WM_CREATE already reaches MainWindow's handler.
    windowHandle = CreateWindowExA(0, WINDOW_CLASS_NAME, WINDOW_CLASS_NAME, WS_OVERLAPPEDWINDOW,
                                   screenWidth / 2 - width / 2, screenHeight / 2 - height / 2,
                                   width, height, nullptr, nullptr, appInstance, this);
    if (!windowHandle) std::exit(STATUS_FAILED);  // nothing can be shown or started

    ShowWindow(windowHandle, appCmdShow);
    ChooseExtractFolder();
    UpdateWindow(windowHandle);  // the first WM_PAINT fixes the frame and the caption now
    SetCapture(windowHandle);
    SetTimer(windowHandle, PROGRESS_TIMER_ID, PROGRESS_INTERVAL_MS, nullptr);
    prepareThread = CreateThread(nullptr, 0, PrepareThread, this, 0, nullptr);
    if (!prepareThread) {  // no thread to be had: the preparation runs here, as it ever did
        PrepareThread(this);
    }
}

MainWindow::~MainWindow() {
    const HANDLE threads[] = {prepareThread, cleanupThread};
    for (HANDLE thread : threads) {
        if (!thread) continue;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

DWORD WINAPI MainWindow::PrepareThread(void* window) {
    auto* self = static_cast<MainWindow*>(window);
    self->prepared = PrepareInstallation(self->windowHandle);
    self->prepareDone = true;
    PostMessageA(self->windowHandle, MSG_PREPARED, 0, 0);
    return 0;
}

DWORD WINAPI MainWindow::CleanupThread(void* window) {
    auto* self = static_cast<MainWindow*>(window);
    // The installer may send its 666 before the preparation has quite ended.
    if (self->prepareThread) WaitForSingleObject(self->prepareThread, INFINITE);
    if (self->prepared == PREPARE_STARTED) CleanUpAfterInstaller();
    self->cleanupDone = true;
    PostMessageA(self->windowHandle, MSG_CLEANED, 0, 0);
    return 0;
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_DESTROY:
            ReleaseCapture();
            PostQuitMessage(exitStatus);
            return 0;
        case WM_PAINT:
            if (!firstPaintDone) FixFrameAndCaption(windowHandle);
            Paint();
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_LBUTTONUP: {
            // The captured mouse reaches the window as client input wherever it is over it, the
            // caption included: a click on the close box is told by the frame's own hit test.
            POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ClientToScreen(windowHandle, &point);
            const LPARAM screen = MAKELPARAM(point.x, point.y);
            if (DefWindowProcA(windowHandle, WM_NCHITTEST, 0, screen) == HTCLOSE) Close();
            return 0;
        }
        case WM_TIMER:
            if (wParam == PROGRESS_TIMER_ID) {
                ProgressTick();
            } else if (wParam == CLEANUP_TIMER_ID && !cleanupStarted) {
                KillTimer(windowHandle, CLEANUP_TIMER_ID);
                cleanupStarted = true;
                cleanupThread = CreateThread(nullptr, 0, CleanupThread, this, 0, nullptr);
                if (!cleanupThread) CleanupThread(this);
            }
            return 0;
        case MSG_START_CLEANUP: {  // a repeated 666 restarts the delay
            // Taken once the installer is being started, never from a run that has not got
            // there, nor once the cleanup runs.
            const TRunControl::TState state = runControl.State();
            if ((state == TRunControl::STARTING || state == TRunControl::STARTED) &&
                !cleanupStarted) {
                SetTimer(windowHandle, CLEANUP_TIMER_ID, CLEANUP_DELAY_MS, nullptr);
            }
            return 0;
        }
        // The threads' own messages count only once the thread's work is done: another
        // program may post the same numbers.
        case MSG_PREPARED:
            if (prepareDone) PreparationEnded();
            return 0;
        case MSG_CLEANED:
            if (cleanupDone) DestroyWindow(windowHandle);
            return 0;
        default:
            return DefWindowProcA(windowHandle, message, wParam, lParam);
    }
}

// Before the installer starts, a close cancels the run: the preparation stops,
// removes its folder and the window goes once it has. While a failure box is
// up or the installer is being started it changes nothing, nor while the
// cleanup runs (which closes the window itself). Once the installer runs, the
// window goes at once.
void MainWindow::Close() {
    if (cleanupStarted) return;
    if (runControl.State() == TRunControl::STARTED) {
        DestroyWindow(windowHandle);
        return;
    }
    if (runControl.Cancel()) ShowWindow(windowHandle, SW_HIDE);
}

void MainWindow::PreparationEnded() {
    KillTimer(windowHandle, PROGRESS_TIMER_ID);
    ProgressTick();  // a bar that shows is drawn once more, with all of the archive read
    if (prepared == PREPARE_STARTED) return;  // the window waits for the 666
    exitStatus = prepared == PREPARE_CANCELLED ? STATUS_CANCELLED : STATUS_FAILED;
    DestroyWindow(windowHandle);
}

// Shows the bar once the run has taken a second (not while a box tells a
// failure or the installer is being started), then redraws it at every tick.
void MainWindow::ProgressTick() {
    if (!barShown) {
        if (runControl.State() != TRunControl::RUNNING || ++ticks < TICKS_BEFORE_BAR) return;
        barShown = true;
    }
    const RECT bar = BarRect();
    InvalidateRect(windowHandle, &bar, FALSE);
}

RECT MainWindow::BarRect() const {
    RECT client;
    GetClientRect(windowHandle, &client);
    const int side = Scale(BAR_SIDE);
    const int bottom = client.bottom - Scale(BAR_BOTTOM);
    return {side, bottom - Scale(BAR_HEIGHT), client.right - side, bottom};
}

void MainWindow::Paint() {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(windowHandle, &paint);
    // The text stays in its place above the bar's, whether the bar shows or not.
    RECT text;
    GetClientRect(windowHandle, &text);
    const RECT bar = BarRect();
    text.bottom = bar.top;
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, Say(TEXT_CAPTION), -1, &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (oldFont) SelectObject(dc, oldFont);
    if (barShown) {
        // A frame of one pixel, the part read so far, the rest. FillRect takes
        // a system colour's number plus one for its brush.
        FillRect(dc, &bar, reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
        RECT done = {bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1};
        const int inner = done.right - done.left;
        done.right = done.left + static_cast<int>(static_cast<unsigned>(inner) *
                                                  runControl.Progress() / PROGRESS_FULL);
        RECT rest = {done.right, done.top, bar.right - 1, done.bottom};
        FillRect(dc, &done, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        FillRect(dc, &rest, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    }
    EndPaint(windowHandle, &paint);
}

int RunMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);  // the status given to PostQuitMessage
}
