#include "board/Common/ModuleSystem/KModuleSystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/reboot.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ROzozi/KExec.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogManager.h"

extern char** environ;

namespace board {

namespace {

std::atomic<KModuleSystem*> installed{nullptr};

std::string ReadRoot() {
    const char* value = getenv("PELMO_MODULE_ROOT");
    std::string root = value && *value ? value : "/";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

}  // namespace

const std::string& KModuleSystem::Root() {
    static const std::string root = ReadRoot();
    return root;
}

std::string KModuleSystem::Path(const std::string& modulePath) {
    if (modulePath.empty() || modulePath.front() != '/')
        return modulePath;
    const std::string& root = Root();
    return root == "/" ? modulePath : root + modulePath;
}

int KModuleSystem::Run(const std::vector<std::string>& arguments, bool quiet) {
    return rozozi::Run(std::vector<rozozi::kstring>(arguments.begin(), arguments.end()), quiet);
}

int KModuleSystem::RunCapturing(const std::vector<std::string>& arguments,
                                std::string& errorOutput, size_t limit) {
    errorOutput.clear();
    int ends[2];
    if (arguments.empty() || pipe2(ends, O_CLOEXEC) != 0) {
        errorOutput = arguments.empty() ? "no program" : strerror(errno);
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    // Drained to its end, so a talkative program never blocks on a full pipe.
    char block[512];
    for (ssize_t got; (got = read(ends[0], block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        errorOutput.append(block, std::min(size_t(got), limit - std::min(limit, errorOutput.size())));
    }
    close(ends[0]);
    if (spawned != 0) {
        errorOutput = std::string(strerror(spawned)).substr(0, limit);
        return -1;
    }
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int KModuleSystem::Exec(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    return errno;
}

bool KModuleSystem::SetClock(int64_t secondsSince1970) {
    const timeval now{time_t(secondsSince1970), 0};
    return settimeofday(&now, nullptr) == 0;
}

void KModuleSystem::Reboot() {
    sync();
    reboot(RB_AUTOBOOT);
}

void KModuleSystem::Exit(int status) {
    // The process ends here while its other threads still run (a reset from
    // a timer thread ends the board application under its device threads):
    // exit() would destroy the objects of static storage under them, and
    // they would go on using freed semaphores, mutexes and tables. The
    // process's last log lines go out first (the remote ones within the log
    // client's own bound), then it ends without the exit handlers.
    KLogManager::DeliverQueuedLines();
    if (KLogManager* manager = KLogManager::Instance())
        manager->FlushWriters();
    fflush(nullptr);
    _exit(status);
}

void KModuleSystem::Sleep(uint32_t ms) {
    KHostSystem::Delay(ms);
}

KModuleSystem& KModuleSystem::Current() {
    static KModuleSystem real;
    KModuleSystem* system = installed.load(std::memory_order_acquire);
    return system ? *system : real;
}

void KModuleSystem::Install(KModuleSystem* system) {
    installed.store(system, std::memory_order_release);
}

}  // namespace board
