// TModelSystem: folders and files in memory, their bytes in real temporary files.
#include "tests/support/model_system.h"

#include "prep/run_control.h"
#include "prep/texts.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// GetDriveTypeA answers this for any letter that no AddDrive call registered; AddFolder registers
// an unknown letter with DRIVE_FIXED instead.
constexpr unsigned DRIVE_NO_ROOT_DIR = 1;
constexpr unsigned DRIVE_FIXED = 3;
// GetTempFileNameA writes nothing to out when the name it generates is longer than this many
// characters.
constexpr size_t MAX_PATH_CHARS = 259;

// Keys are built with this, so two paths that differ only in letter case map to the same node; the
// cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Everything before the last backslash: "C:\A\B" gives "C:\A", and a drive key such as "C:" gives
// "", which callers read as having no parent.
std::string ParentKey(const std::string& key) {
    const size_t backslash = key.rfind('\\');
    return backslash == std::string::npos ? std::string() : key.substr(0, backslash);
}

// UTF-8 to wide characters, one per code point (wchar_t holds 32 bits here).
std::wstring FromUtf8(const std::string& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes, and 0x3F >> extra masks its
        // payload: for "é" as C3 A9, extra is 1, 0xC3 & 0x1F is 0x03, and (0x03 << 6) | 0x29 is
        // 0xE9.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        // The bound stops at a sequence cut short by the end of the text; i still advances by 1 +
        // extra, so the loop ends.
        for (int k = 1; k <= extra && i + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        wide.push_back(static_cast<wchar_t>(point));
        i += 1 + extra;
    }
    return wide;
}

std::string ToUtf8(const std::wstring& wide) {
    std::string text;
    for (const wchar_t c : wide) {
        const uint32_t point = static_cast<uint32_t>(c);
        // Each code point becomes 1 to 4 bytes by its range; for example 0xE9 is below 0x800 and
        // becomes 0xC3 0xA9.
        if (point < 0x80) {
            text += static_cast<char>(point);
        } else if (point < 0x800) {
            text += static_cast<char>(0xC0 | (point >> 6));
            text += static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            text += static_cast<char>(0xE0 | (point >> 12));
            text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (point & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (point >> 18));
            text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (point & 0x3F));
        }
    }
    return text;
}

// text into buffer (size characters with the terminator), as the system's
// calls do: the length, or the size needed when it does not fit.
unsigned CopyOut(const std::wstring& text, wchar_t* buffer, unsigned size) {
    // The text fits only with room for its terminator: a 5-character text needs size 6, and with
    // size 5 nothing is written and 6 is returned.
    if (text.size() >= size) return static_cast<unsigned>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<unsigned>(text.size());
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
    // Creates or truncates the host file and writes all the bytes; the temporary stream closes at
    // the end of the statement.
    std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << bytes;
}

