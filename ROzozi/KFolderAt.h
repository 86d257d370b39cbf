#pragma once
// File operations inside folders that other users may write (the log
// folder): every step goes through the descriptor of the folder that holds
// the entry and never follows a symbolic link, so a link planted between a
// check and an action cannot turn a privileged service against another file.

#include <sys/stat.h>

#include <cstdio>

#include "ROzozi/kstring.h"

namespace rozozi::file {

// A file descriptor, closed when released.
class KFd {
public:
    KFd() = default;
    explicit KFd(int fd) : fd(fd) {}
    ~KFd();
    KFd(KFd&& other) noexcept : fd(other.Release()) {}
    KFd& operator=(KFd&& other) noexcept;
    KFd(const KFd&) = delete;
    KFd& operator=(const KFd&) = delete;

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    int Release();

private:
    int fd = -1;
};

// The folder name inside the given folder, opened for listing only when it
// is a folder itself and not a link to one.
KFd OpenFolderAt(int folder, const char* name);

// The folder holding path, reached from root (which may itself be a link,
// as a configured place may be) one component at a time without following
// a link; name receives the last component. Closed when path does not lie
// below root.
KFd OpenParentBelow(const kstring& root, const kstring& path, kstring& name);

// The entry's status without following a link; false when there is none.
bool StatAt(int folder, const char* name, struct stat& info);

// Whether both are the same file (device and inode).
bool SameFile(const struct stat& a, const struct stat& b);

// A free name in the folder: the name itself, or numbered as
// UniquifyFilename numbers it; a dangling link takes its name too.
kstring FreeNameAt(int folder, const kstring& name);

// Creates a new file in the folder for reading and writing, never through a link nor
// over an existing entry, with exactly the given permission bits.
KFd CreateNewAt(int folder, const char* name, mode_t mode);

// The folder name inside folder, made with the given mode when missing;
// closed when it cannot be made or is not a folder (a link is not one).
KFd MakeFolderAt(int folder, const char* name, mode_t mode);
// The same with the mode of the folder that holds it (old/ of the log folder).
KFd MakeFolderAsParent(int folder, const char* name);

// Gives the open file the owner and group of original when running as root,
// so that a copy made by a root service is no one else's than the original.
void KeepOwner(int file, const struct stat& original);

// Removes the folder name inside folder with everything below it; links
// below are removed, never followed. False when something stayed.
bool RemoveTreeAt(int folder, const char* name);

// Opens a fixed name of a shared folder for a service: never through a
// link (O_NOFOLLOW), never a FIFO or device, never a file of another user
// nor one with other names (a hard link to a file elsewhere).
// flags are open(2)'s (O_CLOEXEC is added); mode applies to a new file.
// On refusal returns -1 with errno set and the reason in refusal (empty
// when open(2) itself failed).
int OpenOwnFile(const kstring& path, int flags, mode_t mode, kstring& refusal);
// The same for the entry name of an open folder.
int OpenOwnFileAt(int folder, const kstring& name, int flags, mode_t mode, kstring& refusal);

// The same as a stdio stream in the given fdopen(3) mode.
FILE* OpenOwnStream(const kstring& path, int flags, mode_t mode, const char* streamMode,
                    kstring& refusal);

}  // namespace rozozi::file
