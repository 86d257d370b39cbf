#include "ROzozi/KEnumerateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ROzozi/KFile.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"

namespace rozozi::file::detail {

namespace {

KLogger& WalkLog() {
    static KLogger log(klsSystem, 0, "FILES", "rozozi");
    return log;
}

bool IsDotEntry(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

const char* KindName(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a device";
}

}  // namespace

KFolderListing::KFolderListing(int folder, const kstring& path) {
    const int own = dup(folder);
    DIR* listing = own >= 0 ? fdopendir(own) : nullptr;
    if (!listing) {
        const int error = errno;
        if (own >= 0)
            close(own);
        WalkLog().Warning("Could not read folder %s (%s)", path.c_str(), strerror(error));
        return;
    }
    rewinddir(listing);
    handle = listing;
}

KFolderListing::~KFolderListing() {
    if (handle)
        closedir(static_cast<DIR*>(handle));
}

bool KFolderListing::Next(kstring& name) {
    while (handle) {
        const dirent* entry = readdir(static_cast<DIR*>(handle));
        if (!entry)
            return false;
        if (!IsDotEntry(entry->d_name)) {
            name = entry->d_name;
            return true;
        }
    }
    return false;
}

bool ReadEntry(int folder, const kstring& path, const kstring& name, struct stat& info) {
    if (!StatAt(folder, name.c_str(), info))
        return false;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return true;
    WalkLog().Warning("Skipped %s: %s, neither a regular file nor a folder", path.c_str(),
                      KindName(info.st_mode));
    return false;
}

KFd OpenSubfolder(int folder, const kstring& name, const kstring& path, const struct stat& info) {
    KFd inside = OpenFolderAt(folder, name.c_str());
    if (!inside.IsOpen()) {
        if (errno != ENOENT)
            WalkLog().Warning("Could not read folder %s (%s)", path.c_str(), strerror(errno));
        return inside;
    }
    struct stat now;
    if (fstat(inside.Get(), &now) != 0 || !SameFile(now, info)) {
        WalkLog().Warning("Skipped %s: replaced while walked", path.c_str());
        return KFd();
    }
    return inside;
}

bool PassesFilter(const kstring& name, const kstring& extension) {
    return extension.empty() || KHostSystem::ExtensionCompare(name.c_str(), extension.c_str());
}

bool KWalkChain::Contains(const struct stat& info) const {
    for (const Identity& folder : chain) {
        if (folder.device == info.st_dev && folder.inode == info.st_ino)
            return true;
    }
    return false;
}

KFd OpenRoot(const kstring& folder, kstring& path, KWalkChain& chain) {
    // The walked folder is a configured place and may itself be a link.
    path = FullPath(folder);
    KFd root(path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (!root.IsOpen()) {
        WalkLog().Warning("Could not read folder %s (%s)", folder.c_str(), strerror(errno));
    } else if (fstat(root.Get(), &info) == 0) {
        chain.Push(info);
    }
    return root;
}

void ReportLoop(const kstring& path) {
    WalkLog().Warning("Folder %s leads back into the walked tree, not walked again", path.c_str());
}

}  // namespace rozozi::file::detail
