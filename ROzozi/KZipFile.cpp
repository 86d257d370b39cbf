/*
 * Turns a file into a gzip copy by streaming it through a fixed buffer, then deletes the source.
 * Both routes, one by path and one relative to a folder descriptor, open the input before the
 * output, pass the two to CopyInto and delete only after Close has reported success; an exception
 * before that leaves the source in place. Owning wrappers close whatever is open when an error is
 * thrown.
 */
#include "ROzozi/KZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ROzozi/KFile.h"
#include "ROzozi/KFolderAt.h"

namespace rozozi::zip {

namespace {

constexpr size_t kCopyBufferSize = 16384;
constexpr unsigned kMaxLevel = 9;

}  // namespace

namespace detail {

namespace {

struct MethodRow {
    CompressMethod method;
    const char* name;
    const char* letter;
};

const MethodRow kMethods[] = {
    {cmDefault, "default", ""},
    {cmFiltered, "filtered", "f"},
    {cmHuffmanOnly, "huffman", "h"},
    {cmRunLength, "rle", "R"},
};

const MethodRow* FindMethod(CompressMethod method) {
    for (const MethodRow& row : kMethods) {
        if (row.method == method)
            return &row;
    }
    return nullptr;
}

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

// Closes the gzip stream on the error paths; the normal path closes it
// itself to see the result.
class GzipOutput {
public:
    GzipOutput(const kstring& path, const kstring& mode)
        : file(gzopen64(path.c_str(), mode.c_str())) {}
    // Takes the descriptor over, also when the stream cannot be made.
    GzipOutput(rozozi::file::KFd& fd, const kstring& mode) : file(gzdopen(fd.Get(), mode.c_str())) {
        // gzdopen leaves the descriptor open when it fails, so ownership passes only once there is
        // a stream that will close it.
        if (file)
            fd.Release();
    }
    ~GzipOutput() {
        if (file)
            gzclose(file);
    }
    GzipOutput(const GzipOutput&) = delete;
    GzipOutput& operator=(const GzipOutput&) = delete;
    gzFile get() const { return file; }
    int Close() {
        int result = gzclose(file);
        file = nullptr;
        return result;
    }

private:
    gzFile file;
};

// Copies until end of file. 40000 bytes go in blocks of 16384, 16384 and 7232, the short last one
// setting the end flag; 32768 bytes need a third read that returns 0.
void CopyInto(FILE* in, GzipOutput& out, const kstring& input, const kstring& output) {
    char buffer[kCopyBufferSize];
    for (;;) {
        size_t got = fread(buffer, 1, sizeof buffer, in);
        if (ferror(in))
            throw KInputError("error reading file %s", input.c_str());
        if (got == 0)
            return;
        int written = gzwrite(out.get(), buffer, static_cast<unsigned>(got));
        if (written < 0 || static_cast<size_t>(written) < got) {
            int code = 0;
            const char* text = gzerror(out.get(), &code);
            throw KOutputError("error writing file %s (%d-%s)", output.c_str(), code, text);
        }
        if (feof(in))
            return;
    }
}

}  // namespace

const char* CompressMethodName(CompressMethod method) {
    const MethodRow* row = FindMethod(method);
    return row ? row->name : "unknown";
}

// Level 12 with cmHuffmanOnly gives wb9h; a method outside the table adds no letter and so gets
// zlib's default strategy.
kstring OpenMode(unsigned level, CompressMethod method) {
    kstring mode = "wb";
    mode += static_cast<char>('0' + (level > kMaxLevel ? kMaxLevel : level));
    const MethodRow* row = FindMethod(method);
    if (row)
        mode += row->letter;
    return mode;
}

void CompressFile(const kstring& input, const kstring& output, unsigned level,
                  CompressMethod method) {
    InputFile in(fopen(input.c_str(), "rb"));
    if (!in)
        throw KInputError("Error opening file %s (%s)", input.c_str(), strerror(errno));
    // zlib can run out of memory without setting errno; a zero left here is then reported as
    // ENOMEM.
    errno = 0;
    GzipOutput out(output, OpenMode(level, method));
    if (!out.get()) {
        throw KOutputError("Error creating file %s (%s)", output.c_str(),
                           strerror(errno ? errno : ENOMEM));
    }
    CopyInto(in.get(), out, input, output);
    in.reset();
    // Closing flushes the remaining compressed data and the gzip trailer, so a full disk may show
    // only here, while the source still exists.
    if (out.Close() != Z_OK)
        throw KOutputError("error closing output file %s", output.c_str());
    unlink(input.c_str());
}

}  // namespace detail

kstring ZipFileAt(int folder, const kstring& name, const kstring& shown) {
    using rozozi::file::KFd;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO
    // without a writer, which the file type check then rejects.
    KFd in(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!in.IsOpen() || fstat(in.Get(), &info) != 0)
        throw KInputError("Error opening file %s (%s)", shown.c_str(), strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw KInputError("Error opening file %s (not a regular file)", shown.c_str());
    const kstring output = rozozi::file::FreeNameAt(folder, name + ".gz");
    // Puts the suffix of the chosen name on the shown path: a.log.gz for a.log turns logs/a.log
    // into logs/a.log.gz. This relies on output beginning with name.
    const kstring shownOutput = shown + output.substr(name.size());
    // Execute and special bits are dropped: 0755 asks for 0644.
    KFd created = rozozi::file::CreateNewAt(folder, output.c_str(), info.st_mode & 0666);
    if (!created.IsOpen())
        throw KOutputError("Error creating file %s (%s)", shownOutput.c_str(), strerror(errno));
    rozozi::file::KeepOwner(created.Get(), info);
    detail::GzipOutput out(created, detail::OpenMode(6, detail::cmDefault));
    if (!out.get())
        throw KOutputError("Error creating file %s (%s)", shownOutput.c_str(), strerror(ENOMEM));
    detail::InputFile file(fdopen(in.Get(), "rb"));
    if (!file)
        throw KInputError("Error opening file %s (%s)", shown.c_str(), strerror(errno));
    // The FILE now owns the descriptor; without the release it would be closed twice.
    in.Release();
    detail::CopyInto(file.get(), out, shown, shownOutput);
    file.reset();
    if (out.Close() != Z_OK)
        throw KOutputError("error closing output file %s", shownOutput.c_str());
    // Only the file compressed goes, not one put in its place meanwhile.
    struct stat now;
    if (rozozi::file::StatAt(folder, name.c_str(), now) && rozozi::file::SameFile(now, info))
        unlinkat(folder, name.c_str(), 0);
    return output;
}

void ZipFile(const kstring& input) {
    ZipFile(input, rozozi::file::UniquifyFilename(input + ".gz"));
}

// The output name is used as given: gzopen64 in write mode truncates a file already there.
void ZipFile(const kstring& input, const kstring& output) {
    detail::CompressFile(input, output, 6, detail::cmDefault);
}

}  // namespace rozozi::zip
