// The hardware start and stop of the module, in their order.
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/KSpiBridge.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KBoardComponents.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace {
enum CancellerKind : uint32_t { kE1Canceller = 0, kFxoCanceller = 1, kFxsCanceller = 2 };
}

void PravikEnv::FetchKernelModules() {
    GetPacket("pelmo_am17_mcaspol.ko");
    GetPacket("pelmo_am17_gpio.ko");
}

void PravikEnv::FetchHardwareFiles() {
    HardwareSet& hardware = BoardHardware();
    GetPacket(hardware.FpgaFileName());
    const SystemInfo& info = SystemInfo::Ref();
    EchoCancellerManager& cancellers = EchoCancellerManager::Ref();
    if (info.LinkCount != 0)
        cancellers.DownloadFirmware(kE1Canceller);
    if (info.FxsCount != 0)
        cancellers.DownloadFirmware(kFxsCanceller);
    if (info.FxoCount != 0)
        cancellers.DownloadFirmware(kFxoCanceller);
    GetPacket(hardware.DspFileName());
    if (HardwareInit::AudiodRequired)
        GetPacket("voxd");
}

void PravikEnv::StartHardware() {
    KBoardComponents& components = KBoardComponents::Current();
    if (HardwareInit::WatchdogRequired)
        components.StartWatchdogSupervisor();
    if (HardwareInit::RebootServer)
        components.StartServiceServer();
    if (KEmbeddedBoard::BoardModel != 0) {
        DeviceLog(HardwareInit::warn, "reloading hardware abstraction layer.");
        StopHardware();
    }
    // The description is loaded once per process: a second load would add
    // the counts onto the first.
    if (!SystemInfo::Ref().Loaded)
        LoadSystemInfo();
    FetchKernelModules();
    DetectSlots();
    DetectEchoCancellerVendor();
    CheckSlotLayout();
    FetchHardwareFiles();
    BoardHardware().Initialize();
    components.StartAudioDaemon();
    components.StartLedThread();
}

void PravikEnv::StopHardware() {
    KBoardComponents& components = KBoardComponents::Current();
    components.StopLedThread();
    if (HardwareInit::WatchdogRequired)
        components.StopWatchdog();
    components.StopAudioDaemon();
    BoardHardware().Release();
    KSpiBridge::Close();
    KGpioBridge::ReleaseResource();
    KMcaspBridge::Close();
}
