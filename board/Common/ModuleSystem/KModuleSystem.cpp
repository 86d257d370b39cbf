#include "board/Common/ModuleSystem/KModuleSystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "ROzozi/KHostSystem.h"

extern char** environ;

namespace board {

namespace {

constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;

std::atomic<KModuleSystem*> installed{nullptr};

std::string ReadRoot() {
    const char* value = getenv("PELMO_MODULE_ROOT");
    std::string root = value && *value ? value : "/";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

int WaitForExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return kNotStarted;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
    return kNotStarted;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

}  // namespace

const std::string& KModuleSystem::Root() {
    static const std::string root = ReadRoot();
    return root;
}

std::string KModuleSystem::Path(const std::string& modulePath) {
    if (modulePath.empty() || modulePath.front() != '/') return modulePath;
    const std::string& root = Root();
    return root == "/" ? modulePath : root + modulePath;
}

int KModuleSystem::Run(const std::vector<std::string>& arguments, bool quiet) {
    if (arguments.empty()) return kNotStarted;
    SpawnActions actions;
    if (quiet) posix_spawn_file_actions_addclose(actions.get(), STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) != 0)
        return kNotStarted;
    return WaitForExit(child);
}

void KModuleSystem::Reboot() {
    sync();
    reboot(RB_AUTOBOOT);
}

void KModuleSystem::Exit(int status) { exit(status); }

void KModuleSystem::Sleep(uint32_t ms) { KHostSystem::Delay(ms); }

KModuleSystem& KModuleSystem::Current() {
    static KModuleSystem real;
    KModuleSystem* system = installed.load(std::memory_order_acquire);
    return system ? *system : real;
}

void KModuleSystem::Install(KModuleSystem* system) {
    installed.store(system, std::memory_order_release);
}

}  // namespace board
