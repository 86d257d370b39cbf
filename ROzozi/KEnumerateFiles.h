#pragma once
// Walks a folder and hands every regular file and folder below it, with its
// absolute path and its status, to an action. Folders are handed over before
// their contents. The walk never follows a symbolic link: a link, like any
// entry that is neither a regular file nor a folder, is skipped and logged,
// so a link planted in a folder that others write never leads the walk (or
// what its action does) elsewhere. An action that also takes a KWalkEntry
// gets the descriptor of the folder holding the entry, to act on exactly the
// walked entry (openat, renameat, unlinkat).

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <type_traits>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KFolderAt.h"
#include "ROzozi/kstring.h"

namespace rozozi::file {

// The walked entry in the folder that holds it.
struct KWalkEntry {
    int folder;
    const char* name;
};

namespace detail {

// The names of one open folder; the descriptor stays the caller's.
class KFolderListing {
public:
    KFolderListing(int folder, const kstring& path);
    ~KFolderListing();
    KFolderListing(const KFolderListing&) = delete;
    KFolderListing& operator=(const KFolderListing&) = delete;

    bool IsOpen() const { return handle != nullptr; }
    // The next entry name other than "." and ".."; false at the end.
    bool Next(kstring& name);

private:
    void* handle = nullptr;
};

// The status of name in the folder, without following a link; false, and
// logged, for a link or any entry that is neither a regular file nor a
// folder; false alone when the status cannot be read.
bool ReadEntry(int folder, const kstring& path, const kstring& name, struct stat& info);

// The folder below, opened only when it is still the entry that was read.
KFd OpenSubfolder(int folder, const kstring& name, const kstring& path, const struct stat& info);

// Whether a non-folder entry passes the extension filter (empty: all).
bool PassesFilter(const kstring& name, const kstring& extension);

// The folders of the current descent, so that a folder reached again (a
// bind mount of a folder above) is not walked again and again.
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

// The walked folder itself, resolved and opened; its path in path.
KFd OpenRoot(const kstring& folder, kstring& path, KWalkChain& chain);
void ReportLoop(const kstring& path);

template <typename Action>
void CallAction(Action& action, const kstring& path, const struct stat& info,
                const KWalkEntry& entry) {
    if constexpr (std::is_invocable_v<Action&, const kstring&, const struct stat&,
                                      const KWalkEntry&>)
        action(path, info, entry);
    else
        action(path, info);
}

// shown: the folder as named in an error (the walked folder as the caller
// gave it, the folders below by their paths).
template <typename Action>
uint32_t Walk(int folder, const kstring& folderPath, const kstring& shown,
              const kstring& extension, Action& action, bool recursive, KWalkChain& chain);

template <typename Action>
uint32_t WalkEntry(int folder, const kstring& path, const kstring& name, const struct stat& info,
                   const kstring& extension, Action& action, bool recursive, KWalkChain& chain) {
    const KWalkEntry entry{folder, name.c_str()};
    if (!S_ISDIR(info.st_mode)) {
        if (!PassesFilter(name, extension))
            return 0;
        CallAction(action, path, info, entry);
        return 1;
    }
    CallAction(action, path, info, entry);
    if (!recursive)
        return 1;
    if (chain.Contains(info)) {
        ReportLoop(path);
        return 1;
    }
    // The action may have moved or removed the folder.
    KFd inside = OpenSubfolder(folder, name, path, info);
    if (!inside.IsOpen())
        return 1;
    chain.Push(info);
    uint32_t count = 1 + Walk(inside.Get(), path, path, extension, action, recursive, chain);
    chain.Pop();
    return count;
}

template <typename Action>
uint32_t Walk(int folder, const kstring& folderPath, const kstring& shown,
              const kstring& extension, Action& action, bool recursive, KWalkChain& chain) {
    KFolderListing listing(folder, folderPath);
    if (!listing.IsOpen())
        return 0;
    uint32_t count = 0;
    try {
        kstring name;
        struct stat info;
        while (listing.Next(name)) {
            const kstring path = folderPath == "/" ? "/" + name : folderPath + "/" + name;
            if (!ReadEntry(folder, path, name, info))
                continue;
            count += WalkEntry(folder, path, name, info, extension, action, recursive, chain);
        }
    } catch (const std::exception& e) {
        throw KBaseException("Error opening file %s (%s)", shown.c_str(), e.what());
    }
    return count;
}

}  // namespace detail

// Hands every regular file and folder of the folder (recursively when
// asked) to action(kstring path, const struct stat& info) or
// action(path, info, KWalkEntry) and returns how many it handed over. A
// folder that cannot be read yields 0 and is logged; an error raised by the
// action stops the walk with "Error opening file <folder> (<cause>)".
template <typename Action>
uint32_t EnumerateFiles(const kstring& folder, const kstring& extension, Action& action,
                        bool recursive) {
    detail::KWalkChain chain;
    kstring path;
    KFd root = detail::OpenRoot(folder, path, chain);
    if (!root.IsOpen())
        return 0;
    return detail::Walk(root.Get(), path, folder, extension, action, recursive, chain);
}

// The same walk of a folder already open (which stays the caller's), named
// path in the handed paths.
template <typename Action>
uint32_t EnumerateFilesAt(int folder, const kstring& path, const kstring& extension,
                          Action& action, bool recursive) {
    detail::KWalkChain chain;
    struct stat info;
    if (fstat(folder, &info) == 0)
        chain.Push(info);
    return detail::Walk(folder, path, path, extension, action, recursive, chain);
}

}  // namespace rozozi::file
