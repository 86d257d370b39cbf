#include "board/Common/ModuleSystem/KModuleSystem.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "ROzozi/KExec.h"
#include "ROzozi/KHostSystem.h"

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

void KModuleSystem::Reboot() {
    sync();
    reboot(RB_AUTOBOOT);
}

void KModuleSystem::Exit(int status) {
    exit(status);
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