uint64_t HostFileSize(const std::string& hostPath) {
    struct stat status;
    // A host file that cannot be examined counts as 0 bytes toward the disk-space total.
    return stat(hostPath.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The process's file-size limit and SIGXFSZ disposition before a model
// limited the disk, put back when the limit is lifted.
struct TSavedLimit {
    // Set while the process limit is lowered, so the original limit and handler are captured once,
    // however often the limit moves.
    bool saved = false;
    struct rlimit limit;
    void (*handler)(int) = SIG_DFL;
};
// One for the whole process, like the limit itself, and shared by every model.
TSavedLimit savedLimit;

void SetFileSizeLimit(uint64_t bytes) {
    // Only the first lowering saves the limit and handler; a later call would otherwise save the
    // values that were already lowered.
    if (!savedLimit.saved) {
        getrlimit(RLIMIT_FSIZE, &savedLimit.limit);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG and does not end the
        // process.
        savedLimit.handler = std::signal(SIGXFSZ, SIG_IGN);
        savedLimit.saved = true;
    }
    // Each call starts from the original limit, so a larger allowance given later can raise the
    // soft limit again.
    struct rlimit limit = savedLimit.limit;
    // The soft limit may not exceed the hard one, so it changes only when the hard limit is
    // unlimited or above bytes; otherwise the original soft limit stays.
    if (limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max) limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

void LiftFileSizeLimit() {
    // Does nothing unless a limit is in place; afterwards saved is false again, so the next
    // lowering captures afresh.
    if (!savedLimit.saved) return;
    setrlimit(RLIMIT_FSIZE, &savedLimit.limit);
    std::signal(SIGXFSZ, savedLimit.handler);
    savedLimit.saved = false;
}

}  // namespace

// Each model is the machine of one fresh run, as a fresh process would be.
TModelSystem::TModelSystem() {
    // Installs this model as the system that the code under test calls; the destructor removes it.
    SetSys(this);
    runControl.Reset();
    language = LANGUAGE_GERMAN;
}

TModelSystem::~TModelSystem() {
    SetSys(nullptr);
    // Only a limited disk changes the process limit, so only then is there something to restore.
    if (diskSpace != UNLIMITED) LiftFileSizeLimit();
}

// ---- Paths

TModelSystem::TResolved TModelSystem::Resolve(const std::string& given) const {
    // An empty key marks a path that names nothing; every caller checks for it.
    TResolved where{"", "", "", false};
    if (given.empty()) return where;  // names nothing
    std::string path = given;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    // A drive-qualified path gets a backslash after the colon when it has none, so "D:x" becomes
    // "D:\x", taken from the drive root.
    if (path.size() >= 2 && path[1] == ':') {
        path =
            path.substr(0, 2) + (path.size() > 2 && path[2] == '\\' ? "" : "\\") + path.substr(2);
    } else if (path[0] == '\\') {
        // A rooted path takes the drive of the current folder: "\Temp" with current folder
        // "C:\Work\" becomes "C:\Temp".
        path = currentFolder.substr(0, 2) + path;
    } else {
        // Joined directly, so this relies on currentFolder ending in a backslash.
        path = currentFolder + path;
    }
    where.folderOnly = path.size() > 3 && path.back() == '\\';

    // Drive, then the components with "." and ".." worked out as the system does.
    std::vector<std::string> parts;
    // Components begin after "X:\"; empty parts from doubled backslashes and "." are dropped, and
    // ".." removes one but never climbs above the root, so "C:\..\A" resolves to "C:\A".
    std::stringstream rest(path.substr(3));
    for (std::string part; std::getline(rest, part, '\\');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    where.path = path.substr(0, 2);
    // For example "c:\Work\..\Data\x.txt" gives path "c:\Data\x.txt", key "C:\DATA\X.TXT" and
    // parent "C:\DATA"; the path keeps the letter case as given.
    for (const std::string& part : parts) where.path += "\\" + part;
    where.key = Upper(where.path);
    where.parent = ParentKey(where.key);
    if (parts.empty()) where.path += "\\";  // a drive root keeps its backslash
    return where;
}

const TModelSystem::TNode* TModelSystem::Find(const std::string& path) const {
    const TResolved where = Resolve(path);
    const auto found = nodes.find(where.key);
    if (where.key.empty() || found == nodes.end()) return nullptr;
    // A path ending in a backslash matches only a folder, so "C:\a.txt\" finds nothing even when
    // that file exists.
    if (where.folderOnly && !(found->second.attributes & ATTRIBUTE_DIRECTORY)) return nullptr;
    return &found->second;
}

bool TModelSystem::ParentIsFolder(const TResolved& where) const {
    // False for a drive root (empty parent), for a parent that does not exist and for a parent
    // that is a file.
    const auto parent = nodes.find(where.parent);
    return !where.parent.empty() && parent != nodes.end() &&
           (parent->second.attributes & ATTRIBUTE_DIRECTORY);
}

TModelSystem::TNode& TModelSystem::MakeFile(const TResolved& where) {
    const auto found = nodes.find(where.key);
    // An existing node comes back as it is, with its id, attributes and host file.
    if (found != nodes.end()) return found->second;
    return AddNode(where.key, where.path, ATTRIBUTE_NORMAL);
}

TModelSystem::TNode& TModelSystem::AddNode(const std::string& key, const std::string& path,
                                           uint32_t attributes) {
    // Replaces any node under key with a fresh one, with a new id and no host file, so IdOf
    // differs from that of the node it replaced.
    TNode& node = nodes[key];
    node = TNode{path, attributes, "", nextId++};
    return node;
}

std::string TModelSystem::HeldKey(THandle handle) const {
    const auto found = held.find(handle);
    if (found == held.end()) return "";
    // held stores ids, not keys, so a folder that Rename moved is still found under its new key;
    // the search walks every node.
    for (const auto& [key, node] : nodes) {
        if (node.id == found->second) return key;
    }
    return "";
}

std::string TModelSystem::KeyIn(THandle folder, const char* name) {
    const std::string key = HeldKey(folder);
    if (key.empty()) return Refuse(6), "";  // ERROR_INVALID_HANDLE: the folder is gone
    if (!*name || std::strpbrk(name, "\\/")) return Refuse(123), "";  // ERROR_INVALID_NAME
    // Only direct children can be named this way, since any name with a separator was refused
    // above.
    return key + "\\" + Upper(name);
}

std::string TModelSystem::HostFile(TNode& node) {
    if (node.hostPath.empty()) {
        // Host files are made when first needed and numbered in order in the scratch folder; the
        // empty write makes the file exist for later streams and stat.
        node.hostPath = scratch + "/f" + std::to_string(nextHostNumber++);
        WriteHostFile(node.hostPath, "");
    }
    return node.hostPath;
}

// ---- Setting the scene

void TModelSystem::AddDrive(char letter, unsigned type) {
    // Adding a letter again replaces its root node, giving it a new id.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    drives[upper] = type;
    const std::string root = std::string(1, upper) + ":";
    AddNode(root, root + "\\", ATTRIBUTE_DIRECTORY);
}

void TModelSystem::AddFolder(const std::string& path) {
    const TResolved where = Resolve(path);
    if (where.key.empty()) return;
    // A path on an unregistered letter first registers that letter as a fixed drive, which creates
    // its root.
    if (!drives.count(where.key[0])) AddDrive(where.key[0], DRIVE_FIXED);
    std::string prefix = where.path.substr(0, 2);
    std::stringstream rest(where.path.substr(3));
    // Each prefix is created if missing, so "C:\A\B" adds "C:\A" and then "C:\A\B"; an existing
    // node on the way stays as it is, even a file.
    for (std::string part; std::getline(rest, part, '\\');) {
        prefix += "\\" + part;
        if (!nodes.count(Upper(prefix))) AddNode(Upper(prefix), prefix, ATTRIBUTE_DIRECTORY);
    }
}

void TModelSystem::AddFile(const std::string& path, const std::string& bytes, uint32_t attributes) {
    const TResolved where = Resolve(path);
    // The folder part, up to and including the last backslash, is made first so that the file has
    // a parent.
    AddFolder(where.path.substr(0, where.path.rfind('\\') + 1));
    TNode& node = MakeFile(where);
    node.attributes = attributes;
    // With empty bytes nothing is written, so a new file has no host file until something opens
    // it.
    if (!bytes.empty()) WriteHostFile(HostFile(node), bytes);
}

void TModelSystem::SetTempPath(const std::string& utf8) { tempPath = utf8; }

void TModelSystem::SetProgramFileName(const std::string& utf8) { programFileName = utf8; }

void TModelSystem::SetShortName(const std::string& utf8, const std::string& shortPath) {
    // Both sides lose one trailing backslash, so the prefix match in GetShortPathNameW lines up
    // whether or not a folder was given with one.
    std::string key = Upper(utf8);
    if (!key.empty() && key.back() == '\\') key.pop_back();
    std::string made = shortPath;
    if (!made.empty() && made.back() == '\\') made.pop_back();
    shortNames[key] = made;
}

void TModelSystem::Fail(TCall call, const std::string& path, std::vector<uint32_t> errors) {
    // Paths are stored by key, so any spelling of the same path matches; a new list replaces any
    // errors still queued for that call and path.
    failures[{call, Resolve(path).key}] = std::move(errors);
}

void TModelSystem::FailForever(TCall call, const std::string& path, uint32_t error) {
    lastingFailures[{call, Resolve(path).key}] = error;
}

void TModelSystem::FailReads(const std::string& path, uint32_t error) {
    failingReads[Resolve(path).key] = error;
}

// A lasting failure wins over queued ones; each queued error serves one call, so errors e1 and e2
// make the next two calls fail with e1 and then e2.
bool TModelSystem::Failing(TCall call, const std::string& path) {
    const std::pair<TCall, std::string> key{call, Resolve(path).key};
    const auto lasting = lastingFailures.find(key);
    // Refuse returns false, so this yields true after setting lastError.
    if (lasting != lastingFailures.end()) return !Refuse(lasting->second);
    const auto queued = failures.find(key);
    if (queued == failures.end() || queued->second.empty()) return false;
    const uint32_t error = queued->second.front();
    queued->second.erase(queued->second.begin());
    return !Refuse(error);
}

bool TModelSystem::Refuse(uint32_t error) {
    lastError = error;
    return false;
}

unsigned TModelSystem::Slept() const {
    unsigned total = 0;
    for (const unsigned wait : sleeps) total += wait;
    return total;
}

void TModelSystem::SetCurrentFolder(const std::string& path) { currentFolder = path; }

void TModelSystem::RefuseFolder(const std::string& path) {
    refusedFolders.insert(Resolve(path).key);
}

// Clearing spaceUsers means files written before this call no longer count toward the budget.
void TModelSystem::SetDiskSpace(uint64_t bytes) {
    diskSpace = bytes;
    spaceUsers.clear();
    if (bytes == UNLIMITED) {
        LiftFileSizeLimit();
    } else {
        SetFileSizeLimit(bytes);
    }
}

// The file about to be written is left out of the sum, because the limit being set bounds its
// size: a budget of 100 with other files of 30 and 50 leaves it 20 bytes.
void TModelSystem::ArmDiskSpace(const std::string& hostPath) {
    if (diskSpace == UNLIMITED) return;
    uint64_t used = 0;
    for (const std::string& user : spaceUsers) {
        if (user != hostPath) used += HostFileSize(user);
    }
    spaceUsers.insert(hostPath);
    // A budget already used up gives a limit of 0 and does not wrap below zero.
    SetFileSizeLimit(used >= diskSpace ? 0 : diskSpace - used);
}

void TModelSystem::RecordLanding(const TResolved& where, bool written) {
    if (where.key.empty()) return;
    // The folder is the path up to and including its last backslash.
    landings.push_back({where.path, where.path.substr(0, where.path.rfind('\\') + 1), written});
}

// ---- Looking at the result

bool TModelSystem::LiesIn(const std::string& path, const std::string& folder) const {
    const TResolved where = Resolve(path);
    // Both sides are resolved, so "C:\a\..\b\f" lies in "c:\B\".
    return !where.key.empty() && where.parent == Resolve(folder).key;
}

bool TModelSystem::Exists(const std::string& path) const { return Find(path) != nullptr; }

bool TModelSystem::IsFolder(const std::string& path) const {
    const TNode* node = Find(path);
    return node && (node->attributes & ATTRIBUTE_DIRECTORY);
}

void TModelSystem::AppendToFile(const std::string& path, const std::string& bytes) {
    const auto found = nodes.find(Resolve(path).key);
    // A path with no node is ignored.
    if (found == nodes.end()) return;
    std::ofstream out(HostFile(found->second), std::ios::binary | std::ios::app);
    out << bytes;
}

std::string TModelSystem::Bytes(const std::string& path) const {
    const TNode* node = Find(path);
    // A node never given a host file reads as empty, the same as a missing one.
    if (!node || node->hostPath.empty()) return "";
    std::ifstream in(node->hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t TModelSystem::ModTime(const std::string& path) const {
    const TNode* node = Find(path);
    struct stat status;
    if (!node || node->hostPath.empty() || stat(node->hostPath.c_str(), &status) != 0) return -1;
    // The time comes from the host file, so it follows writes made through the model's streams.
    return status.st_mtime;
}

std::vector<std::string> TModelSystem::FilesIn(const std::string& folder) const {
    const std::string key = Resolve(folder).key;
    std::vector<std::string> files;
    for (const auto& [nodeKey, node] : nodes) {
        // Only direct children count, and the order is that of the upper-case keys, not the order
        // of creation.
        if (ParentKey(nodeKey) == key && !(node.attributes & ATTRIBUTE_DIRECTORY)) {
            files.push_back(node.path);
        }
    }
    return files;
}

std::set<std::string> TModelSystem::AllPaths() const {
    std::set<std::string> paths;
    for (const auto& entry : nodes) paths.insert(entry.second.path);
    return paths;
}

// ---- TSystem

FILE* TModelSystem::OpenStream(const char* path, const char* mode) {
    const TResolved where = Resolve(path ? path : "");
    // A path that names a folder by its trailing backslash cannot be opened in any mode, and
    // lastError is left as it is.
    if (where.key.empty() || where.folderOnly) return nullptr;
    const auto found = nodes.find(where.key);
    // A mode starting with 'r' reads; any other mode writes and creates the file.
    if (mode[0] == 'r') {
        if (Failing(TCall::OPEN_READ, path)) return nullptr;
        if (found == nodes.end()) return Refuse(ERR_FILE_NOT_FOUND), nullptr;
        if (found->second.attributes & ATTRIBUTE_DIRECTORY)
            return Refuse(ERR_ACCESS_DENIED), nullptr;
        // A failing read still gets a stream: the scratch folder itself opens, its first read
        // fails, and lastError already holds the chosen error.
        const auto failing = failingReads.find(where.key);
        if (failing != failingReads.end()) {
            lastError = failing->second;
            return std::fopen(scratch.c_str(), mode);  // a folder: reads fail with EISDIR
        }
        return std::fopen(HostFile(found->second).c_str(), mode);
    }
    // A write is refused for a folder or a read-only file, a parent that is missing or not a
    // folder, or an OPEN_WRITE failure set up for the path; each refusal is recorded as a landing
    // that was not written.
    if ((found != nodes.end() &&
         (found->second.attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_READONLY))) ||
        !ParentIsFolder(where) || Failing(TCall::OPEN_WRITE, path)) {
        RecordLanding(where, false);
        // Only Failing sets lastError in this branch; the other refusals report ERR_ACCESS_DENIED
        // when lastError is still 0.
        if (lastError == 0) lastError = ERR_ACCESS_DENIED;
        return nullptr;
    }
    // The node and its host file exist before the limit is armed, and the limit is armed before
    // fopen opens the file for writing.
    const std::string hostPath = HostFile(MakeFile(where));
    ArmDiskSpace(hostPath);
    FILE* stream = std::fopen(hostPath.c_str(), mode);
    RecordLanding(where, stream != nullptr);
    return stream;
}

unsigned TModelSystem::GetTempPathW(unsigned size, wchar_t* buffer) {
    // An empty temporary path gives 0; otherwise the length, or the size needed, from CopyOut.
    if (tempPath.empty()) return 0;
    return CopyOut(FromUtf8(tempPath), buffer, size);
}

unsigned TModelSystem::GetModuleFileNameW(wchar_t* buffer, unsigned size) {
    const std::wstring name = FromUtf8(programFileName);
    // Unlike CopyOut, a name that does not fit is cut to size - 1 characters and terminated, and
    // size is returned: a 10-character name with size 8 copies 7 and returns 8.
    const size_t copied = name.size() < size ? name.size() : size - 1;
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(copied), buffer);
    buffer[copied] = 0;
    return name.size() < size ? static_cast<unsigned>(name.size()) : size;
}

unsigned TModelSystem::GetShortPathNameW(const wchar_t* path, wchar_t* buffer, unsigned size) {
    const std::string given = ToUtf8(path);
    const std::string key = Upper(given);
    // The first registered long path that equals the key, or is a prefix of it ending at a
    // backslash, wins, in the map's upper-case key order: "C:\Data Files" made "C:\DATAFI~1" turns
    // "c:\data files\x.txt" into "C:\DATAFI~1\x.txt".
    for (const auto& [longKey, shortPath] : shortNames) {
        if (key.compare(0, longKey.size(), longKey) == 0 &&
            (key.size() == longKey.size() || key[longKey.size()] == '\\')) {
            std::wstring made;
            // The short form is widened byte by byte, that is as Latin-1, while the rest of the
            // given path is decoded from UTF-8.
            for (const char c : shortPath) made.push_back(static_cast<unsigned char>(c));
            return CopyOut(made + FromUtf8(given.substr(longKey.size())), buffer, size);
        }
    }
    return CopyOut(path, buffer, size);
}

bool TModelSystem::WideToAnsi(const wchar_t* text, char* buffer, unsigned size) {
    const std::wstring wide = text;
    // The terminator needs room; the loop copies it too, as i reaches wide.size(), and any
    // character above 0xFF ends the copy with false after the characters before it were written.
    if (wide.size() >= size) return false;
    for (size_t i = 0; i <= wide.size(); ++i) {
        if (static_cast<uint32_t>(text[i]) > 0xFF) return false;  // not in Latin-1
        buffer[i] = static_cast<char>(text[i]);
    }
    return true;
}

unsigned TModelSystem::GetDriveTypeA(const char* root) {
    ++driveTypeQueries;
    const auto found =
        drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(root[0]))));
    // Only the first character of root counts, in either case.
    return found == drives.end() ? DRIVE_NO_ROOT_DIR : found->second;
}

