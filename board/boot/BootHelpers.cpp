/*
 * Turns the kernel command line into a server address and a host name, fetches files from that
 * server, checks their CRC-32 trailer and fills the server's address into configuration text.
 * FetchChecked chains the main pieces: kgetapp brings the file, a rename sets it aside, and
 * kcrcfileoper writes the checked body under the wanted name. Paths are mapped by Path() inside
 * the helpers, so callers hand in unmapped module paths. The state kept between calls here is the
 * log identity, which OpenBootLog sets before it installs the file writer as a hook.
 */
#include "board/boot/BootHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <zlib.h>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KSysLog.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"

namespace board::boot {

namespace {

constexpr size_t kLineLimit = 2047;
// A longer field makes the whole parameter invalid; it is not cut to fit.
constexpr size_t kServerLimit = 79, kHostLimit = 75;
constexpr size_t kErrorTextBytes = 79;
constexpr size_t kPiece = 128;
constexpr uint32_t kFatalSeconds = 120;
// The leading blank belongs to the match, so the word counts only behind another parameter.
constexpr const char* kNoApplicationBoot = " no_bapp_boot";

std::string Path(const std::string& modulePath) {
    return KModuleSystem::Current().Path(modulePath);
}

}  // namespace

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    // first exists here, so the search from the end finds a character too and the length is at
    // least 1.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

namespace {

// The whole field: inet_pton reads only up to a NUL, and the server's
// text goes on into the configuration files as it is.
bool IsAddress(const std::string& text) {
    in_addr address{};
    return text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// No '/' gets through, so names built from the result, such as host + ".tgz" and "./" + host, stay
// inside the working directory. The cast to unsigned char is needed because isalnum is undefined
// for negative values.
bool IsHostName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.front() == '-')
        return false;
    for (const char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

// Files closed on every return.
struct KFile {
    // Takes the result of fopen as it is, null included; the caller tests file before using it.
    explicit KFile(FILE* file) : file(file) {}
    ~KFile() {
        if (file)
            fclose(file);
    }
    // A copy would close the same FILE twice.
    KFile(const KFile&) = delete;
    KFile& operator=(const KFile&) = delete;
    FILE* file;
};

// Shifts instead of copying memory, so the result does not depend on the processor's byte order:
// 0x12345678 becomes 12 34 56 78.
void StoreBigEndian(uint32_t value, unsigned char bytes[4]) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Copies while it sums, so out already holds the whole body when the verdict falls; kcrcfileoper
// removes it on a mismatch. A null out means check only.
int CheckTrailer(FILE* in, FILE* out) {
    struct stat info {};
    if (fstat(fileno(in), &info) != 0)
        return -2;
    // Exactly 4 bytes pass: that is a trailer behind an empty body.
    if (info.st_size < 4)
        return -3;
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned char piece[kPiece];
    // Stops 4 bytes before the end, which leaves the stream at the trailer. A file of 300 bytes
    // has 296 to sum, read as 128, 128 and 40.
    for (off_t left = info.st_size - 4; left > 0;) {
        const size_t want = size_t(std::min<off_t>(kPiece, left));
        if (fread(piece, 1, want, in) != want)
            return -2;
        if (out && fwrite(piece, 1, want, out) != want)
            return -2;
        crc = crc32(crc, piece, uInt(want));
        left -= off_t(want);
    }
    unsigned char trailer[4], expected[4];
    if (fread(trailer, 1, 4, in) != 4)
        return -3;
    StoreBigEndian(uint32_t(crc), expected);
    return memcmp(trailer, expected, 4) == 0 ? 0 : 1;
}

int AppendTrailer(FILE* in, FILE* out) {
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned char piece[kPiece];
    for (size_t got; (got = fread(piece, 1, kPiece, in)) > 0;) {
        if (fwrite(piece, 1, got, out) != got)
            return -2;
        crc = crc32(crc, piece, uInt(got));
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (ferror(in))
        return -2;
    unsigned char trailer[4];
    StoreBigEndian(uint32_t(crc), trailer);
    return fwrite(trailer, 1, 4, out) == 4 ? 0 : -3;
}

// Where a line's value starts: behind its first '=' or its first ':' that
// a blank or the line end follows; npos for a line without one.
size_t ValueStart(const std::string& line) {
    // In "url=a:b" the '=' at 3 wins and 4 is returned. In "at 10:30" the ':' has a digit behind
    // it, so the line has no value. The result may equal the line's size when nothing follows the
    // separator.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '=')
            return i + 1;
        if (line[i] == ':' && (i + 1 == line.size() || isspace(static_cast<unsigned char>(line[i + 1]))))
            return i + 1;
    }
    return std::string::npos;
}

// For "Server = localhost\r", start is 8, first is 9 and end is 17. The text before 9 and the "\r"
// from 18 on are kept around the new address.
std::string ReplaceInLine(const std::string& line, const std::string& server) {
    const size_t start = ValueStart(line);
    if (start == std::string::npos)
        return line;
    const size_t first = line.find_first_not_of(" \t", start);
    if (first == std::string::npos)
        return line;
    // With only blanks and a '\r' behind the separator, end lies before first. The value is then
    // empty or just the '\r', which equals no placeholder, so the line comes back unchanged.
    size_t end = line.find_last_not_of(" \t\r");
    const std::string value = line.substr(first, end + 1 - first);
    for (const char* placeholder : {"!", "localhost", "127.0.0.1"})
        if (value == placeholder)
            return line.substr(0, first) + server + line.substr(end + 1);
    return line;
}

}  // namespace

namespace {
// Only the pointer is kept, so the text given to OpenBootLog has to live as long as anything logs.
const char* logIdent = "";

// Priorities other than error and warning are written as "notice".
void AppendToLogFile(int priority, const char* text) {
    const char* level = priority == LOG_ERR ? "error" : priority == LOG_WARNING ? "warning" : "notice";
    char line[2300];
    // snprintf returns the length the full line would have had, which can exceed the buffer; the
    // write therefore takes the smaller of that and the 2299 bytes that fit.
    const int length =
        snprintf(line, sizeof line, "%s[%d]: %s: %s\n", logIdent, int(getpid()), level, text);
    // One write per line with O_APPEND, so that the module's programs never
    // interleave within a line.
    const int fd = open(KHostSystem::GetSysLogFile(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || length <= 0)
        return;
    (void)!write(fd, line, std::min(size_t(length), sizeof line - 1));
    close(fd);
}
}  // namespace

void OpenBootLog(const char* ident) {
    logIdent = ident;
    openlog(ident, LOG_PID, LOG_DAEMON);
    const char* file = KHostSystem::GetSysLogFile();
    // Without a file name the hook is not installed. logIdent is set by then, so the first line
    // through the hook carries the right name.
    if (file && *file)
        rozozi::SetSysLogHook(&AppendToLogFile);
}

void LogError(const std::string& text) {
    SysLog(klError, text.c_str());
}
void LogWarning(const std::string& text) {
    SysLog(klWarning, text.c_str());
}
void LogNotice(const std::string& text) {
    SysLog(klNotice, text.c_str());
}

// format must hold exactly one int conversion, because one int is passed to it. Text beyond 255
// characters is cut.
void FatalReboot(const char* format) {
    char text[256];
    snprintf(text, sizeof text, format, int(kFatalSeconds));
    LogError(text);
    KModuleSystem& system = KModuleSystem::Current();
    system.Sleep(kFatalSeconds * 1000);
    system.Reboot();
    system.Exit(1);
    // Keeps the [[noreturn]] promise even if Reboot and Exit both come back.
    abort();
}

bool ReadKernelCommandLine(std::string& line) {
    line.clear();
    std::ifstream in(Path("/proc/cmdline"));
    if (!in)
        return false;
    std::getline(in, line);
    if (line.size() > kLineLimit)
        line.resize(kLineLimit);
    return !line.empty();
}

bool NoApplicationBoot(const std::string& line) {
    return line.find(kNoApplicationBoot) != std::string::npos;
}

// Both outputs are cleared first and set only after every test has passed, so any result but 0
// leaves them empty.
int ParseKernelCommandLine(const std::string& line, std::string& server, std::string& host) {
    server.clear();
    host.clear();
    if (NoApplicationBoot(line))
        return 1;
    // The parameter at the line's start or behind a blank, up to the next blank.
    size_t at = line.rfind("ip=", 0) == 0 ? 0 : line.find(" ip=");
    if (at == std::string::npos)
        return -1;
    // The second search stops at the blank before "ip=", which is stepped over here.
    at += line[at] == ' ' ? 1 : 0;
    const std::string parameter = line.substr(at, line.find_first_of(" \t\r\n", at) - at);
    std::string fields[5];
    size_t begin = 0;
    // "ip=a:b:c:d:mod7:off" gives "ip=a", "b", "c", "d" and "mod7"; the first field still carries
    // the "ip=" and is not used. Without the ':' behind "mod7" the fifth round finds none and the
    // parameter is refused.
    for (std::string& field : fields) {
        const size_t colon = parameter.find(':', begin);
        if (colon == std::string::npos)
            return -1;
        field = parameter.substr(begin, colon - begin);
        begin = colon + 1;
    }
    if (fields[1].size() > kServerLimit || fields[4].size() > kHostLimit ||
        !IsAddress(fields[1]) || !IsHostName(fields[4]))
        return -1;
    server = fields[1];
    host = fields[4];
    return 0;
}

int kgetappparams(std::string& server, std::string& host) {
    std::string line;
    server.clear();
    host.clear();
    if (!ReadKernelCommandLine(line))
        return -1;
    return ParseKernelCommandLine(line, server, host);
}

// A negative status means the client did not start, a positive one that it ran and failed; callers
// see -1 for both.
int kgetapp(const std::string& host, const std::string& file) {
    std::string errorText;
    const int status = KModuleSystem::Current().RunCapturing({"tftp", "-g", "-r", file, host},
                                                             errorText, kErrorTextBytes);
    if (status == 0)
        return 0;
    errorText = Trimmed(errorText);
    LogError((status < 0 ? "Error starting tftp request [" : "Error in tftp request [") +
             errorText + "]");
    return -1;
}

// input and output must be different files: opening the output empties it before anything is read.
// Whatever stood under the output's name before is lost even when the check then fails.
int kcrcfileoper(const std::string& input, const std::string& output, int mode) {
    if (input.empty() || (mode != 0 && output.empty()))
        return -1;
    const std::string inPath = Path(input), outPath = output.empty() ? "" : Path(output);
    int result;
    {
        KFile in(fopen(inPath.c_str(), "rb"));
        if (!in.file)
            return -1;
        KFile out(outPath.empty() ? nullptr : fopen(outPath.c_str(), "wb"));
        if (!outPath.empty() && !out.file)
            return -1;
        result = mode == 0 ? CheckTrailer(in.file, out.file) : AppendTrailer(in.file, out.file);
        // Buffered bytes may reach the disk only at the close, so a failing close turns a success
        // into -2. It must come before the unlink decision below.
        if (out.file && fclose(out.file) != 0 && result == 0)
            result = -2;
        // Keeps the destructor from closing the file a second time.
        out.file = nullptr;
    }
    if (result != 0 && !outPath.empty())
        unlink(outPath.c_str());
    return result;
}

std::string ReplacePlaceholders(const std::string& text, const std::string& server) {
    std::string replaced;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        // Records whether this line had its line end, so a last line without one does not gain
        // one.
        const bool newline = text[end - 1] == '\n';
        replaced += ReplaceInLine(text.substr(begin, end - begin - (newline ? 1 : 0)), server);
        if (newline)
            replaced += '\n';
        begin = end;
    }
    return replaced;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool replaceconfig(const std::string& server, const std::string& file) {
    const std::string path = Path(file), outPath = path + "_out";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LogWarning("Could not open input file " + file);
        return true;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // Saved before the close, so that a partly read file is not installed as the new
    // configuration.
    const bool readFailed = in.bad();
    in.close();
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        LogWarning("Could not open output file " + file + "_out");
        return true;
    }
    out << ReplacePlaceholders(text, server);
    out.close();
    // The file stays in place throughout: the old one is kept by a second
    // name, and the new one renamed over it.
    const std::string original = path + ".original";
    // link() fails when the new name exists, so an earlier backup has to go first.
    unlink(original.c_str());
    // out was closed above, so its state also covers errors that show only when the data is
    // flushed. The order matters: rename runs only after the backup name exists.
    if (readFailed || !out || link(path.c_str(), original.c_str()) != 0 ||
        rename(outPath.c_str(), path.c_str()) != 0) {
        unlink(outPath.c_str());
        return true;
    }
    return false;
}

bool init_watchdog() {
    const int fd = open(Path("/dev/watchdog").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Linux watchdog drivers with the magic close feature take a 'V' before the close as the order
    // to stop; a zero byte is not that.
    const char zero = 0;
    const bool written = write(fd, &zero, 1) == 1;
    close(fd);
    return written;
}

int FetchChecked(const std::string& host, const std::string& name, const std::string& crcName) {
    if (kgetapp(host, name) != 0)
        return kFetchFailed;
    // Moves the fetched file aside because kcrcfileoper cannot read and write the same name. After
    // a failed check, crcName still holds the fetched bytes and name does not exist.
    if (rename(Path(name).c_str(), Path(crcName).c_str()) != 0)
        return -1;
    return kcrcfileoper(crcName, name, 0);
}

}  // namespace board::boot
