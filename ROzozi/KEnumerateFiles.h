#pragma once
// Walks a folder and hands every entry, with its resolved absolute path and
// its status, to an action. Folders are handed over before their contents.

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"

namespace rozozi::file {

namespace detail {

// One open folder listing; closed when released, also on the error path.
class KFolderListing {
public:
    explicit KFolderListing(const kstring& folder);
    ~KFolderListing();
    KFolderListing(const KFolderListing&) = delete;
    KFolderListing& operator=(const KFolderListing&) = delete;

    bool IsOpen() const { return handle != nullptr; }
    // The next entry name other than "." and ".."; false at the end.
    bool Next(kstring& name);

private:
    void* handle = nullptr;
    bool pending = false;
    char entry[512];
};

// The resolved absolute path of folder/name and its status; false when the
// entry cannot be resolved or its status cannot be read.
bool ResolveEntry(const kstring& folder, const kstring& name, kstring& path, struct stat& info);

// Whether a non-folder entry passes the extension filter (empty: all).
bool PassesFilter(const kstring& name, const kstring& extension);

// The folders of the current descent, so that a symbolic link back up the
// tree is not walked again and again.
class KWalkChain {
public:
    bool Contains(const struct stat& info) const;
    void Push(const struct stat& info) { chain.push_back({info.st_dev, info.st_ino}); }
    void Pop() { chain.pop_back(); }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
    };
    std::vector<Identity> chain;
};

// Marks the walked folder itself as part of the descent.
void RememberFolder(KWalkChain& chain, const kstring& folder);
void ReportLoop(const kstring& path);

template <typename Action>
uint32_t Walk(const kstring& folder, const kstring& extension, Action& action, bool recursive,
              KWalkChain& chain);

template <typename Action>
uint32_t WalkEntry(const kstring& path, const kstring& name, const struct stat& info,
                   const kstring& extension, Action& action, bool recursive, KWalkChain& chain) {
    if (!S_ISDIR(info.st_mode)) {
        if (!PassesFilter(name, extension))
            return 0;
        action(path, info);
        return 1;
    }
    action(path, info);
    if (!recursive)
        return 1;
    if (chain.Contains(info)) {
        ReportLoop(path);
        return 1;
    }
    chain.Push(info);
    uint32_t count = 1 + Walk(path, extension, action, recursive, chain);
    chain.Pop();
    return count;
}

template <typename Action>
uint32_t Walk(const kstring& folder, const kstring& extension, Action& action, bool recursive,
              KWalkChain& chain) {
    KFolderListing listing(folder);
    if (!listing.IsOpen())
        return 0;
    uint32_t count = 0;
    try {
        kstring name, path;
        struct stat info;
        while (listing.Next(name)) {
            if (!ResolveEntry(folder, name, path, info))
                continue;
            count += WalkEntry(path, name, info, extension, action, recursive, chain);
        }
    } catch (const std::exception& e) {
        throw KBaseException("Error opening file %s (%s)", folder.c_str(), e.what());
    }
    return count;
}

}  // namespace detail

// Hands every entry of the folder (recursively when asked) to
// action(kstring path, const struct stat& info) and returns how many it
// handed over. A folder that cannot be read yields 0 and is logged; an
// error raised by the action stops the walk with
// "Error opening file <folder> (<cause>)".
template <typename Action>
uint32_t EnumerateFiles(const kstring& folder, const kstring& extension, Action& action,
                        bool recursive) {
    detail::KWalkChain chain;
    detail::RememberFolder(chain, folder);
    return detail::Walk(folder, extension, action, recursive, chain);
}

}  // namespace rozozi::file