void TModelSystem::GetTempFileNameA(const char* directory, const char* prefix, unsigned,
                                    char* out) {
    // On each failure out is left as it was.
    if (refuseTempNames || !IsFolder(directory)) return;
    std::string folder = directory;
    if (folder.back() != '\\') folder += '\\';
    std::string name;
    do {
        char number[16];
        // The name is the first three characters of prefix, then the counter's low 16 bits in hex:
        // prefix "abcd" with counter 26 gives "abc1A.tmp"; names already taken are skipped.
        std::snprintf(number, sizeof number, "%X", nextTempNumber++ & 0xFFFF);
        name = folder + std::string(prefix).substr(0, 3) + number + ".tmp";
    } while (Exists(name));
    // The length is checked only once a free name is found, and the counter has advanced by then.
    if (name.size() > MAX_PATH_CHARS) return;
    // The file is created with an empty host file, so the name is taken before it is handed out.
    HostFile(MakeFile(Resolve(name)));
    std::strcpy(out, name.c_str());
}

uint32_t TModelSystem::GetFileAttributesA(const char* path) {
    const TNode* node = Find(path ? path : "");
    return node ? node->attributes : INVALID_ATTRIBUTES;
}

bool TModelSystem::CreateDirectoryA(const char* path) {
    const TResolved where = Resolve(path);
    // The failure check comes before every other condition, so it applies even when the folder
    // already exists.
    if (Failing(TCall::CREATE_FOLDER, path)) return false;
    if (where.key.empty() || refusedFolders.count(where.key)) return Refuse(ERR_ACCESS_DENIED);
    if (nodes.count(where.key)) return Refuse(ERR_ALREADY_EXISTS);
    if (!ParentIsFolder(where)) return Refuse(3);  // ERROR_PATH_NOT_FOUND
    AddNode(where.key, where.path, ATTRIBUTE_DIRECTORY);
    // The path is recorded as given, not resolved.
    madeFolders.push_back(path);
    return true;
}

