// A window-procedure hook that the helper puts on setup.exe's thread before it runs: notes the
// first paint, then reads the window's client area every 100 ms from inside setup.exe's process
// and writes what its progress bar shows into bar.txt.
//
// The pixels are read where they are drawn: Wine's null graphics driver keeps each window's
// pixels in its own process, and another process reads none. The samples are taken on the
// window's own thread, between two of its messages, so a paint is never seen half done.
#include <windows.h>

#include <string>

#include "tests/e2e/e2e_env.h"

namespace {

constexpr char WINDOW_CLASS_NAME[] = "Velto 3D-Preloader";
constexpr UINT SAMPLE_INTERVAL_MS = 100;
// The bar's measures at 96 DPI, as a user is promised them: 8 px from the sides, 5 px high,
// 2 px above the client area's bottom; scaled to the screen's DPI as the window is.
constexpr int BAR_SIDE = 8;
constexpr int BAR_HEIGHT = 5;
constexpr int BAR_BOTTOM = 2;
constexpr int DEFAULT_DPI = 96;

HWND watched = nullptr;  // setup.exe's window, from its first message to its WM_DESTROY
bool ended = false;      // that window is gone: nothing more to watch
bool painted = false;    // its first WM_PAINT came by
long long messages = 0;  // how many of its messages came by
UINT_PTR sampleTimer = 0;
TReport report;  // first paint and the samples so far; written whole after each
int samples = 0;

std::string Number(long long value) { return std::to_string(value); }

// A system colour as the 32-bit DIB holds it: 0x00RRGGBB.
DWORD DibColour(int index) {
    const COLORREF colour = GetSysColor(index);
    return (static_cast<DWORD>(GetRValue(colour)) << 16) |
           (static_cast<DWORD>(GetGValue(colour)) << 8) | GetBValue(colour);
}

int ScreenDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DEFAULT_DPI;
}

RECT BarRect(const RECT& client) {
    const int dpi = ScreenDpi();
    const auto scale = [dpi](int length) { return length * dpi / DEFAULT_DPI; };
    const int bottom = client.bottom - scale(BAR_BOTTOM);
    return {scale(BAR_SIDE), bottom - scale(BAR_HEIGHT), client.right - scale(BAR_SIDE), bottom};
}

// One sample: "ms|done|rest|frame|elsewhere|bar_width|bar_height". done and rest are the
// highlight and window-coloured pixels along the bar's middle row, frame the shadow-coloured
// pixels in the bar's rectangle, elsewhere the highlight pixels outside it.
std::string Sample(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return std::string();
    const HDC windowDc = GetDC(window);
    if (!windowDc) return std::string();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC memory = CreateCompatibleDC(windowDc);
    const HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::string text;
    if (memory && dib && bits) {
        const HGDIOBJ old = SelectObject(memory, dib);
        if (BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
            GdiFlush();
            const DWORD* pixels = static_cast<const DWORD*>(bits);
            const DWORD highlight = DibColour(COLOR_HIGHLIGHT);
            const DWORD shadow = DibColour(COLOR_BTNSHADOW);
            const DWORD rest = DibColour(COLOR_WINDOW);
            const RECT bar = BarRect(client);
            const int middle = bar.top + (bar.bottom - bar.top) / 2;
            long long done = 0, empty = 0, frame = 0, elsewhere = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const DWORD pixel = pixels[y * width + x] & 0xFFFFFF;
                    const bool inBar =
                        x >= bar.left && x < bar.right && y >= bar.top && y < bar.bottom;
                    if (!inBar) {
                        elsewhere += pixel == highlight;
                        continue;
                    }
                    frame += pixel == shadow;
                    if (y == middle) {
                        done += pixel == highlight;
                        empty += pixel == rest;
                    }
                }
            }
            text = Number(UnixMilliseconds()) + "|" + Number(done) + "|" + Number(empty) + "|" +
                   Number(frame) + "|" + Number(elsewhere) + "|" + Number(bar.right - bar.left) +
                   "|" + Number(bar.bottom - bar.top);
        }
        SelectObject(memory, old);
    }
    if (dib) DeleteObject(dib);
    if (memory) DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return text;
}

void Write() {
    TReport written = report;
    written.Add("samples", samples);
    written.Write(ReportPath("bar.txt"));
}

void CALLBACK SampleNow(HWND, UINT, UINT_PTR, DWORD) {
    if (!watched) return;
    const std::string sample = Sample(watched);
    if (sample.empty()) return;
    report.Add("sample." + Number(samples++), sample);
    Write();
}

// Keeps this DLL in setup.exe once the hook has run: Wine loads a hook's DLL into the hooked
// process for each call and frees it afterwards, which would take the timer's procedure along.
void StayLoaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&StayLoaded), &self);
}

void Seen(const CWPSTRUCT& message) {
    if (ended) return;
    if (!watched) {
        char name[64] = "";
        GetClassNameA(message.hwnd, name, sizeof name);
        if (std::string(name) != WINDOW_CLASS_NAME) return;
        watched = message.hwnd;
        StayLoaded();
        report.Add("window_seen_ms", UnixMilliseconds());
        // A timer of the thread, not of the window: setup.exe's own timers stay as they are.
        sampleTimer = SetTimer(nullptr, 0, SAMPLE_INTERVAL_MS, SampleNow);
        Write();
    }
    if (message.hwnd != watched) return;
    ++messages;
    if (message.message == WM_PAINT && !painted) {
        painted = true;
        report.Add("first_paint_ms", UnixMilliseconds());
        Write();
    } else if (message.message == WM_DESTROY) {
        if (sampleTimer) KillTimer(nullptr, sampleTimer);
        SampleNow(nullptr, 0, 0, 0);  // the last look, before the window goes
        watched = nullptr;
        ended = true;
        report.Add("destroyed_ms", UnixMilliseconds());
        Write();
    }
}

}  // namespace

// When setup.exe ends, how many of its window's messages were seen: a run that ends before its
// first paint still says how far it came.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_DETACH && (watched || ended)) {
        report.Add("messages", messages);
        report.Add("process_end_ms", UnixMilliseconds());
        Write();
    }
    return TRUE;
}

extern "C" __declspec(dllexport) LRESULT CALLBACK
    CallWndProcHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message && message->hwnd) Seen(*message);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
