// The preloader's window: the Window base, MainWindow, the exported window procedure and the
// message loop.
#pragma once

#include <windows.h>

#include <atomic>

// The window procedure of the class, exported by the program under this very
// name (the link drops the stdcall decoration from the export).
extern "C" __declspec(dllexport) LRESULT CALLBACK
    WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr char WINDOW_CLASS_NAME[] =
    "Velto 3D-Preloader";  // also the caption until the first paint
inline constexpr char CLASS_ICON_NAME[] = "IDI_SDIAPPLICATION";
constexpr int WINDOW_WIDTH = 350;  // outer size at 96 DPI, frame and caption included
constexpr int WINDOW_HEIGHT = 50;
constexpr int DEFAULT_DPI = 96;
constexpr UINT MSG_START_CLEANUP = 666;  // sent by the installer; a plain number, not WM_USER-based
constexpr UINT MSG_PREPARED = WM_APP + 1;  // posted by the preparation's thread as it ends
constexpr UINT MSG_CLEANED = WM_APP + 2;   // posted by the cleanup's thread as it ends
constexpr UINT_PTR CLEANUP_TIMER_ID = 1;
constexpr UINT CLEANUP_DELAY_MS = 3000;
constexpr UINT_PTR PROGRESS_TIMER_ID = 2;
constexpr UINT PROGRESS_INTERVAL_MS = 250;  // how often the bar is redrawn
constexpr DWORD PROGRESS_DELAY_MS = 1000;   // a run this long shows the bar
constexpr int OBJECT_SLOT = 0;  // extra-window-storage index of the bound object's pointer
// The object slot: one pointer, a 32-bit value on the 32-bit target.
constexpr int WINDOW_EXTRA_BYTES = sizeof(LONG_PTR);

// The process's status when the installer was not started.
constexpr int STATUS_FAILED = 1;     // the reason was shown
constexpr int STATUS_CANCELLED = 2;  // the user closed the window

extern HINSTANCE appInstance;  // the module, as WinMain received it
extern int appCmdShow;         // the show command, as WinMain received it
extern int firstPaintDone;     // 1 once the first WM_PAINT has fixed the frame and set the caption

// Base of the window objects. The window procedure finds the object bound to
// a window through the window's object slot and hands it every message.
class Window {
public:
    // The handle of the window this object is bound to. Set by WndProc when it
    // binds the object on WM_CREATE (so it is right while CreateWindowExA is
    // still running), and again by the creator from CreateWindowExA's result.
    HWND windowHandle = nullptr;

    // The message parameters in the platform's types: on the 32-bit target
    // these are unsigned int, unsigned int, long and long; a 64-bit build
    // needs the wider ones to pass pointers on to the default processing.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// The one preloader window: a small centred box that shows the waiting text
// while the archive is unpacked on a thread of its own, a progress bar once
// that takes longer than a second, then waits for the installer's 666. The
// window's thread only serves the window, so it answers at once throughout;
// the cleanup after 666 runs on a thread too.
class MainWindow : public Window {
public:
    // Creates and shows the window, chooses the extraction folder, paints
    // once, captures the mouse and starts the preparation's thread. Ends the
    // process with status 1 when the window cannot be created.
    MainWindow();
    // Waits for the threads it started (they have ended, or end at once, by
    // the time the message loop is over).
    ~MainWindow();

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Draws the waiting text and, once shown, the progress bar.
    void Paint();

    // The process's status: 0, STATUS_FAILED or STATUS_CANCELLED.
    int ExitStatus() const { return exitStatus; }

private:
    static DWORD WINAPI PrepareThread(void* window);
    static DWORD WINAPI CleanupThread(void* window);

    void Close();           // a close from the user or another program
    void PreparationEnded();
    void ProgressTick();
    RECT BarRect() const;   // the bar's place in the client area
    int Scale(int length) const { return length * dpi / DEFAULT_DPI; }  // 96-DPI pixels to ours

    int exitStatus = 0;  // the process's status when the window goes
    int dpi = DEFAULT_DPI;
    HFONT font = nullptr;
    unsigned ticks = 0;  // progress ticks so far, counted until the bar shows
    bool barShown = false;
    HANDLE prepareThread = nullptr;
    HANDLE cleanupThread = nullptr;
    bool cleanupStarted = false;
    int prepared = 0;  // PrepareInstallation's result, 0 while it runs
    // Set by each thread as the last thing before it says it is done.
    std::atomic<bool> prepareDone{false};
    std::atomic<bool> cleanupDone{false};
};

// Runs the thread's message loop until WM_QUIT and returns that message's wParam.
int RunMessageLoop();