TSystem::THandle TModelSystem::CreateHeldFolder(const char* path, bool privateAccess, TFileId* id) {
    // CreateDirectoryA appends to madeFolders; cutting the list back to its old size removes that
    // entry, so the path ends up in just one of the two lists.
    const size_t made = madeFolders.size();
    if (!CreateDirectoryA(path)) return NO_HANDLE;
    madeFolders.resize(made);
    (privateAccess ? privateFolders : madeFolders).push_back(path);
    const TNode& node = nodes.at(Resolve(path).key);
    *id = IdOf(node);
    const THandle handle = nextHandle++;
    held[handle] = node.id;
    if (onCreated) onCreated(node.path);
    return handle;
}

bool TModelSystem::IdentifyPath(const char* path, TFileId* id) {
    // After Linger(p, 2) and a deletion, the next two calls are refused and the second of them
    // erases the node, so a third call reports ERR_FILE_NOT_FOUND.
    const TNode* node = Find(path);
    if (!node) return Refuse(ERR_FILE_NOT_FOUND);
    const auto pending = lingering.find(Resolve(path).key);
    // A lingering entry matters only once a deletion has marked the node pending.
    if (pending != lingering.end() && pending->second > 0 && node->pending) {
        if (--pending->second == 0) {
            nodes.erase(pending->first);
            lingering.erase(pending);
        }
        return Refuse(ERR_ACCESS_DENIED);  // deleted, still there
    }
    *id = IdOf(*node);
    return true;
}

