#include "ROzozi/KEnumerateFiles.h"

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

}  // namespace

KFolderListing::KFolderListing(const kstring& folder) {
    int result = 0;
    handle = KHostSystem::FindFirst(folder.c_str(), "*", entry, &result);
    pending = result == 0;
    if (!handle)
        WalkLog().Warning("Could not read folder %s (%s)", folder.c_str(), strerror(errno));
}

KFolderListing::~KFolderListing() {
    KHostSystem::FindClose(handle);
}

bool KFolderListing::Next(kstring& name) {
    while (pending) {
        name = entry;
        pending = KHostSystem::FindNext(handle, "*", entry) == 0;
        if (!IsDotEntry(name.c_str()))
            return true;
    }
    return false;
}

bool ResolveEntry(const kstring& folder, const kstring& name, kstring& path, struct stat& info) {
    path = FullPath(folder + "/" + name);
    return !path.empty() && stat(path.c_str(), &info) == 0;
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

void RememberFolder(KWalkChain& chain, const kstring& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        chain.Push(info);
}

void ReportLoop(const kstring& path) {
    WalkLog().Warning("Folder %s leads back into the walked tree, not walked again", path.c_str());
}

}  // namespace rozozi::file::detail
