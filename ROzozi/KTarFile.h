#pragma once
// Writes tar archives in the Unix V7 layout: 512-byte blocks, one header
// block per regular file followed by its data padded to whole blocks, and
// two zero blocks at the end. Reading archives is limited to listing the
// entry headers.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>

#include "ROzozi/KEnumerateFiles.h"
#include "ROzozi/kstring.h"

namespace rozozi::tar {

class KTarFile {
public:
    // Creates (or empties) the archive file; write false is refused.
    KTarFile(const kstring& name, bool write);
    // Creates a new archive entry in the folder (never through a link nor
    // over an existing entry) with the given permission bits; shown names it
    // in errors.
    KTarFile(int folder, const kstring& entry, mode_t mode, const kstring& shown);
    // Ends and closes the archive when Close was not called; an error is
    // logged, since it cannot be raised from here.
    ~KTarFile();
    KTarFile(const KTarFile&) = delete;
    KTarFile& operator=(const KTarFile&) = delete;

    // Adds one file under its last path component.
    void Append(const kstring& path);
    // Adds every regular file below the folder, named folder/sub/file; links
    // are not followed. Returns the permission bits that the folder and every
    // archived file have in common, which the archive should not exceed.
    mode_t AppendTree(const kstring& folder);
    // The same for a folder already open (which stays the caller's), named
    // path: the archive holds what that very folder holds.
    mode_t AppendTreeAt(int folder, const kstring& path);
    // Sets the archive file's permission bits (through its descriptor).
    void SetMode(mode_t mode);
    // Writes the end blocks once.
    void Terminate();
    // Ends the archive and closes its file; raises when either fails, so
    // that an archive that could not be completed is known.
    void Close();

    static void add_file(const kstring& path, const kstring& entryName, FILE* stream);
    static mode_t add_tree(const kstring& folder, const kstring& second, FILE* stream);
    static mode_t add_tree_at(int folder, const kstring& rootName, const kstring& rootPath,
                              FILE* stream);
    // Archives the opened file when it is still the listed regular file.
    static void add_opened(rozozi::file::KFd& in, const struct stat& listed, const kstring& path,
                           const kstring& entryName, FILE* stream);
    static void add_eof(FILE* stream, const kstring& archiveName);
    // Entry name to the offset of its header; the first of equal names wins.
    static std::map<kstring, int64_t> list_files(FILE* stream);

    static void int2oct(uint32_t value, char* field, int width);
    static void int2oct_nonull(uint64_t value, char* field, int width);
    static uint32_t oct2int(const char* text);

private:
    kstring name;
    FILE* stream = nullptr;
    bool terminated = false;
};

namespace detail {

// The archive name of a path: its last component without leading ':', '/'
// or '\'; std::out_of_range when nothing is left.
kstring EntryName(const kstring& path);

// The per-entry action of a tree walk: names each file by the tree's root
// name followed by its path below the walked folder.
class AppendTreeAction {
public:
    AppendTreeAction(const kstring& rootName, const kstring& rootPath, FILE* stream)
        : rootName(rootName), rootPath(rootPath), stream(stream) {}
    void operator()(const kstring& path, const struct stat& info,
                    const rozozi::file::KWalkEntry& entry);
    mode_t MembersMode() const { return membersMode; }

private:
    mode_t membersMode = 07777;
    const kstring& rootName;
    kstring rootPath;
    FILE* stream;
};

}  // namespace detail

}  // namespace rozozi::tar