FILE* TModelSystem::CreateFileIn(THandle folder, const char* name, TFileId* id) {
    const std::string key = KeyIn(folder, name);
    if (key.empty()) return nullptr;
    // The landing path joins the folder's path as created with name as given, so it keeps name's
    // case, while key is upper-case.
    const TResolved where = Resolve(nodes.at(HeldKey(folder)).path + "\\" + name);
    // Creation is exclusive: any node already under the name, file or folder, refuses it.
    if (nodes.count(key)) {
        RecordLanding(where, false);
        return Refuse(ERR_ALREADY_EXISTS), nullptr;
    }
    if (Failing(TCall::OPEN_WRITE, where.path)) {
        RecordLanding(where, false);
        return nullptr;
    }
    TNode& node = MakeFile(where);
    const std::string hostPath = HostFile(node);
    *id = IdOf(node);
    ArmDiskSpace(hostPath);
    // "wb+" creates or truncates the file and opens it for both reading and writing.
    FILE* stream = std::fopen(hostPath.c_str(), "wb+");
    RecordLanding(where, stream != nullptr);
    if (onCreated) onCreated(where.path);
    return stream;
}

FILE* TModelSystem::ReopenFileIn(THandle folder, const char* name, const TFileId& id) {
    const std::string key = KeyIn(folder, name);
    if (key.empty()) return nullptr;
    const auto found = nodes.find(key);
    if (found == nodes.end()) return Refuse(ERR_FILE_NOT_FOUND), nullptr;
    const TResolved where = Resolve(found->second.path);
    // The file must still be the one identified earlier: a file put in its place (ReplaceFile
    // gives a new id) or a link is refused.
    if (IdOf(found->second) != id || (found->second.attributes & ATTRIBUTE_REPARSE_POINT)) {
        RecordLanding(where, false);
        return Refuse(ERR_FILE_INVALID), nullptr;
    }
    if (Failing(TCall::OPEN_WRITE, where.path)) {
        RecordLanding(where, false);
        return nullptr;
    }
    const std::string hostPath = HostFile(found->second);
    ArmDiskSpace(hostPath);
    FILE* stream = std::fopen(hostPath.c_str(), "wb+");
    RecordLanding(where, stream != nullptr);
    return stream;
}

