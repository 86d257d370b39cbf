// Files and directories of the operating-system layer. Results: 0 success,
// 1 failure, as callers of this layer test them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KSysLog.h"

namespace {

// The API's result code for "no further entry".
constexpr int ksEndOfFile = 6;

bool IsDirectory(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void CopyName(char* out, const char* name) {
    if (out)
        strcpy(out, name);
}

}  // namespace

int KHostSystem::GetExeName(char* buffer, int size, bool fullPath) {
    if (!buffer || size <= 0)
        return 0;
    std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    ssize_t n = readlink(link.c_str(), buffer, size_t(size - 1));
    if (n <= 0)
        return 0;
    buffer[n] = '\0';
    if (buffer[n - 1] == '/')
        return 0;
    if (!fullPath) {
        const char* slash = strrchr(buffer, '/');
        if (slash)
            memmove(buffer, slash + 1, strlen(slash + 1) + 1);
    }
    return 1;
}

int KHostSystem::MakeDirectory(const char* path) {
    if (!path || !*path)
        return 1;
    if (IsDirectory(path))
        return 0;
    std::string whole(path);
    for (size_t i = 1; i <= whole.size(); ++i) {
        if (i < whole.size() && whole[i] != '/' && whole[i] != '\\')
            continue;
        std::string part = whole.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return 1;
    }
    return 0;
}

int KHostSystem::RemoveDirectory(const char* path) {
    if (!path)
        return 1;
    if (DIR* dir = opendir(path)) {
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
        for (const std::string& name : names) {
            std::string child = std::string(path) + "/" + name;
            struct stat st {};
            if (lstat(child.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                RemoveDirectory(child.c_str());
            else
                RemoveFile(child.c_str());
        }
    }
    return rmdir(path) == 0 ? 0 : 1;
}

int KHostSystem::RemoveFile(const char* path) {
    return path && unlink(path) == 0 ? 0 : 1;
}

int KHostSystem::FileTruncate(char* path, int length) {
    return truncate(path, off_t(length));
}

FILE* KHostSystem::OpenSharedFile(char* path) {
    if (!path)
        return nullptr;
    const int fd = rozozi::OpenSysLogFile(path, 0666);
    FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!file && fd >= 0)
        close(fd);
    return file;
}

bool KHostSystem::ExtensionCompare(const char* name, const char* extension) {
    if (!name || !extension)
        return false;
    if (strcmp(extension, "*") == 0)
        return true;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    const char* dot = strrchr(name, '.');
    return dot && strcasecmp(dot + 1, extension) == 0;
}

void* KHostSystem::FindFirst(const char* directory, const char* extension, char* name,
                             int* result) {
    DIR* dir = directory ? opendir(directory) : nullptr;
    int found = dir ? FindNext(dir, extension, name) : ksEndOfFile;
    if (result)
        *result = found;
    return dir;
}

int KHostSystem::FindNext(void* handle, const char* extension, char* name) {
    DIR* dir = static_cast<DIR*>(handle);
    if (!dir)
        return ksEndOfFile;
    while (dirent* entry = readdir(dir)) {
        if (!extension || ExtensionCompare(entry->d_name, extension)) {
            CopyName(name, entry->d_name);
            return 0;
        }
    }
    return ksEndOfFile;
}

void KHostSystem::FindClose(void* handle) {
    if (handle)
        closedir(static_cast<DIR*>(handle));
}

char* KHostSystem::ReadLine(char* buffer, int size, FILE* file) {
    if (!buffer || size <= 0 || !file)
        return nullptr;
    if (!fgets(buffer, size, file))
        return nullptr;
    size_t n = strlen(buffer);
    if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
        buffer[n - 2] = '\n';
        buffer[n - 1] = '\0';
    }
    return buffer;
}
