/*
 * Each operation works relative to an open folder descriptor held in a KFd, which closes it when
 * it goes out of scope. A path is walked by opening each folder from the descriptor of the one
 * before, and the final entry is then statted, created or removed through that last descriptor.
 * Files opened by name are checked after opening, on the descriptor itself, so the file examined
 * is the file used. Failures come back as a closed KFd, false, -1 or a null stream.
 */
#include "ROzozi/KFolderAt.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ROzozi/KFile.h"

namespace rozozi::file {

KFd::~KFd() {
    if (fd >= 0)
        close(fd);
}

KFd& KFd::operator=(KFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = other.Release();
    }
    return *this;
}

// The caller must close the returned descriptor; the -1 left behind keeps the destructor from
// closing it too.
int KFd::Release() {
    const int released = fd;
    fd = -1;
    return released;
}

KFd OpenFolderAt(int folder, const char* name) {
    return KFd(openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

// Where the part of path below folder starts; npos when path is not below it.
size_t Below(kstring folder, const kstring& path) {
    // For folder "/var/log/" and path "/var/log/a/b.log" the trimmed folder has 8 characters, so
    // the result is 9, where "a/b.log" starts. "/var/logs/x" fails because the character at 8 is
    // 's', not '/'.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const size_t at = folder == "/" ? 1 : folder.size() + 1;
    if (folder.empty() || path.size() <= at || path.compare(0, folder.size(), folder) != 0 ||
        path[at - 1] != '/')
        return kstring::npos;
    return at;
}

}  // namespace

KFd OpenParentBelow(const kstring& root, const kstring& path, kstring& name) {
    // path may name root as given or resolved.
    size_t at = Below(root, path);
    if (at == kstring::npos)
        at = Below(FullPath(root), path);
    if (at == kstring::npos)
        return KFd();
    // Only root itself may be reached through a link, so this open lacks O_NOFOLLOW.
    KFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (;;) {
        if (!folder.IsOpen())
            return folder;
        const size_t slash = path.find('/', at);
        if (slash == kstring::npos) {
            name = path.substr(at);
            return folder;
        }
        const kstring part = path.substr(at, slash - at);
        // The child is opened before the assignment closes its parent. A failed open leaves folder
        // closed, which ends the loop at its next turn.
        folder = OpenFolderAt(folder.Get(), part.c_str());
        at = slash + 1;
    }
}

bool StatAt(int folder, const char* name, struct stat& info) {
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Inode numbers are unique only within one device, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

kstring FreeNameAt(int folder, const kstring& name) {
    // The answer holds only for the moment of the check, so the later create or rename must itself
    // refuse an existing entry.
    return UniquifyFilename(name, [folder](const kstring& candidate) {
        struct stat info;
        return StatAt(folder, candidate.c_str(), info);
    });
}

KFd CreateNewAt(int folder, const char* name, mode_t mode) {
    KFd file(openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // The umask may only have narrowed the bits; set them exactly.
    if (file.IsOpen() && fchmod(file.Get(), mode) != 0)
        return KFd();
    return file;
}

void KeepOwner(int file, const struct stat& original) {
    // Only root may give files away; a failure is ignored and the file keeps its owner.
    if (geteuid() == 0)
        (void)fchown(file, original.st_uid, original.st_gid);
}

bool RemoveTreeAt(int folder, const char* name) {
    KFd inside = OpenFolderAt(folder, name);
    if (!inside.IsOpen())
        return false;
    // Names are collected first, so that no entry is removed while the folder is still being read.
    // The listing gets a duplicate descriptor because closedir closes its own, while inside is
    // needed for the removals.
    std::vector<kstring> names;
    if (DIR* listing = fdopendir(dup(inside.Get()))) {
        while (const dirent* entry = readdir(listing)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(listing);
    }
    for (const kstring& child : names) {
        struct stat info;
        if (!StatAt(inside.Get(), child.c_str(), info))
            continue;
        if (S_ISDIR(info.st_mode))
            RemoveTreeAt(inside.Get(), child.c_str());
        else
            unlinkat(inside.Get(), child.c_str(), 0);
    }
    // Results of the removals above need no tracking: if anything stayed, the folder is not empty
    // and this call fails.
    return unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

// The folder starts as 0700, so other users cannot enter before its final mode is set.
KFd MakeFolderAt(int folder, const char* name, mode_t mode) {
    // A new folder gets exactly the mode asked, whatever the umask; one that
    // exists keeps its own.
    const bool made = mkdirat(folder, name, 0700) == 0;
    KFd opened = OpenFolderAt(folder, name);
    // Through the descriptor: a link put in its place meanwhile is not opened.
    if (made && opened.IsOpen())
        (void)fchmod(opened.Get(), mode);
    return opened;
}

KFd MakeFolderAsParent(int folder, const char* name) {
    struct stat parent;
    if (fstat(folder, &parent) != 0)
        return KFd();
    // The mask drops the file type but keeps the setgid and sticky bits: 042750 becomes 02750.
    return MakeFolderAt(folder, name, parent.st_mode & 07777);
}

int OpenOwnFile(const kstring& path, int flags, mode_t mode, kstring& refusal) {
    return OpenOwnFileAt(AT_FDCWD, path, flags, mode, refusal);
}

int OpenOwnFileAt(int folder, const kstring& name, int flags, mode_t mode, kstring& refusal) {
    refusal.clear();
    // Truncation waits for the checks: a file that is refused stays as it is.
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no peer; opening one for writing
    // only then fails with ENXIO.
    const int fd = openat(folder, name.c_str(),
                          (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ELOOP)
            refusal = "a symbolic link";
        else if (errno == ENXIO)
            refusal = "not a regular file";
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        refusal = "not a regular file";
    else if (info.st_uid != geteuid())
        refusal = fstring("owned by user %u", unsigned(info.st_uid));
    else if (info.st_nlink > 1)
        refusal = "a file with other names (hard links)";
    // The non-blocking flag served only the open and is removed before the caller gets the
    // descriptor.
    if (refusal.empty() && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 &&
        (!truncate || ftruncate(fd, 0) == 0))
        return fd;
    // The error is saved because close may change errno; a refusal reports EPERM, a failed call
    // its own error.
    const int error = refusal.empty() ? errno : EPERM;
    close(fd);
    errno = error;
    return -1;
}

FILE* OpenOwnStream(const kstring& path, int flags, mode_t mode, const char* streamMode,
                    kstring& refusal) {
    const int fd = OpenOwnFile(path, flags, mode, refusal);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    FILE* stream = fdopen(fd, streamMode);
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

}  // namespace rozozi::file
