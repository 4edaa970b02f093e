// Helpers of the Windows tests: own folder, whole files, wide and short paths, TMP, the probe.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

// The folder that holds the running test binary, with its trailing backslash.
inline std::string ProgramFolder() {
    char buffer[MAX_PATH];
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    const std::string path = buffer;
    return path.substr(0, path.rfind('\\') + 1);
}

// The file's bytes, or "" when it cannot be read.
inline std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
        std::fclose(file);
    }
    return bytes;
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// An ANSI text (the test's own paths) in UTF-16.
inline std::wstring Wide(const std::string& ansi) {
    wchar_t buffer[MAX_PATH * 2];
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buffer, MAX_PATH * 2);
    return length > 0 ? std::wstring(buffer, length - 1) : std::wstring();
}

// The short form of an existing path in the ANSI code page, as the system gives it; "" when
// it gives none that can be said there.
inline std::string ShortAnsiPath(const std::wstring& path) {
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    char ansi[MAX_PATH];
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortPath, -1, ansi, MAX_PATH, nullptr,
                            &lossy) == 0 ||
        lossy) {
        return "";
    }
    return ansi;
}

// Sets the temporary-folder variables TMP and TEMP (null: unset) for its lifetime.
class TTempVariables {
public:
    TTempVariables(const wchar_t* tmp, const wchar_t* temp)
        : oldTmp(Read(L"TMP")), oldTemp(Read(L"TEMP")) {
        SetEnvironmentVariableW(L"TMP", tmp);
        SetEnvironmentVariableW(L"TEMP", temp);
    }
    ~TTempVariables() {
        SetEnvironmentVariableW(L"TMP", oldTmp.empty() ? nullptr : oldTmp.c_str());
        SetEnvironmentVariableW(L"TEMP", oldTemp.empty() ? nullptr : oldTemp.c_str());
    }
    TTempVariables(const TTempVariables&) = delete;
    TTempVariables& operator=(const TTempVariables&) = delete;

private:
    static std::wstring Read(const wchar_t* name) {
        wchar_t value[MAX_PATH * 2];
        const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
        return length > 0 && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
    }

    const std::wstring oldTmp;
    const std::wstring oldTemp;
};

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The stand-in installer built beside the tests, and the record it writes beside itself.
constexpr char PROBE_NAME[] = "prep_probe_installer.exe";
constexpr char RECORD_NAME[] = "probe-record.txt";

// The started program may still be finishing its record: wait for it, at most half a minute.
inline std::string AwaitRecord(const std::string& path) {
    for (int tries = 0; tries < 300 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++tries) {
        Sleep(100);
    }
    return ReadAll(path);
}

// The value of "key=" in the probe's record.
inline std::string Field(const std::string& record, const std::string& key) {
    const size_t start = record.find(key + "=");
    if (start == std::string::npos) return "";
    const size_t end = record.find('\n', start);
    return record.substr(start + key.size() + 1, end - start - key.size() - 1);
}