bool TModelSystem::DeleteFileIn(THandle folder, const char* name, const TFileId& id) {
    const std::string key = KeyIn(folder, name);
    if (key.empty()) return false;
    const auto found = nodes.find(key);
    if (found == nodes.end()) return Refuse(ERR_FILE_NOT_FOUND);
    // Failures are looked up by the file's path as created.
    if (Failing(TCall::DELETE, found->second.path)) return false;
    // A file already deleted but still lingering cannot be deleted again.
    if (IdOf(found->second) != id || found->second.pending) return Refuse(ERR_FILE_INVALID);
    const std::string path = found->second.path;
    // Bytes and time are taken before the host file is removed.
    removedFiles[path] = {Bytes(path), ModTime(path)};
    removed.push_back(path);
    // With Linger set the node stays, marked pending, and IdentifyPath erases it later; its host
    // file stays too.
    if (lingering.count(key)) {
        found->second.pending = true;
        return true;
    }
    if (!found->second.hostPath.empty()) std::remove(found->second.hostPath.c_str());
    nodes.erase(found);
    return true;
}

bool TModelSystem::RemoveHeldFolder(THandle folder, const char* path) {
    // The handle is released first, so it is gone even when the removal below fails.
    held.erase(folder);
    const TResolved where = Resolve(path);
    if (Failing(TCall::REMOVE_FOLDER, path)) return false;
    if (!IsFolder(path) || where.parent.empty()) return Refuse(ERR_FILE_NOT_FOUND);
    for (const auto& entry : nodes) {
        // Any key that starts with this key and a backslash lies below it, so any descendant makes
        // the folder non-empty.
        if (entry.first.compare(0, where.key.size() + 1, where.key + "\\") == 0)
            return Refuse(ERR_DIR_NOT_EMPTY);
    }
    removed.push_back(nodes.at(where.key).path + "\\");
    nodes.erase(where.key);
    return true;
}

