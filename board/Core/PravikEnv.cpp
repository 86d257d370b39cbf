#include "board/Core/PravikEnv.h"

#include <cstdlib>

#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/Watchdog.h"

std::atomic<int32_t> PravikEnv::WatchdogRunState{0};
std::atomic<int32_t> PravikEnv::AudiodPid{0};

void PravikEnv::StopWatchdogPulses() {
    WatchdogRunState = 0;
    DeviceLog(HardwareInit::trace, "hanging the watchdog pulses");
    WakeWatchdogSupervisor();
}

void PravikEnv::SystemResetNow() {
    DeviceLog(HardwareInit::info, "SystemResetNow");
    board::KModuleSystem& system = board::KModuleSystem::Current();
    system.Reboot();
    system.Exit(-1);
    // Exit never returns; an installed system that broke that rule ends here.
    abort();
}
