/*
 * Writes a tar archive in 512-byte blocks: a header for a regular file, its data filled up with
 * zeros, and two zero blocks at the end. Single files and tree walks meet in add_opened, which
 * checks the opened file against the one listed before it writes anything. Entries have to be
 * added before Terminate or Close writes the end blocks; the destructor closes an archive still
 * open. list_files walks a stream from header to header by the size fields.
 */
#include "ROzozi/KTarFile.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KEnumerateFiles.h"
#include "ROzozi/KFile.h"
#include "ROzozi/KLogger.h"

namespace rozozi::tar {

namespace {

constexpr size_t kBlockSize = 512;
constexpr size_t kNameSize = 100;

// Header field offsets and widths of the V7 layout.
struct Field {
    size_t offset;
    int width;
};
constexpr Field kName{0, 100};
constexpr Field kMode{100, 8};
constexpr Field kUid{108, 8};
constexpr Field kGid{116, 8};
constexpr Field kSize{124, 12};
constexpr Field kMtime{136, 12};
constexpr Field kChecksum{148, 8};

// Largest values of the six-digit and eleven-digit octal forms.
constexpr uint64_t kMaxShortField = 0777777;
constexpr uint64_t kMaxLongField = 077777777777ULL;

using Block = std::array<char, kBlockSize>;

void LogNotice(const char* fmt, const char* text) {
    KLogger log(klsSystem, 0, "TAR", "rozozi");
    log.Notice(fmt, text);
}

void LogWarning(const char* fmt, const char* text) {
    KLogger log(klsSystem, 0, "TAR", "rozozi");
    log.Warning(fmt, text);
}

void CheckFits(uint64_t value, uint64_t limit, const char* what, const kstring& path) {
    if (value > limit) {
        throw KBaseException("%s of %s (%llu) does not fit the archive header", what, path.c_str(),
                             static_cast<unsigned long long>(value));
    }
}

// Checked before the header is built, since snprintf would cut an oversized number short. The
// largest owner that fits is 262143 (octal 777777); 262144 is refused.
void CheckFieldsFit(const struct stat& info, const kstring& path) {
    CheckFits(info.st_mode, kMaxShortField, "mode", path);
    CheckFits(info.st_uid, kMaxShortField, "owner", path);
    CheckFits(info.st_gid, kMaxShortField, "group", path);
    CheckFits(static_cast<uint64_t>(info.st_size), kMaxLongField, "size", path);
}

// Readers accept either checksum; the unsigned one of POSIX cannot go
// negative for names outside ASCII.
uint32_t HeaderChecksum(const Block& header) {
    // The checksum field counts as eight blanks, so its present content does not matter. The sum
    // is at most 504 * 255 + 8 * 32 = 128776, which fits six octal digits.
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockSize; ++i) {
        bool inChecksum = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.width;
        sum += inChecksum ? ' ' : static_cast<unsigned char>(header[i]);
    }
    return sum;
}

Block BuildHeader(const struct stat& info, const kstring& entryName) {
    Block header{};
    // A name of 100 bytes or more fills the field and leaves no terminating NUL, so readers must
    // bound its length.
    memcpy(header.data() + kName.offset, entryName.data(), std::min(entryName.size(), kNameSize));
    KTarFile::int2oct(info.st_mode, header.data() + kMode.offset, kMode.width);
    KTarFile::int2oct(info.st_uid, header.data() + kUid.offset, kUid.width);
    KTarFile::int2oct(info.st_gid, header.data() + kGid.offset, kGid.width);
    KTarFile::int2oct_nonull(static_cast<uint64_t>(info.st_size), header.data() + kSize.offset,
                             kSize.width);
    // The time is clamped rather than refused: times before 1970 become 0, and later ones stop at
    // the field's largest value.
    int64_t mtime = std::max<int64_t>(0, info.st_mtime);
    KTarFile::int2oct_nonull(std::min<uint64_t>(static_cast<uint64_t>(mtime), kMaxLongField),
                             header.data() + kMtime.offset, kMtime.width);
    // Has to come last, because the sum covers the fields filled in above.
    KTarFile::int2oct(HeaderChecksum(header), header.data() + kChecksum.offset, kChecksum.width);
    return header;
}

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

bool WriteBlock(const Block& block, FILE* stream) {
    return fwrite(block.data(), 1, kBlockSize, stream) == kBlockSize && !ferror(stream);
}

// Copies exactly the declared size so that the next header stays on its
// block; a file that shrank meanwhile is padded with zeros.
void CopyData(FILE* in, uint64_t size, const kstring& path, FILE* stream) {
    // A file of 1000 bytes is read as 512 and 488 bytes and written as two full blocks; an empty
    // file writes none.
    bool warned = false;
    while (size > 0) {
        bool last = size <= kBlockSize;
        size_t want = last ? static_cast<size_t>(size) : kBlockSize;
        // Zeroed anew in each round, so a short read leaves zeros behind the data and not bytes of
        // the previous block.
        Block block{};
        size_t got = fread(block.data(), 1, want, in);
        if (ferror(in))
            throw KBaseException(last ? "error reading file." : "error reading file");
        if (got < want && !warned) {
            LogWarning("File %s shrank while archived, padded with zeros", path.c_str());
            warned = true;
        }
        if (!WriteBlock(block, stream)) {
            if (last)
                throw KBaseException("error writing to archive");
            throw KBaseException("error writing %s to archive", path.c_str());
        }
        // Counts the bytes wanted, not those read, so a file that shrank still fills the size its
        // header declares.
        size -= want;
    }
}

}  // namespace

