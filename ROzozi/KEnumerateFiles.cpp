#include "ROzozi/KEnumerateFiles.h"

#include <dirent.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    handle = opendir(folder.c_str());
    if (!handle)
        WalkLog().Warning("Could not read folder %s (%s)", folder.c_str(), strerror(errno));
}

KFolderListing::~KFolderListing() {
    if (handle)
        closedir(static_cast<DIR*>(handle));
}

bool KFolderListing::Next(kstring& name) {
    while (const dirent* entry = readdir(static_cast<DIR*>(handle))) {
        if (IsDotEntry(entry->d_name))
            continue;
        name = entry->d_name;
        return true;
    }
    return false;
}

bool ResolveEntry(const kstring& folder, const kstring& name, kstring& path, struct stat& info) {
    kstring joined = folder + "/" + name;
    char* resolved = realpath(joined.c_str(), nullptr);
    if (!resolved)
        return false;
    path = resolved;
    free(resolved);
    return stat(path.c_str(), &info) == 0;
}

bool PassesFilter(const kstring& name, const kstring& extension) {
    if (extension.empty() || extension == "*")
        return true;
    if (IsDotEntry(name.c_str()))
        return false;
    size_t dot = name.rfind('.');
    if (dot == kstring::npos)
        return false;
    return strcasecmp(name.c_str() + dot + 1, extension.c_str()) == 0;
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
