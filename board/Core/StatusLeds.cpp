#include "board/Core/StatusLeds.h"

#include <memory>

#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KPacedLoop.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/SystemInfo.h"

namespace {

constexpr unsigned kSemaphoreMaximum = 1048576;
// The 16-modem GSM board wires its LEDs to other pins.
constexpr uint32_t kGsm16BaseBoard = 2;

void Drive(KGpioBasic& pin, bool high) {
    if (high)
        pin.Set();
    else
        pin.Clear();
}

}  // namespace

std::atomic<bool> PravikEnv::LedThreadRunning{false};
rozozi::KSemaphore PravikEnv::LedThreadFinished(kSemaphoreMaximum);

KPacedLoop& LedThreadPace() {
    static KPacedLoop pace(kLedStepMs);
    return pace;
}

KStatusLedPins StatusLedPins(uint32_t baseBoard) {
    if (baseBoard == kGsm16BaseBoard)
        return {{KGpioBasic::CpuGsm_LD6, KGpioBasic::CpuGsm_LD5, KGpioBasic::CpuGsm_J1}};
    return {{KGpioBasic::Cpu_LD3, KGpioBasic::Cpu_LD1, KGpioBasic::Ext_LED1}};
}

void StartLedThread() {
    LedThreadPace().Arm();
    while (PravikEnv::LedThreadFinished.Wait(0)) {
    }
    PravikEnv::LedThreadRunning = true;
    KHostSystem::StartThread(reinterpret_cast<void*>(&PravikEnv::LedThread), nullptr);
}

void StopLedThread() {
    // No thread runs unless the flag was set.
    if (!PravikEnv::LedThreadRunning.exchange(false))
        return;
    LedThreadPace().Wake();
    // A thread that does not end in time is left behind; the stop goes on.
    PravikEnv::LedThreadFinished.Wait(kLedStopWaitMs);
}

void* PravikEnv::LedThread(void*) {
    LogThreadStart("LedThread");
    const KStatusLedPins pins = StatusLedPins(SystemInfo::Ref().BaseBoard);
    std::unique_ptr<KGpioBasic> led[3];
    for (int i = 0; i < 3; ++i)
        led[i] = std::make_unique<KGpioBasic>(pins.led[i]);
    int phase = 0;
    while (LedThreadRunning) {
        Drive(*led[0], phase == 0);
        Drive(*led[2], phase == 0);
        // LED 2 blinks with the others only while the host is there.
        const bool hostUp = KRiviz::KRivizClient::CommunicationReady;
        Drive(*led[1], hostUp && phase == 0);
        phase ^= 1;
        LedThreadPace().Pause();
    }
    for (std::unique_ptr<KGpioBasic>& pin : led) {
        pin->Set();
        pin.reset();
    }
    LedThreadFinished.Release();
    return nullptr;
}

void SetLinkLed(uint32_t code, uint32_t state) {
    const uint32_t led = code >> 8, link = code & 0xFF;
    if ((led != 1 && led != 2) || link > 3 || state == 2)
        return;
    FpgaTrunkV2CommandSet::Ref().SetClockMode(int(link), led == 1 ? 1 : 0, state == 0 ? 1 : 0);
}