KTarFile::KTarFile(const kstring& name, bool write) : name(name) {
    if (!write)
        throw KBaseException("TAR input is not yet implemented");
    // An existing file of this name is emptied. The mode also allows reading, which a listing of
    // the same stream needs.
    stream = fopen(name.c_str(), "wb+");
    if (!stream)
        throw KBaseException("Could not open output file %s", name.c_str());
}

KTarFile::KTarFile(int folder, const kstring& entry, mode_t mode, const kstring& shown)
    : name(shown) {
    rozozi::file::KFd file = rozozi::file::CreateNewAt(folder, entry.c_str(), mode);
    stream = file.IsOpen() ? fdopen(file.Get(), "wb+") : nullptr;
    if (!stream)
        throw KBaseException("Could not open output file %s", name.c_str());
    // The stream now owns the descriptor and fclose closes it. Releasing it before the check above
    // would leak it when fdopen fails.
    file.Release();
}

KTarFile::~KTarFile() {
    // An exception must not leave a destructor, so a failure is only logged here. A caller that
    // has to know whether the archive is complete calls Close itself.
    try {
        Close();
    } catch (const std::exception& e) {
        KLogger log(klsSystem, 0, "TAR", "rozozi");
        log.Error("Archive %s not completed: %s", name.c_str(), e.what());
    }
}

void KTarFile::Append(const kstring& path) {
    add_file(path, detail::EntryName(path), stream);
}

mode_t KTarFile::AppendTree(const kstring& folder) {
    return add_tree(folder, folder, stream);
}

mode_t KTarFile::AppendTreeAt(int folder, const kstring& path) {
    return add_tree_at(folder, detail::EntryName(path), path, stream);
}

void KTarFile::SetMode(mode_t mode) {
    // Acts on the open descriptor, not on the name; after Close it does nothing.
    if (stream && fchmod(fileno(stream), mode) != 0)
        throw KBaseException("Could not set the mode of %s: %s", name.c_str(), strerror(errno));
}

void KTarFile::Terminate() {
    if (terminated)
        return;
    // The flag is set after the end blocks are out: Close then adds no second pair, and after a
    // failed attempt it tries again.
    add_eof(stream, name);
    terminated = true;
}

void KTarFile::Close() {
    if (!stream)
        return;
    FILE* closing = stream;
    try {
        Terminate();
    } catch (...) {
        // Cleared before the exception goes on, so that the destructor's Close finds nothing left
        // to close.
        stream = nullptr;
        fclose(closing);
        throw;
    }
    stream = nullptr;
    // fclose still flushes buffered bytes, so its failure also means an incomplete archive.
    if (fclose(closing) != 0)
        throw KBaseException("error writing EOF to file %s", name.c_str());
}

