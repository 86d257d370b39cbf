#include "ROzozi/KLogPlatform.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace rozozi::logplatform {

LocalTime Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm t{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &t);
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min,         t.tm_sec,     static_cast<int>(tv.tv_usec / 1000)};
}

uint32_t UnixNow() { return static_cast<uint32_t>(::time(nullptr)); }

std::string ExeName(bool fullPath) {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    if (path.back() == '/') return {};
    if (fullPath) return path;
    return path.substr(path.rfind('/') + 1);
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    if (IsDirectory(path)) return true;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return IsDirectory(path);
}

std::string LogDirectoryBase() {
    const char* dir = getenv("PELMO_LOG_DIR");
    std::string base = dir && *dir ? dir : "/var/log/pelmo";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

namespace {
bool Exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}
}  // namespace

std::string UniquifyFilename(const std::string& name) {
    if (!Exists(name)) return name;
    size_t dot = name.rfind('.');
    size_t at = dot == std::string::npos ? name.size() : dot;
    for (int i = 1; i <= 99; ++i) {
        std::string candidate = name.substr(0, at) + "." + std::to_string(i) + name.substr(at);
        if (!Exists(candidate)) return candidate;
    }
    return UniquifyFilename(name.substr(0, at) + "." + std::to_string(UnixNow()) + name.substr(at));
}

int ProcessId() { return static_cast<int>(getpid()); }

unsigned int KernelThreadId() { return static_cast<unsigned int>(syscall(SYS_gettid)); }

}  // namespace rozozi::logplatform
