#pragma once
// The backup of the configuration files at the load of the library: every
// file of one extension in a folder of the work directory is copied into a
// dated folder under old/ of the log folder and into a current copy in the
// log folder. Every failure is a warning; the load goes on.

#include <sys/types.h>

#include <cstdio>

#include "ROzozi/KFolderAt.h"
#include "ROzozi/kstring.h"

class KMonitor;

class KConfigBackup {
public:
    explicit KConfigBackup(KMonitor& monitor) : monitor(monitor) {}
    void Copy(const char* extension, const char* folder);

private:
    // The two folders the copies go to, open, with their paths for messages.
    struct Folders {
        rozozi::file::KFd backup;
        rozozi::kstring backupPath;
        rozozi::file::KFd current;
        rozozi::kstring currentPath;
    };
    void CopyFile(const char* source, const Folders& to, const char* name);
    void CopyTo(FILE* in, int folder, const rozozi::kstring& path, const char* name, mode_t mode,
                const char* failure);

    KMonitor& monitor;
};