void KTarFile::add_file(const kstring& path, const kstring& entryName, FILE* stream) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        throw KBaseException("stat(%s) error: %s", path.c_str(), strerror(errno));
    }
    // Other kinds of file are skipped without an error; add_tree relies on this when it passes a
    // folder.
    if (!S_ISREG(info.st_mode))
        return;
    // A file named by the caller is taken as named, through a link too; the
    // tree walk never follows one.
    rozozi::file::KFd in(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    add_opened(in, info, path, entryName, stream);
}

void KTarFile::add_opened(rozozi::file::KFd& in, const struct stat& listed, const kstring& path,
                          const kstring& entryName, FILE* stream) {
    struct stat info;
    // The file opened must be the one listed: a link or another file put in
    // its place meanwhile is not archived.
    if (!in.IsOpen() || fstat(in.Get(), &info) != 0 || !rozozi::file::SameFile(info, listed) ||
        !S_ISREG(info.st_mode))
        throw KBaseException("could not open file: %s", path.c_str());
    // Checks and header use the fstat result of the opened file, and a value that does not fit
    // throws before the archive is touched.
    CheckFieldsFit(info, path);
    if (entryName.size() > kNameSize)
        LogNotice("File name [%s] truncated!", entryName.c_str());
    Block header = BuildHeader(info, entryName);
    InputFile file(fdopen(in.Get(), "rb"));
    if (!file)
        throw KBaseException("could not open file: %s", path.c_str());
    in.Release();
    // A listing may have left the position elsewhere, and a stream open for both directions needs
    // a seek between reading and writing.
    if (fseeko(stream, 0, SEEK_END) != 0 || !WriteBlock(header, stream)) {
        throw KBaseException("error writing file %s", path.c_str());
    }
    // Copies the size taken by fstat, so bytes added to the file since then are left out.
    CopyData(file.get(), static_cast<uint64_t>(info.st_size), path, stream);
}

mode_t KTarFile::add_tree(const kstring& folder, const kstring&, FILE* stream) {
    kstring rootName = detail::EntryName(folder);
    add_file(folder, rootName, stream);
    // AppendTreeAction matches entries against this root as a text prefix, so it is made absolute
    // and free of links. realpath allocates the string, hence the free below.
    char* resolved = realpath(folder.c_str(), nullptr);
    if (!resolved)
        throw KBaseException("stat(%s) error: %s", folder.c_str(), strerror(errno));
    kstring rootPath = resolved;
    free(resolved);
    // A folder named by the caller is taken as named, through a link too.
    rozozi::file::KFd tree(open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tree.IsOpen())
        throw KBaseException("stat(%s) error: %s", folder.c_str(), strerror(errno));
    return add_tree_at(tree.Get(), rootName, rootPath, stream);
}

mode_t KTarFile::add_tree_at(int folder, const kstring& rootName, const kstring& rootPath,
                             FILE* stream) {
    struct stat info;
    if (fstat(folder, &info) != 0)
        throw KBaseException("stat(%s) error: %s", rootPath.c_str(), strerror(errno));
    detail::AppendTreeAction action(rootName, rootPath, stream);
    rozozi::file::EnumerateFilesAt(folder, rootPath, "", action, true);
    // A permission bit stays only if the folder has it and no archived file lacks it: a 0755
    // folder with files of 0644 and 0600 leaves at most 0600.
    return info.st_mode & action.MembersMode();
}

void KTarFile::add_eof(FILE* stream, const kstring& archiveName) {
    Block zero{};
    // The flush brings out write errors still hidden in the buffer while the archive can be named
    // in the message.
    if (!WriteBlock(zero, stream) || !WriteBlock(zero, stream) || fflush(stream) != 0) {
        throw KBaseException("error writing EOF to file %s", archiveName.c_str());
    }
}

