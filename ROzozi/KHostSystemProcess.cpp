// Places, dynamic libraries, text helpers, the run-once lock and the process
// of the operating-system layer.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "ROzozi/KHostSystem.h"

namespace {

// The fixed places of the system and their one override each, read once.
struct KPlaces {
    std::string work;
    std::string log;
    std::string run;
    std::string core;
    std::string syslogFile;

    // Never destroyed: detached threads may still ask for a place while the
    // process runs its exit handlers.
    static const KPlaces& Get() {
        static const KPlaces* places = new KPlaces;
        return *places;
    }

private:
    KPlaces()
        : work(WithSlash(FromEnvironment("PELMO_WORK_DIR", "/etc/pelmo/"))),
          log(WithoutSlash(FromEnvironment("PELMO_LOG_DIR", "/var/log/pelmo"))),
          run(WithoutSlash(FromEnvironment("PELMO_RUN_DIR", "/var/run"))),
          core(WithoutSlash(FromEnvironment("PELMO_CORE_DIR", "/var/tmp/pelmo"))),
          syslogFile(FromEnvironment("PELMO_SYSLOG_FILE", "")) {}

    static std::string FromEnvironment(const char* name, const char* fallback) {
        const char* value = getenv(name);
        return value && *value ? value : fallback;
    }
    static std::string WithSlash(std::string path) {
        if (path.back() != '/')
            path += '/';
        return path;
    }
    static std::string WithoutSlash(std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
};

// The key under which the daemon that manages the boards keeps its
// semaphore set.
constexpr const char* kRunOncePath = "/usr/sbin/corevox-daemon";
constexpr int kRunOnceProject = 66;

int DescriptorOf(void* process) {
    return process ? *static_cast<int*>(process) : -1;
}

}  // namespace

const char* KHostSystem::GetWorkDirectory() {
    return KPlaces::Get().work.c_str();
}
const char* KHostSystem::GetLogDirectory() {
    return KPlaces::Get().log.c_str();
}
const char* KHostSystem::GetRunDirectory() {
    return KPlaces::Get().run.c_str();
}
const char* KHostSystem::GetCoreDirectory() {
    return KPlaces::Get().core.c_str();
}
const char* KHostSystem::GetSysLogFile() {
    return KPlaces::Get().syslogFile.c_str();
}

bool KHostSystem::TestRunOnce() {
    key_t key = ftok(kRunOncePath, kRunOnceProject);
    if (key == -1)
        return false;
    int set = semget(key, 0, 0);
    if (set == -1)
        return false;
    return semctl(set, 0, GETVAL) > 0;
}

void* KHostSystem::LoadDllLibrary(const char* library, char** error) {
    void* handle = dlopen(library, RTLD_NOW);
    if (!handle && error)
        *error = dlerror();
    return handle;
}

void* KHostSystem::GetDllProcAddress(void* library, const char* symbol) {
    dlerror();
    void* address = dlsym(library, symbol);
    return dlerror() ? nullptr : address;
}

int KHostSystem::AtoI(const char* text) {
    return text ? int(strtol(text, nullptr, 10)) : 0;
}

char* KHostSystem::ItoA(int value, char* buffer, int) {
    if (buffer)
        snprintf(buffer, 11, "%i", value);
    return buffer;
}

char* KHostSystem::StrTrim(char* text) {
    if (!text)
        return nullptr;
    char* begin = text;
    while (*begin && isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    size_t n = strlen(begin);
    while (n > 0 && isspace(static_cast<unsigned char>(begin[n - 1])))
        --n;
    memmove(text, begin, n);
    text[n] = '\0';
    return text;
}

int KHostSystem::StriCmp(const char* a, const char* b) {
    return strcasecmp(a, b);
}

int KHostSystem::GetCurrentProcId() {
    return int(getpid());
}

void* KHostSystem::OpenExternalProcess(unsigned long long pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/mem";
    return new (std::nothrow) int(open(path.c_str(), O_RDWR));
}

void KHostSystem::CloseExternalProcess(void* process) {
    int fd = DescriptorOf(process);
    if (fd != -1)
        close(fd);
    delete static_cast<int*>(process);
}

bool KHostSystem::ReadExternalMemory(void* process, void* address, void*, int, unsigned long*) {
    int fd = DescriptorOf(process);
    if (fd == -1)
        return false;
    off_t at = off_t(reinterpret_cast<uintptr_t>(address));
    return lseek(fd, at, SEEK_SET) == at;
}

bool KHostSystem::WriteExternalMemory(void* process, void* address, void*, int, unsigned long*) {
    int fd = DescriptorOf(process);
    off_t at = off_t(reinterpret_cast<uintptr_t>(address));
    return lseek(fd, at, SEEK_SET) == at;
}
