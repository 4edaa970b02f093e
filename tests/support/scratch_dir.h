// A private folder of real files for a test, removed with everything in it.
//
// Each object makes its own folder under the system's temporary folder, with a
// name no other process shares, so tests that run side by side never meet on a
// file. Nothing here needs GoogleTest: the fuzz checks and the in-memory model
// use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

class TScratchDir {
public:
    // A new folder named after purpose; the program stops when none can be made.
    explicit TScratchDir(const std::string& purpose = "velto-test") {
        std::random_device seed;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate =
                base / (purpose + "-" + std::to_string(seed()) + "-" + std::to_string(seed()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path = candidate;
                return;
            }
        }
        std::abort();
    }
    ~TScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    // The folder, without a trailing separator.
    std::string Path() const { return path.string(); }

    // A path in the folder that no earlier call gave: a number, '-', then name.
    std::string NewPath(const std::string& name = "file") {
        return (path / (std::to_string(++count) + "-" + name)).string();
    }

    // A new file holding bytes, open "wb+" at its start (nullptr when it cannot be made).
    FILE* WithBytes(const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(NewPath().c_str(), "wb+");
        if (f == nullptr) return nullptr;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        return f;
    }

private:
    std::filesystem::path path;
    int count = 0;
};