unsigned TModelSystem::GetCurrentFolder(char* buffer, unsigned size) {
    // Returns 0 and writes nothing when the folder and its terminator do not fit.
    if (currentFolder.size() >= size) return 0;
    std::strcpy(buffer, currentFolder.c_str());
    return static_cast<unsigned>(currentFolder.size());
}

std::vector<std::string> TModelSystem::HeldFolders() const {
    std::vector<std::string> paths;
    for (const auto& handle : held) {
        // Handles whose folder no longer exists are skipped.
        const std::string key = HeldKey(handle.first);
        if (!key.empty()) paths.push_back(nodes.at(key).path);
    }
    return paths;
}

bool TModelSystem::Rename(const std::string& from, const std::string& to) {
    const TResolved source = Resolve(from);
    const TResolved target = Resolve(to);
    const auto found = nodes.find(source.key);
    // With the source missing or the target taken, nothing changes.
    if (found == nodes.end() || nodes.count(target.key)) return false;
    for (const auto& handle : held) {
        // Only the exact id is checked, so a held folder cannot move but a folder above it can.
        if (handle.second == found->second.id) return false;
    }
    std::map<std::string, TNode> moved;
    // The node and everything below it are collected first and put back after the loop, so the
    // walk never meets the new keys; ids stay as they were.
    for (auto entry = nodes.begin(); entry != nodes.end();) {
        const std::string& key = entry->first;
        if (key == source.key || key.compare(0, source.key.size() + 1, source.key + "\\") == 0) {
            TNode node = entry->second;
            // The part after the source prefix keeps its case as created: moving "C:\Old" to
            // "C:\New" turns "C:\Old\Sub\f" into "C:\New\Sub\f".
            node.path = target.path + node.path.substr(source.path.size());
            moved[target.key + key.substr(source.key.size())] = node;
            entry = nodes.erase(entry);
        } else {
            ++entry;
        }
    }
    for (auto& entry : moved) nodes[entry.first] = entry.second;
    return true;
}

