// A folder this run made and holds open until it is gone, and the files this run made in it.
#include "prep/held_folder.h"

#include "container/entry_name.h"
#include "prep/retry.h"

THeldFolder extractFolder;
THeldFolder madeTempFolder;

struct THeldFolder::TOwnFile {
    TString name;
    TSystem::TFileId id;
    bool deleted;
    TOwnFile* next;
};

namespace {

// Names as the file system compares them here: letters of the ASCII range in either case.
bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = AsciiUpper(*a);
        const char y = AsciiUpper(*b);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

}  // namespace

THeldFolder::~THeldFolder() { Release(); }

uint32_t THeldFolder::Create(const char* path, bool privateAccess) {
    Release();
    handle = Sys().CreateHeldFolder(path, privateAccess, &id);
    if (Held()) return 0;
    const uint32_t error = FailureCode();
    Release();
    return error;
}

THeldFolder::TOwnFile* THeldFolder::FindOwn(const char* name) const {
    for (TOwnFile* file = files; file; file = file->next) {
        if (SameName(file->name.c_str(), name)) return file;
    }
    return nullptr;
}

FILE* THeldFolder::MakeFile(const char* name) {
    if (!Held()) return nullptr;
    TSystem::TFileId made;
    FILE* stream = Sys().CreateFileIn(handle, name, &made);
    if (stream) {
        files = new TOwnFile{TString(name), made, false, files};
        return stream;
    }
    // A second entry of a name this run wrote replaces that file; any other
    // name that is taken stays as it is and fails.
    TOwnFile* own = FindOwn(name);
    if (!own || own->deleted) return nullptr;
    if (Sys().LastError() != TSystem::ERR_ALREADY_EXISTS) return nullptr;
    return Sys().ReopenFileIn(handle, name, own->id);
}

uint32_t THeldFolder::Check(const char* path, const char* name) const {
    TSystem::TFileId found;
    if (id.index == 0 && id.volume == 0) return TSystem::ERR_FILE_INVALID;  // none made
    if (!Sys().IdentifyPath(path, &found)) return FailureCode();
    if (found != id) return TSystem::ERR_FILE_INVALID;
    if (!name) return 0;
    const TOwnFile* own = FindOwn(name);
    const TString filePath = TString(path) + name;
    if (!Sys().IdentifyPath(filePath.c_str(), &found)) return FailureCode();
    return own && !own->deleted && found == own->id ? 0 : TSystem::ERR_FILE_INVALID;
}

bool THeldFolder::DeleteOwn(const char* name) {
    TOwnFile* own = FindOwn(name);
    return own && Delete(*own);
}

bool THeldFolder::Delete(TOwnFile& own) {
    if (!Held()) return false;
    if (own.deleted) return true;
    TRetry retry;
    while (!Sys().DeleteFileIn(handle, own.name.c_str(), own.id)) {
        const uint32_t error = Sys().LastError();
        if (error == TSystem::ERR_FILE_NOT_FOUND) break;  // gone already (the installer's work)
        if (!retry.Again(error)) return false;
    }
    own.deleted = true;
    return true;
}

bool THeldFolder::DeleteAllOwn() {
    bool all = true;
    for (TOwnFile* file = files; file; file = file->next) {
        if (!Delete(*file)) all = false;
    }
    return all;
}

bool THeldFolder::DeletedFilesLinger(const char* path) const {
    bool lingering = false;
    for (const TOwnFile* file = files; file; file = file->next) {
        TSystem::TFileId found;
        const TString filePath = TString(path) + file->name;
        const bool there = Sys().IdentifyPath(filePath.c_str(), &found) ||
                           Sys().LastError() != TSystem::ERR_FILE_NOT_FOUND;
        if (there && !file->deleted) return false;  // the folder will not go anyway
        if (there) lingering = true;
    }
    return lingering;
}

bool THeldFolder::Remove(const char* path, bool waitForDeleted) {
    if (!Held()) return false;
    TRetry retry;
    while (waitForDeleted && DeletedFilesLinger(path) && retry.Wait()) {
    }
    // The folder goes by its path, checked right before each try; the hold goes with the first.
    for (;;) {
        if (Check(path, nullptr) != 0) break;
        if (Sys().RemoveHeldFolder(handle, path)) {
            handle = TSystem::NO_HANDLE;
            Release();
            return true;
        }
        handle = TSystem::NO_HANDLE;
        if (!retry.Again(Sys().LastError())) break;
    }
    Release();
    return false;
}

void THeldFolder::Release() {
    if (Held()) Sys().ReleaseHandle(handle);
    handle = TSystem::NO_HANDLE;
    id = TSystem::TFileId{0, 0};
    Forget();
}

void THeldFolder::Forget() {
    while (files) {
        TOwnFile* next = files->next;
        delete files;
        files = next;
    }
}
