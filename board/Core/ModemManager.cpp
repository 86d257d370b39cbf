#include "board/Core/ModemManager.h"

#include <list>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/EventSenders.h"
#include "board/Core/ModemDevice.h"
#include "board/Core/SystemInfo.h"

namespace {

constexpr uint32_t kGsmModule = 1;
constexpr uint32_t kFinishMaximum = 0x100000;
// The FIFO count is one byte: 255 bytes and the terminator.
constexpr size_t kReceiveBuffer = 260;

std::atomic<KModemEvents*> installed{nullptr};

KModemEvents& Events() {
    static KModemEvents senders;
    KModemEvents* events = installed.load();
    return events ? *events : senders;
}

// The model of each modem: two consecutive modems per GSM module of the
// module list, or the board's one model when the list is empty. A modem
// beyond the listed GSM modules has no model (0).
class KModemKinds {
public:
    explicit KModemKinds(const SystemInfo& info) : info(info), listed(!info.Slots.empty()) {}

    void StartCycle() { current = NextGsm(info.Slots.begin()); }

    uint32_t Of(uint32_t modem) {
        if (!listed)
            return info.ModemDevice;
        if (modem % 2 == 0 && modem != 0 && current != info.Slots.end())
            current = NextGsm(std::next(current));
        return current == info.Slots.end() ? 0 : current->modem;
    }

private:
    std::list<SlotModule>::const_iterator NextGsm(std::list<SlotModule>::const_iterator from) {
        while (from != info.Slots.end() && from->type != kGsmModule)
            ++from;
        return from;
    }

    const SystemInfo& info;
    const bool listed;
    std::list<SlotModule>::const_iterator current;
};

}  // namespace

void KModemEvents::AtOutput(uint32_t modem, const uint8_t* bytes, uint32_t length) {
    NotifyGsmAtEvent(modem, bytes, length);
}

void KModemEvents::SimPresence(uint32_t modem, uint32_t value) {
    NotifySimPdEvent(modem, value);
}

uint32_t ModemManager::ModemCount = 0;
std::atomic<int> ModemManager::ModemThread{0};
rozozi::KSemaphore ModemManager::FinishMessage(kFinishMaximum);

void ModemManager::InstallEvents(KModemEvents* events) {
    installed.store(events);
}

void* ModemManager::Start(uint32_t count) {
    if (count == 0)
        return nullptr;
    ModemCount = count;
    BuildDeviceSet();
    ModemThread = 1;
    return KHostSystem::StartThread(reinterpret_cast<void*>(&ModemManager::ATEventDispatcher),
                                    nullptr);
}

void ModemManager::Stop() {
    if (ModemCount == 0)
        return;
    ModemThread = 0;
    FinishMessage.Wait(StopWaitMs);
    ReleaseDeviceSet();
}

void ModemManager::Control(uint32_t, uint32_t) {
    DeviceLogFormat(Monitor::Debug, "Control (%s:%d) not done", rozozi::RepositoryPath(__FILE__),
                    __LINE__);
}

void* ModemManager::ATEventDispatcher(void*) {
    DeviceLogFormat(Monitor::Note, "PID: %d ATEventDispatcher", KHostSystem::GetCurrentProcId());
    KModemKinds kinds(SystemInfo::Ref());
    uint8_t buffer[kReceiveBuffer];
    uint32_t cycle = 0;
    while (ModemThread != 0) {
        kinds.StartCycle();
        cycle = cycle == SimPollCycles - 1 ? 0 : cycle + 1;
        bool idle = true;
        for (uint32_t modem = 0; modem < ModemCount; ++modem) {
            uint32_t count = 0;
            ModemRead(modem, count, buffer);
            if (count != 0) {
                Events().AtOutput(modem, buffer, count);
                idle = false;
            }
            if (kinds.Of(modem) == LeonModel && cycle == 0) {
                const int status = ModemControl(modem, ModemDevice::ReadStatus);
                if (status & SimPresentBit)
                    Events().SimPresence(modem, uint32_t(status & 1));
            }
        }
        KHostSystem::Delay(idle ? IdlePollMs : BusyPollMs);
    }
    FinishMessage.Release();
    return nullptr;
}

void ModemSendAT(uint32_t modem, const rozozi::KBufferHolder& holder) {
    ModemWrite(modem, holder.GetSize(), holder.GetData());
}

void ModemEnable(uint32_t modem) {
    ModemControl(modem, ModemDevice::Enable);
}

void ModemDisable(uint32_t modem) {
    ModemControl(modem, ModemDevice::Disable);
}

void ModemLedControl(uint32_t modem, uint8_t state) {
    ModemSetLed(modem, state);
}

void ModemAdjustBaudRate(uint32_t modem) {
    AdjustModemUartRate(modem);
}

void SimClientControl(uint32_t, uint8_t) {}