void TModelSystem::ReplaceFile(const std::string& path, const std::string& bytes) {
    const TResolved where = Resolve(path);
    // Erasing first makes AddFile create a new node with a new id, so checks that compare IdOf see
    // a different file.
    nodes.erase(where.key);
    AddFile(path, bytes);
}

void TModelSystem::Linger(const std::string& path, unsigned count) {
    lingering[Resolve(path).key] = count;
}

void TModelSystem::AddLink(const std::string& path, bool folder) {
    AddFile(path, "", ATTRIBUTE_REPARSE_POINT | (folder ? ATTRIBUTE_DIRECTORY : 0));
}

bool TModelSystem::RemoveDirectoryA(const char* path) {
    const TResolved where = Resolve(path);
    if (Failing(TCall::REMOVE_FOLDER, path)) return false;
    if (!IsFolder(path) || where.parent.empty()) return Refuse(ERR_FILE_NOT_FOUND);
    // A link goes by itself; what the model shows below it lies elsewhere.
    const bool link = nodes.at(where.key).attributes & ATTRIBUTE_REPARSE_POINT;
    // Below a folder link the nodes are erased along with it; below a plain folder the first one
    // found refuses the removal.
    for (auto entry = nodes.begin(); entry != nodes.end();) {
        const bool below = entry->first.compare(0, where.key.size() + 1, where.key + "\\") == 0;
        if (below && !link) return Refuse(ERR_DIR_NOT_EMPTY);
        // erase returns the next entry, which keeps the walk valid.
        entry = below ? nodes.erase(entry) : std::next(entry);
    }
    nodes.erase(where.key);
    removed.push_back(where.path + "\\");
    return true;
}

bool TModelSystem::DeleteFileA(const char* path) {
    const TResolved where = Resolve(path);
    // The failure check comes first, so even a missing file can be made to fail with the chosen
    // error.
    if (Failing(TCall::DELETE, path)) return false;
    const auto found = nodes.find(where.key);
    if (where.key.empty() || where.folderOnly || found == nodes.end()) {
        return Refuse(ERR_FILE_NOT_FOUND);
    }
    if (found->second.attributes & (ATTRIBUTE_DIRECTORY | ATTRIBUTE_READONLY)) {
        return Refuse(ERR_ACCESS_DENIED);
    }
    // Recorded under the path as created, before the host file is removed.
    removedFiles[found->second.path] = {Bytes(found->second.path), ModTime(found->second.path)};
    if (!found->second.hostPath.empty()) std::remove(found->second.hostPath.c_str());
    nodes.erase(found);
    removed.push_back(where.path);
    return true;
}

void TModelSystem::CreateEmptyFile(const char* path) {
    // OpenStream creates or empties the file and records the landing; a refused open is ignored
    // here.
    if (FILE* file = OpenStream(path, "wb")) std::fclose(file);
}

void TModelSystem::MessageBoxA(const char* text, const char* caption) {
    // onBox runs before the box is recorded, so it does not see this box in messages.
    if (onBox) onBox();
    messages.push_back({text, caption, 0, boxOwner});
    events.push_back("message");
}

void TModelSystem::ErrorBox(const char* text, const char* caption, uint32_t error,
                            uint16_t languageId) {
    if (onBox) onBox();
    messages.push_back({text, caption, error, boxOwner, languageId});
    events.push_back("message");
}

// The program must exist as a file, as the system's loader needs it.
bool TModelSystem::CreateProcessA(const char* program, const char* commandLine) {
    // Only a failure set up for the program, a missing program or a folder refuses; nothing runs,
    // and the command line is recorded.
    if (Failing(TCall::START, program)) return false;
    const TNode* node = Find(program);
    if (!node || (node->attributes & ATTRIBUTE_DIRECTORY)) return Refuse(ERR_FILE_NOT_FOUND);
    commandLines.push_back(commandLine);
    events.push_back("exec");
    return true;
}

bool TModelSystem::ShellExecuteRunas(const char* program, const char* parameters) {
    if (Failing(TCall::RUNAS, program)) return false;
    // Unlike CreateProcessA, the program does not have to exist.
    runas.push_back(std::string(program) + " " + parameters);
    events.push_back("runas");
    return true;
}