namespace {

// The size field of a header: octal digits, after blanks and before blanks
// or NULs. Anything else (a sign, which strtoull would take and which turns
// the skip past the data into a step back onto the same header) makes the
// header one that the listing cannot walk past.
bool ReadSizeField(const char* field, uint64_t& size) {
    // Seven blanks, 1750 and a blank read as 1000; a field of blanks reads as 0. Twelve octal
    // digits take 36 bits, so the sum cannot overflow.
    const size_t width = size_t(kSize.width);
    size_t i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    size = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
        size = size * 8 + uint64_t(field[i] - '0');
    for (; i < width; ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return false;
    return true;
}

}  // namespace

std::map<kstring, int64_t> KTarFile::list_files(FILE* stream) {
    std::map<kstring, int64_t> entries;
    // Also serves as the positioning call needed between writing to the stream and reading from
    // it.
    rewind(stream);
    for (;;) {
        int64_t position = ftello(stream);
        Block header;
        if (fread(header.data(), 1, kBlockSize, stream) != kBlockSize) {
            // A short read ends the listing; rewinding clears the end-of-file and error marks, so
            // the stream can be used again.
            rewind(stream);
            return entries;
        }
        // An empty name marks the zero blocks at the end.
        if (header[0] == '\0')
            return entries;
        const char* nameField = header.data() + kName.offset;
        // The value is the offset of the header, not of the data. Of several entries with one
        // name, emplace keeps the first.
        entries.emplace(kstring(nameField, strnlen(nameField, kNameSize)), position);
        uint64_t size = 0;
        if (!ReadSizeField(header.data() + kSize.offset, size))
            return entries;
        // Rounds up to whole blocks: 1000 gives 1511 / 512 = 2 blocks, or 1024 bytes, while 0
        // skips nothing.
        uint64_t skip = (size + kBlockSize - 1) / kBlockSize * kBlockSize;
        if (skip > 0 && fseeko(stream, static_cast<off_t>(skip), SEEK_CUR) != 0)
            return entries;
    }
}

void KTarFile::int2oct(uint32_t value, char* field, int width) {
    // Right-aligned digits, a blank and a NUL: mode 0100644 in a field of 8 becomes "100644 " and
    // the NUL.
    snprintf(field, static_cast<size_t>(width), "%*lo ", width - 2,
             static_cast<unsigned long>(value));
}

void KTarFile::int2oct_nonull(uint64_t value, char* field, int width) {
    // Uses one digit more than int2oct: in a field of 12, snprintf puts its NUL in the last byte,
    // and the blank then replaces it.
    snprintf(field, static_cast<size_t>(width), "%*llo", width - 1,
             static_cast<unsigned long long>(value));
    field[width - 1] = ' ';
}

uint32_t KTarFile::oct2int(const char* text) {
    unsigned value = 0;
    // Skips leading blanks and stops at the first character that is no octal digit: "100644 "
    // gives 33188. The text must end in a NUL, which int2oct_nonull does not write.
    if (sscanf(text, "%o", &value) != 1)
        return 0;
    return value;
}

namespace detail {

kstring EntryName(const kstring& path) {
    // "/srv/data/a.txt" gives "a.txt". An empty path or one that ends in a separator has no last
    // part and throws.
    size_t separator = path.find_last_of("/\\");
    size_t start = separator == kstring::npos ? 0 : separator + 1;
    start = path.find_first_not_of(":/\\", start);
    if (start == kstring::npos)
        throw std::out_of_range("basic_string::at");
    return path.substr(start);
}

void AppendTreeAction::operator()(const kstring& path, const struct stat& info,
                                  const rozozi::file::KWalkEntry& entry) {
    // The '/' after the prefix matters: with the root "/srv/data", the path "/srv/data2/x" shares
    // the prefix but lies outside.
    bool below = path.size() > rootPath.size() && path.compare(0, rootPath.size(), rootPath) == 0 &&
                 path[rootPath.size()] == '/';
    if (!below)
        throw std::out_of_range("entry " + path + " lies outside " + rootPath);
    // With the root name "data", "/srv/data/sub/a.txt" is stored as "data/sub/a.txt".
    kstring entryName = rootName + path.substr(rootPath.size());
    std::replace(entryName.begin(), entryName.end(), '\\', '/');
    if (!S_ISREG(info.st_mode))
        return;
    // Opened relative to the folder being walked and without following a link; add_opened then
    // compares the result with the listed info.
    rozozi::file::KFd in(
        openat(entry.folder, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    KTarFile::add_opened(in, info, path, entryName, stream);
    // Reached after the file is archived, so skipped entries do not narrow the mode.
    membersMode &= info.st_mode;
}

}  // namespace detail

}  // namespace rozozi::tar
