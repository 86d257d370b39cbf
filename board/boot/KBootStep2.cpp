#include "board/boot/KBootStep2.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/boot/BootHelpers.h"

namespace board::boot {

namespace {
constexpr const char* kApplication = "boardapp.am17";
}

const KBootStep2::KConfigFile KBootStep2::kLogging = {
    "klog.cfg",
    "klog.crc.cfg",
    "/etc/pelmo/config/klog.cfg",
    "tftp get error on klog.cfg",
    "CRC error on klog.cfg (%d)",
    "replace error on klog.cfg"};
const KBootStep2::KConfigFile KBootStep2::kSystem = {
    "system.yaml",
    "system.crc.yaml",
    "/etc/pelmo/config/system.yaml",
    "tftp get error on system.yaml",
    "CRC error on system.yaml",
    "replace error on system.yaml"};

bool KBootStep2::TryInstall(const KConfigFile& file) {
    const int checked = FetchChecked(server, file.name, file.crcName);
    if (checked == kFetchFailed) {
        LogWarning(file.fetchWarning);
        return false;
    }
    if (checked != 0) {
        char text[128];
        snprintf(text, sizeof text, file.crcWarning, checked);
        LogWarning(text);
        return false;
    }
    if (replaceconfig(server, file.name)) {
        LogWarning(file.replaceWarning);
        return false;
    }
    KModuleSystem& system = KModuleSystem::Current();
    if (rename(system.Path(file.name).c_str(), system.Path(file.installed).c_str()) != 0) {
        LogWarning(std::string("install error on ") + file.name + " [" + strerror(errno) + "]");
        return false;
    }
    return true;
}

void KBootStep2::Install(const KConfigFile& file) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (TryInstall(file))
            return;
        KModuleSystem::Current().Sleep(kRetryMs);
    }
    FatalReboot("Maximum retries reached trying to run boot application, reboot in %i seconds");
}

void KBootStep2::Run() {
    if (!init_watchdog())
        FatalReboot("Fail to initialize /dev/watchdog, reboot in %i seconds");
    if (kgetappparams(server, host) != 0)
        FatalReboot("Invalid kernel cmdline params, reboot in %i seconds");
    Install(kLogging);
    Install(kSystem);
    KModuleSystem& system = KModuleSystem::Current();
    // The application of this directory, the one that came checked in the
    // package, not whatever the search path would find first.
    const std::string program = std::string("./") + kApplication;
    chmod(program.c_str(), 0755);
    const int error = system.Exec(program, {kApplication});
    LogError(std::string("Error starting application! [") + strerror(error) + "]");
    system.Sleep(120 * 1000);
    system.Reboot();
    system.Exit(1);
    abort();
}

}  // namespace board::boot
