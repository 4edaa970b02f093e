// Watching setup.exe's window answer while a run goes, from outside (e2e_helper's "alive") and
// from inside its process (the alive hook): what the two share.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// A WM_NULL that e2e_helper posts for the hook carries one of these in wParam: a tick, stamped
// with MonotonicMicroseconds() / 1000 at its posting (low 32 bits) in lParam, or a request to
// write the report now. Any window ignores a WM_NULL, whatever it carries.
constexpr WPARAM ALIVE_TICK = 0x56454C54;
constexpr WPARAM ALIVE_REPORT = 0x56454C52;
// The hook's report in the report folder (VELTO_E2E_DIR); written when the hook first runs, on a
// request, and when the thread takes its WM_QUIT.
constexpr char ALIVE_HOOK_REPORT[] = "alive_hook.txt";

// A clock that all processes of the machine share, finer than GetTickCount's.
inline long long MonotonicMicroseconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 +
           now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

// Microseconds as milliseconds with one decimal: "12.3".
inline std::string Milliseconds(long long microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%lld", microseconds / 1000, microseconds % 1000 / 100);
    return text;
}

// e2e_helper alive REPORT SECONDS HOOK [WHEN]: see e2e_helper.cpp. args are the verb's own.
int Alive(const std::vector<std::wstring>& args);
