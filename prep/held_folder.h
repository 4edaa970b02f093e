// A folder this run made and holds open until it is gone, and the files this run made in it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/system.h"
#include "prep/tstring.h"

// Holds a folder from the moment it is created: no other program can rename
// or remove it meanwhile, and every file this run puts in it is made through
// that hold, by name relative to the folder itself, so that no rename or link
// of anything on its path can steer it elsewhere. Each file is remembered by
// what it is (its identity as the system gave it at its creation), and only
// such a file is ever written again or deleted; anything else that turns up
// in the folder is left alone, and so then is the folder.
class THeldFolder {
public:
    THeldFolder() = default;
    ~THeldFolder();
    THeldFolder(const THeldFolder&) = delete;
    THeldFolder& operator=(const THeldFolder&) = delete;

    // Creates the folder path (no backslash at its end) and holds it. 0, or
    // why not (ERR_ALREADY_EXISTS when the name is taken, a link included).
    // A folder already held is let go first.
    uint32_t Create(const char* path, bool privateAccess);
    bool Held() const { return handle != TSystem::NO_HANDLE; }

    // A "wb+" stream on the file name in the folder: a new file of this
    // run's, or this run's own file of that name, emptied. Null, with the
    // reason for FailureCode, when the name is taken by anything this run did
    // not make (a link among them) or the file cannot be made.
    FILE* MakeFile(const char* name);

    // 0 when path (the folder's, with or without its backslash) still leads
    // to the held folder and, unless name is null, path + name to this run's
    // own file of that name; else why not (ERR_FILE_INVALID when it leads
    // elsewhere).
    uint32_t Check(const char* path, const char* name) const;

    // Deletes this run's own file name, waiting out a program that holds it
    // for a moment. True when it is gone (also when it had gone already).
    bool DeleteOwn(const char* name);
    // The same for every file this run made here; true when all of them went.
    bool DeleteAllOwn();

    // Lets the folder go and removes it by its path (with its backslash),
    // checked right before that it still leads to the folder; a folder that
    // is not empty stays. With waitForDeleted, first waits while a file this
    // run deleted is still found there (another program held it with shared
    // deletion: it leaves when that program lets go) and no other file of
    // this run's is. True when the folder is gone.
    bool Remove(const char* path, bool waitForDeleted);
    // Lets the folder go, as it is.
    void Release();

private:
    struct TOwnFile;

    // True while a file this run deleted can still be found in the folder
    // (path), and no other file of this run's is.
    bool DeletedFilesLinger(const char* path) const;
    // Deletes this run's file own (see DeleteOwn).
    bool Delete(TOwnFile& own);
    // This run's file of that name (letters of the ASCII range in either case), or null.
    TOwnFile* FindOwn(const char* name) const;
    void Forget();

    TSystem::THandle handle = TSystem::NO_HANDLE;
    TSystem::TFileId id = {0, 0};
    TOwnFile* files = nullptr;  // newest first
};

// The extraction folder of this run, from CreateExtractFolder on.
extern THeldFolder extractFolder;
// "c:\temp\" when this run made it (the second road to a temporary name); it
// goes when the extraction folder goes, if it is empty.
extern THeldFolder madeTempFolder;
