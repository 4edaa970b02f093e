// The codec's streams: opened through the system, seeking to an offset, truncating, and closed
// after a failed open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/unit/codec_fixture.h"

namespace {

// Records what the codec asks of the system and opens real files.
class TRecordingSystem final : public TSystem {
public:
    // Records "path mode" for each open, in call order, and opens the real file so the codec gets
    // a working stream.
    FILE* OpenStream(const char* path, const char* mode) override {
        opened.push_back(std::string(path) + " " + mode);
        return std::fopen(path, mode);
    }
    // The other calls are inert stubs that report zero, false or no handle; these tests only use
    // OpenStream.
    uint32_t LastError() override { return 0; }
    void Sleep(unsigned) override {}
    void SleepUnlessStopped(unsigned) override {}
    void StopSleeping() override {}
    uint16_t GetUserDefaultUILanguage() override { return 0; }
    unsigned GetTempPathW(unsigned, wchar_t*) override { return 0; }
    unsigned GetModuleFileNameW(wchar_t*, unsigned) override { return 0; }
    unsigned GetShortPathNameW(const wchar_t*, wchar_t*, unsigned) override { return 0; }
    bool WideToAnsi(const wchar_t*, char*, unsigned) override { return false; }
    unsigned GetDriveTypeA(const char*) override { return 0; }
    void GetTempFileNameA(const char*, const char*, unsigned, char*) override {}
    uint32_t GetFileAttributesA(const char*) override { return INVALID_ATTRIBUTES; }
    bool CreateDirectoryA(const char*) override { return false; }
    THandle CreateHeldFolder(const char*, bool, TFileId*) override { return NO_HANDLE; }
    bool IdentifyPath(const char*, TFileId*) override { return false; }
    FILE* CreateFileIn(THandle, const char*, TFileId*) override { return nullptr; }
    FILE* ReopenFileIn(THandle, const char*, const TFileId&) override { return nullptr; }
    bool DeleteFileIn(THandle, const char*, const TFileId&) override { return false; }
    bool RemoveHeldFolder(THandle, const char*) override { return false; }
    void ReleaseHandle(THandle) override {}
    unsigned GetCurrentFolder(char*, unsigned) override { return 0; }
    bool IsElevated() override { return false; }
    bool DeleteFileA(const char*) override { return false; }
    void CreateEmptyFile(const char*) override {}
    void SetWaitCursor() override {}
    void MessageBoxA(const char*, const char*) override {}
    void ErrorBox(const char*, const char*, uint32_t, uint16_t) override {}
    void SetBoxOwner(HWND__*) override {}
    bool CreateProcessA(const char*, const char*) override { return false; }
    bool ShellExecuteRunas(const char*, const char*) override { return false; }

    std::vector<std::string> opened;
};

TEST_F(CodecTest, StreamsAreOpenedThroughTheSystem) {
    const std::string input = dir.NewPath();
    const std::string output = dir.NewPath();
    // The input must exist because the codec opens it read-only.
    FILE* made = std::fopen(input.c_str(), "wb");
    std::fclose(made);
    TRecordingSystem system;
    // The codec lives in its own block so it is gone before SetSys(nullptr) detaches the recorder.
    SetSys(&system);
    {
        TLZSS codec(0);
        EXPECT_EQ(codec.OpenInput(input.c_str(), -1), 1);
        EXPECT_EQ(codec.OpenOutput(output.c_str(), -1), 1);
    }
    SetSys(nullptr);
    // Input is opened "rb"; output "wb+", which truncates and also allows reading back.
    EXPECT_EQ(system.opened, (std::vector<std::string>{input + " rb", output + " wb+"}));
}

TEST_F(CodecTest, OpenInputSeeksToTheOffset) {
    const std::string path = dir.NewPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);
    TLZSS codec(0);
    // Offset 4 seeks past "0123", so the first byte read is '4'; -1 means no seek, and reopening
    // on the same codec starts again at '0'.
    ASSERT_EQ(codec.OpenInput(path.c_str(), 4), 1);
    EXPECT_EQ(std::getc(codec.inputFile), '4');
    ASSERT_EQ(codec.OpenInput(path.c_str(), -1), 1);
    EXPECT_EQ(std::getc(codec.inputFile), '0');
}

TEST_F(CodecTest, OpenOutputTruncatesAndAllowsReadingBack) {
    const std::string path = dir.NewPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("old content", f);
    std::fclose(f);
    TLZSS codec(0);
    // The 11 bytes of old content are gone; only the three new bytes can be read back.
    ASSERT_EQ(codec.OpenOutput(path.c_str(), -1), 1);
    std::fputs("new", codec.outputFile);
    EXPECT_EQ(ReadAll(codec.outputFile), Text("new"));
}

TEST_F(CodecTest, AFailedOpenLeavesTheStreamClosed) {
    const std::string path = dir.NewPath();
    TLZSS codec(0);
    // Both streams are open first, so the test shows that a failed open leaves the codec's pointer
    // at nullptr instead of the earlier stream.
    ASSERT_EQ(codec.OpenOutput(path.c_str(), -1), 1);
    ASSERT_EQ(codec.OpenInput(path.c_str(), -1), 1);
    // A path under folders that do not exist, so fopen fails and OpenInput returns 0.
    const std::string missing = dir.NewPath() + "/no/such/file";
    EXPECT_EQ(codec.OpenInput(missing.c_str(), -1), 0);
    EXPECT_EQ(codec.inputFile, nullptr);
    // A null path fails the same way: 0, and no output stream.
    EXPECT_EQ(codec.OpenOutput(nullptr, -1), 0);
    EXPECT_EQ(codec.outputFile, nullptr);
}

// What a buffered output holds is on disk once CloseStreams returns, and
// both streams are gone; closing again does nothing.
TEST_F(CodecTest, CloseStreamsLeavesTheLastOutputWholeOnDisk) {
    const std::string input = dir.NewPath();
    const std::string output = dir.NewPath();
    std::fclose(std::fopen(input.c_str(), "wb"));
    TLZSS codec(0);
    ASSERT_EQ(codec.OpenInput(input.c_str(), -1), 1);
    ASSERT_EQ(codec.OpenOutput(output.c_str(), -1), 1);
    const std::string bytes(1000, 'b');  // well inside the stream buffer: nothing written yet
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), codec.outputFile), bytes.size());
    EXPECT_EQ(FileBytes(output), "");

    // Flushes and closes both streams and sets both pointers to nullptr; the second call, with
    // nothing open, must do nothing.
    codec.CloseStreams();

    EXPECT_EQ(codec.inputFile, nullptr);
    EXPECT_EQ(codec.outputFile, nullptr);
    EXPECT_EQ(FileBytes(output), bytes);
    codec.CloseStreams();
}

}  // namespace
