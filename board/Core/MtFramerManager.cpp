#include "board/Core/MtFramerManager.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <memory>
#include <string>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/EventSenders.h"
#include "board/Core/Framer/TrunkByPassSupervisor.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/StatusLeds.h"
#include "board/Core/SystemInfo.h"

uint32_t MtFramerManager::ValidSyncReference = 0;
uint32_t MtFramerManager::GoodSyncReference = 0;
uint32_t MtFramerManager::CurrentSyncReference = 0;
uint32_t MtFramerManager::_LinkCount = 0;
rozozi::KThreadMutex MtFramerManager::FramerMutex;
rozozi::KSemaphore MtFramerManager::FramerTaskFinished(1);
const KLogChannel MtFramerManager::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel MtFramerManager::trace{&Monitor::MonitorLogger, klTrace};

namespace {

constexpr uint8_t kFramerId = 0x78;
constexpr uint32_t kClockFirst = 0x11;
constexpr int kClockLine = 0, kClockFreeRun = 1, kClockHoldover = 2;
constexpr uint32_t kSilence = 3072, kDsp = 512, kWrongTimeslot = 128;
constexpr uint32_t kTaskWaitMs = 10000;

std::unique_ptr<uint8_t[]> MtAPIData;
MtManager* MtMgrHandle = nullptr;
std::unique_ptr<MtDevice*[]> MtDevHandle;
std::atomic<bool> FramerRunning{false};
std::atomic<bool> FramerStarted{false};
// Wakes the framer thread out of its pause between passes, so that a stop
// does not wait for it.
rozozi::KSemaphore FramerWake(1);
// Released once the framer thread has taken its LEDs and scheduling.
rozozi::KSemaphore FramerTaskReady(1);

// Time of the passes since the thread's start, in CycleMs steps.
uint32_t elapsedMs = 0, nextBlinkMs = 0, nextPllMs = 0;
int blinkPhase = 0;
bool pllRead = false;
uint8_t lastPllStatus = 0;
uint32_t lastPllCounter = 0;

class KFramerLock {
public:
    KFramerLock() { MtFramerManager::FramerMutex.Lock(); }
    ~KFramerLock() { MtFramerManager::FramerMutex.Unlock(); }
};

void LogResult(const char* call, uint32_t link, MtResult result) {
    if (result == mtrc_SUCCESS)
        return;
    DeviceLogFormat(MtFramerManager::note, "%s( %u ) = %d:%s", call, link, int(result),
                    MtResultName(result));
}

// The trunk command set of the second generation, which alone selects the
// clock and has the PLL; null on a first-generation board.
FpgaTrunkV2CommandSet* ClockSet() {
    return dynamic_cast<FpgaTrunkV2CommandSet*>(&FpgaTrunkV2CommandSet::Ref());
}

void SetClockMode(int mode) {
    if (FpgaTrunkV2CommandSet* clock = ClockSet())
        clock->SetClockRegisters(mode, kClockFirst);
}

void SetLeds(uint32_t link, uint32_t first, uint32_t second) {
    SetLinkLed(256 + link, first);
    SetLinkLed(512 + link, second);
}

void AllLedsOff() {
    for (uint32_t l = 0; l < MtFramerManager::_LinkCount; ++l)
        SetLeds(l, 0, 0);
}

// Callbacks of the framer layer: on the framer thread, FramerMutex held.
void OnLayerLinkUp(uint32_t link) {
    DeviceLogFormat(MtFramerManager::note, "LinkUp( %u )", link);
    OnLinkUp(link);
}

void OnLayerLinkDown(uint32_t link) {
    DeviceLogFormat(MtFramerManager::note, "LinkDown( %u )", link);
    OnLinkDown(link);
}

void OnLayerLinkInvalid(uint32_t link) {
    DeviceLogFormat(MtFramerManager::note, "LinkInvalid( %u )", link);
    NotifyLinkStatus(link, MtAlarmAE1);
}

void OnLayerLinkAlarm(uint32_t link, uint8_t alarm) {
    DeviceLogFormat(MtFramerManager::trace, "LinkAlarm( %u, 0x%02X%s )", link, alarm,
                    MtAlarmTag(alarm));
    if (alarm == MtAlarmNone)
        SetLinkLed(512 + link, 1);
    else if (alarm == MtAlarmANI || alarm == MtAlarmAE1)
        SetLeds(link, 1, 1);
    else
        SetLinkLed(256 + link, 1);
    NotifyLinkStatus(link, alarm);
}

void OnLayerCasChanged(uint32_t link, uint32_t channel, uint8_t abcd) {
    KFramerLock hold;
    OnCasLineState(link, channel, abcd);
}

void OnLayerErrorCounters(uint32_t link, const uint32_t* counters) {
    uint16_t cut[KRiviz::KLinkErrorsMsg::CounterCount];
    for (uint32_t i = 0; i < KRiviz::KLinkErrorsMsg::CounterCount; ++i)
        cut[i] = uint16_t(counters[i]);
    NotifyLinkErrors(link, cut);
}

void OnLayerSyncLost(uint32_t link) {
    MtFramerManager::GoodSyncReference &= ~(1u << link);
    MtFramerManager::UpdateSyncReference();
}

void OnLayerSyncFound(uint32_t link) {
    MtFramerManager::GoodSyncReference |= 1u << link;
    MtFramerManager::UpdateSyncReference();
}

const MtCallbacks kManagerCallbacks = {
    &OnLayerLinkUp,     &OnLayerLinkDown,      &OnLayerLinkInvalid, &OnLayerLinkAlarm,
    &OnLayerCasChanged, &OnLayerErrorCounters, &OnLayerSyncLost,    &OnLayerSyncFound,
};

void FreeLayer() {
    MtDevHandle.reset();
    MtAPIData.reset();
    MtMgrHandle = nullptr;
}

// The blink phase on the first LED of a link without alarm, on the second
// of a link with one.
void BlinkLeds() {
    blinkPhase ^= 1;
    for (uint32_t l = 0; l < MtFramerManager::_LinkCount; ++l) {
        uint8_t alarm = 0;
        if (MtCmd_GetAlarmState(MtDevHandle[l], &alarm) != mtrc_SUCCESS)
            return;
        if (alarm == MtAlarmNone)
            SetLeds(l, uint32_t(blinkPhase), 1);
        else if (alarm == MtAlarmANI || alarm == MtAlarmAE1)
            SetLeds(l, 1, 1);
        else
            SetLeds(l, 1, uint32_t(blinkPhase));
    }
}

void LogPllStatus(uint8_t status) {
    static const char* const tracking[] = {"on", "off", "hold", "3"};
    static const char* const alarms[] = {"none",  "0,0,1", "0,1,0", "0,1,1",
                                         "1,0,0", "1,0,1", "1,1,0", "1,1,1"};
    DeviceLogFormat(MtFramerManager::note,
                    "DPLL Status: 0x%02X \"speed=%d tracking=%s alarm=%s locked=%d\"", status,
                    status >> 6, tracking[(status >> 4) & 3], alarms[(status >> 1) & 7],
                    status & 1);
}

void PollPll() {
    FpgaTrunkV2CommandSet* clock = ClockSet();
    if (!clock)
        return;
    const uint8_t status = clock->ReadFramerStatus();
    if (!pllRead || status != lastPllStatus)
        LogPllStatus(status);
    lastPllStatus = status;
    const uint32_t counter = clock->ReadFramerInterrupts() & 0xFFFFFF;
    if (!pllRead || counter != lastPllCounter) {
        DeviceLogFormat(MtFramerManager::trace, "DPLL Counter: 0x%X", counter);
        // The shorter way round the 24-bit circle.
        uint32_t jitter = (counter - lastPllCounter) & 0xFFFFFF;
        if (jitter > 0x800000)
            jitter = 0x1000000 - jitter;
        if (pllRead && jitter > 9)
            DeviceLogFormat(MtFramerManager::note, "DPLL Counter (0x%X) with jitter: 0x%x/d'%u",
                            counter, jitter, jitter);
    }
    lastPllCounter = counter;
    pllRead = true;
}

void SetRealTimePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_RR) / 2;
    const int error = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    if (error != 0)
        DeviceLog(MtFramerManager::note, rozozi::kstring("unable to set FramerTask priority: ") +
                                             strerror(error) + ": system may not work properly!");
}

// The line setting of the link's interface: 120 ohms on an RJ45 trunk
// module (interface type 2), 75 ohms otherwise; T1 always 100 ohms.
bool Is120OhmInterface(uint32_t link) {
    uint32_t first = 0;
    for (const SlotInfo& slot : SystemInfo::Ref().Slots) {
        if (slot.type != 4 && slot.type != 5)
            continue;
        if (link < first + slot.count)
            return slot.connector == 2;
        first += slot.count;
    }
    return false;
}

uint32_t Impedance(uint32_t link, bool e1) {
    FpgaTrunkCommandSet& trunk = FpgaTrunkV2CommandSet::Ref();
    if (e1 && Is120OhmInterface(link)) {
        trunk.SetImpedance(int(link), 3);
        DeviceLogFormat(MtFramerManager::note, "Set link impedance %u to 120 ohms", link);
        return 2;
    }
    if (e1) {
        trunk.SetImpedance(int(link), 1);
        DeviceLogFormat(MtFramerManager::note, "Set link impedance%u to 75 ohms", link);
        return 0;
    }
    trunk.SetImpedance(int(link), 2);
    DeviceLogFormat(MtFramerManager::note, "Set link impedance%u to 100 ohms", link);
    return 1;
}

// The line code and trunk type of a configuration's line mode.
uint8_t LineCode(uint32_t link, uint32_t mode, int& type) {
    switch (mode) {
        case 1:
            type = 1;
            return 1;
        case 2:
            type = 2;
            return 6;
        case 3:
            type = 2;
            return 10;
        case 4:
            type = 3;
            return 14;
        default:
            DeviceLogFormat(MtFramerManager::note,
                            "Unknown mode (%u) for link %u, using default (E1)...", mode, link);
            return 1;
    }
}

}  // namespace


MtDevice* MtFramerManager::Handle(uint32_t link) {
    return link < _LinkCount ? MtDevHandle[link] : nullptr;
}

void MtFramerManager::Init(uint32_t links) {
    if (links == 0)
        return;
    DeviceLog(Monitor::Note, rozozi::kstring("MtFramerAPI Version: ") + MtMgr_GetVersion());
    const size_t size = MtBlockSize(links);
    MtAPIData = std::make_unique<uint8_t[]>(size);
    std::memset(MtAPIData.get(), 0, size);
    MtDevHandle = std::make_unique<MtDevice*[]>(links);
    for (uint32_t l = 0; l < links; ++l)
        MtDevHandle[l] = nullptr;
    uint32_t count = 0;
    const MtResult result = MtMgr_Init(MtAPIData.get(), size, &count, &MtMgrHandle);
    DeviceLogFormat(trace, "MtMgr_Init( %p ) { %u } = %d:%s", static_cast<void*>(MtAPIData.get()),
                    links, int(result), MtResultName(result));
    if (result != mtrc_SUCCESS) {
        FreeLayer();
        throw KTemplateException<KFramerError>("MtFramerAPI bad init: %d:<%s>", int(result),
                                                        MtResultName(result));
    }
    if (count != links) {
        MtMgr_Terminate(MtMgrHandle);
        FreeLayer();
        throw KTemplateException<KFramerError>("bad dev capacity");
    }
    MtMgr_Callbacks = kManagerCallbacks;
    ValidSyncReference = GoodSyncReference = CurrentSyncReference = 0;
    elapsedMs = 0;
    nextBlinkMs = LedBlinkMs;
    nextPllMs = PllFirstPollMs;
    pllRead = false;
    _LinkCount = links;
    while (FramerTaskFinished.Wait(0)) {
    }
    while (FramerWake.Wait(0)) {
    }
    while (FramerTaskReady.Wait(0)) {
    }
    FramerRunning = true;
    FramerStarted = KHostSystem::StartThread(reinterpret_cast<void*>(&FramerTask), nullptr) != nullptr;
    // The clock and the framers are set once the thread has set its LEDs and
    // its scheduling: one FPGA user at a time.
    if (FramerStarted && !FramerTaskReady.Wait(kTaskWaitMs))
        DeviceLog(note, "FramerTask did not start in time");
    StartHdlc();
    for (uint32_t pair = 0; pair < ByPassPairs; ++pair) {
        delete ByPassSupervisor[pair];
        ByPassSupervisor[pair] = new TrunkByPassSupervisor(pair * 2);
    }
    SetClockMode(kClockFreeRun);
    DeviceLog(note, "CurrentSyncReference = freerun");
    for (uint32_t l = 0; l < links; ++l) {
        const uint8_t id = ReadRegister(l, 0x3F);
        if (id != kFramerId)
            DeviceLogFormat(Monitor::Note, "Framer[%u].id = 0x%02X", l, id);
        ReportInitStep(rozozi::fstring("Framer[%u]", l), id == kFramerId);
    }
}

void MtFramerManager::Terminate() {
    const bool started = FramerStarted.exchange(false);
    FramerRunning = false;
    if (_LinkCount == 0)
        return;
    FramerWake.Release();
    if (started && !FramerTaskFinished.Wait(kTaskWaitMs))
        DeviceLog(note, "FramerTask did not end in time");
    StopHdlc(kTaskWaitMs);
    // A stopped manager drives no relay: the supervisors' timers end here.
    for (TrunkByPassSupervisor*& pair : ByPassSupervisor) {
        delete pair;
        pair = nullptr;
    }
    KFramerLock hold;
    for (uint32_t l = 0; l < _LinkCount; ++l) {
        if (!MtDevHandle[l])
            continue;
        LogResult("MtCmd_StopLInk", l, MtCmd_StopLink(MtDevHandle[l]));
        LogResult("MtCmd_CloseDevice", l, MtCmd_CloseDevice(MtDevHandle[l]));
    }
    const MtResult result = MtMgr_Terminate(MtMgrHandle);
    DeviceLogFormat(trace, "MtMgr_Terminate() = %d:%s", int(result), MtResultName(result));
    MtMgr_Callbacks = {};
    FreeLayer();
    _LinkCount = 0;
}

void* MtFramerManager::FramerTask(void*) {
    LogThreadStart("FramerTask");
    {
        KFramerLock hold;
        AllLedsOff();
    }
    SetRealTimePriority();
    FramerTaskReady.Release();
    while (FramerRunning) {
        FramerWake.Wait(CycleMs);
        if (!FramerRunning)
            break;
        Pass();
    }
    {
        KFramerLock hold;
        AllLedsOff();
    }
    FramerTaskFinished.Release();
    return nullptr;
}

void MtFramerManager::Pass() {
    KFramerLock hold;
    if (!MtMgrHandle)
        return;
    MtMgr_Tick(MtMgrHandle);
    MtMgr_Process(MtMgrHandle);
    elapsedMs += CycleMs;
    if (elapsedMs >= nextBlinkMs) {
        nextBlinkMs += LedBlinkMs;
        BlinkLeds();
    }
    if (elapsedMs >= nextPllMs) {
        nextPllMs += PllPollMs;
        PollPll();
    }
}

void MtFramerManager::ConfigureLink(uint32_t link, const KRiviz::KLinkConfig& config) {
    if (link >= _LinkCount)
        return;
    int type = KEmbeddedBoard::TType;
    const uint8_t lineCode = LineCode(link, config.lineType, type);
    const bool typeChange = (KEmbeddedBoard::TType == 1 && type > 1) ||
                            (KEmbeddedBoard::TType > 1 && type == 1);
    KEmbeddedBoard::TType = type;
    const bool e1 = (lineCode & 0x03) == 1;
    MtOpenConfig open;
    open.Device = open.Link = link;
    open.SyncMode = 0;
    open.StartupTimeoutMs = config.startTime;
    open.RecoveryDelayMs = config.releaseTime;
    open.LossDelayMs = config.alarmTime;
    open.CounterPeriodMs = config.errorCounterCheckInterval;
    open.CrcEnabled = config.crc4;
    open.CasEnabled = config.cas;
    open.CasDebounceMs = config.casLineValidateTime;
    open.CasIdle = config.constant;
    open.HdlcEnabled = 0;
    open.LineCode = lineCode;
    open.Impedance = Impedance(link, e1);
    EnableHdlc(link, config.commonChannel != 0);
    DeviceLogFormat(note, "Setting fpga-hdlc[%u]=enabled", link);
    HardwareSet& hardware = BoardHardware();
    FpgaCommandSet& fpga = FpgaCommandSet::Ref();
    if (typeChange) {
        hardware.BuildChannelMap(KEmbeddedBoard::TType);
        fpga.SwitchAllAudio();
    }
    fpga.SetLinkTimeslot(int(link), e1 ? 16 : 23);
    fpga.SwitchTrunkAudio(int(link), e1 ? 1 : (config.cas ? 3 : 2));

    KFramerLock hold;
    MtResult result = MtCmd_OpenDevice(MtMgrHandle, &open, &MtDevHandle[link]);
    if (result == mtrc_DEVICE_BUSY) {
        const MtResult stopped = MtCmd_StopLink(MtDevHandle[link]);
        LogResult("MtCmd_StopLink", link, stopped);
        if (stopped == mtrc_SUCCESS)
            DeviceLogFormat(note, "Link %u was running.", link);
        LogResult("MtCmd_CloseDevice", link, MtCmd_CloseDevice(MtDevHandle[link]));
        result = MtCmd_OpenDevice(MtMgrHandle, &open, &MtDevHandle[link]);
    }
    LogResult("MtCmd_OpenDevice", link, result);
    if (config.clockFromLine)
        ValidSyncReference |= 1u << link;
    else
        ValidSyncReference &= ~(1u << link);
    DeviceLogFormat(note, "Configuring framer[%u] with: CAS=%s, HDLC[0]=disabled%s", link,
                    config.cas ? "enabled" : "disabled", config.clockFromLine ? " (Sync)" : "");
}

void MtFramerManager::StartLink(uint32_t link) {
    KFramerLock hold;
    UpdateSyncReference();
    LogResult("MtCmd_StartLink", link, MtCmd_StartLink(Handle(link)));
}

void MtFramerManager::StopLink(uint32_t link) {
    KFramerLock hold;
    UpdateSyncReference();
    LogResult("MtCmd_StopLink", link, MtCmd_StopLink(Handle(link)));
}

void MtFramerManager::SetCRC(uint32_t link, uint8_t enable) {
    KFramerLock hold;
    LogResult("MtCmd_SetCRC", link, MtCmd_SetCRC(Handle(link), enable));
}

void MtFramerManager::SetSyncMode(uint32_t link, uint8_t enable) {
    KFramerLock hold;
    LogResult("MtCmd_SetSyncMode", link, MtCmd_SetSyncMode(Handle(link), enable ? 2 : 1));
}

void MtFramerManager::LinkClearErrors(uint32_t link) {
    KFramerLock hold;
    LogResult("MtCmd_LinkClearErrors", link, MtCmd_LinkClearErrors(Handle(link)));
}

void MtFramerManager::CASSetLineState(uint32_t link, uint32_t channel, uint32_t abcd) {
    KFramerLock hold;
    LogResult("MtCmd_CASSetLineState", link,
              MtCmd_CASSetLineState(Handle(link), channel, uint8_t(abcd & 0xFF)));
}

void MtFramerManager::CASGetLineState(uint32_t link, uint32_t channel) {
    KFramerLock hold;
    uint8_t abcd = 0;
    const MtResult result = MtCmd_CASGetLineState(Handle(link), channel, &abcd);
    LogResult("MtCmd_CASGetLineState", link, result);
    OnCasLineState(link, channel, result == mtrc_SUCCESS ? abcd : 0);
}

uint8_t MtFramerManager::CASQuietlyGetLineState(uint32_t link, uint32_t channel) {
    KFramerLock hold;
    uint8_t abcd = 0;
    const MtResult result = MtCmd_CASGetLineState(Handle(link), channel, &abcd);
    LogResult("MtCmd_CASQuietlyGetLineState", link, result);
    return result == mtrc_SUCCESS ? abcd : 0;
}

void MtFramerManager::ReadErrorCounters(uint32_t link,
                                        uint16_t (&counters)[MtReportedCounterCount]) {
    KFramerLock hold;
    const uint32_t* read = nullptr;
    const bool ok = MtCmd_GetErrorCounters(Handle(link), &read) == mtrc_SUCCESS && read;
    for (uint32_t i = 0; i < MtReportedCounterCount; ++i)
        counters[i] = ok ? uint16_t(read[i]) : 0;
}

void MtFramerManager::UpdateSyncReference() {
    KFramerLock hold;
    const uint32_t usable = ValidSyncReference & GoodSyncReference;
    if (CurrentSyncReference & usable)
        return;
    const uint32_t holdover = 1u << _LinkCount;
    uint32_t candidate = holdover;
    uint32_t link = 0;
    for (; link < _LinkCount; ++link)
        if (usable & (1u << link)) {
            candidate = 1u << link;
            break;
        }
    // Free run lasts until some link becomes usable.
    if ((candidate == holdover && CurrentSyncReference == 0) || candidate == CurrentSyncReference)
        return;
    if (candidate != holdover) {
        if (FpgaTrunkV2CommandSet* clock = ClockSet())
            clock->SelectClockLink(int(link));
        SetClockMode(kClockLine);
        DeviceLogFormat(note, "CurrentSyncReference = link %u", link);
        NotifyLineSyncMode(link);
    } else {
        SetClockMode(kClockHoldover);
        DeviceLog(note, "CurrentSyncReference = holdover");
        NotifyHoldoverMode();
    }
    CurrentSyncReference = candidate;
}

void MtFramerManager::ReportSyncReference() {
    KFramerLock hold;
    if (CurrentSyncReference == 0) {
        NotifyFreerunMode();
        return;
    }
    if (CurrentSyncReference == 1u << _LinkCount) {
        NotifyHoldoverMode();
        return;
    }
    for (uint32_t l = 0; l < _LinkCount; ++l)
        if (CurrentSyncReference == 1u << l) {
            NotifyLineSyncMode(l);
            return;
        }
}

TrunkByPassSupervisor* MtFramerManager::ByPassSupervisor[ByPassPairs] = {};

TrunkByPassSupervisor* MtFramerManager::PairOf(uint32_t link) {
    TrunkByPassSupervisor* pair = link / 2 < ByPassPairs ? ByPassSupervisor[link / 2] : nullptr;
    if (!pair)
        DeviceLogFormat(note, "by-pass of link %u refused: the link has no by-pass pair", link);
    return pair;
}

void MtFramerManager::ByPassStart(uint32_t link, uint32_t seconds) {
    if (TrunkByPassSupervisor* pair = PairOf(link))
        pair->Disable(seconds);
}

void MtFramerManager::ByPassStop(uint32_t link) {
    if (TrunkByPassSupervisor* pair = PairOf(link))
        pair->Enable();
}

void MtFramerManager::ByPassSignal(uint32_t link) {
    if (TrunkByPassSupervisor* pair = PairOf(link))
        pair->Signal();
}

void MtFramerManager::ByPassStatus(uint32_t link) {
    TrunkByPassSupervisor* pair = PairOf(link);
    if (!pair)
        return;
    switch (pair->GetStatus()) {
        case TrunkByPassSupervisor::NotPresent:
            NotifyLinkByPassNotPresent(link);
            break;
        case TrunkByPassSupervisor::OnLoop:
            NotifyLinkByPassEnabled(link);
            break;
        case TrunkByPassSupervisor::OnLiu:
            NotifyLinkByPassDisabled(link);
            break;
    }
}

uint8_t MtFramerManager::ReadRegister(uint32_t link, uint32_t reg) {
    KFramerLock hold;
    return MtReg_Read(link, reg);
}

void MtFramerManager::WriteRegister(uint32_t link, uint32_t reg, uint8_t value) {
    KFramerLock hold;
    MtReg_Write(link, reg, value);
}

void SwitchTrunkAudio(uint32_t link, uint32_t channel, uint32_t timeslot, uint8_t enable) {
    const bool vec = EchoCancellerManager::Ref().HasE1Canceller(link);
    DeviceLogFormat(MtFramerManager::trace, "Switching%s trunk=%u/channel=%u and %s timeslot=%u",
                    enable ? ":" : " silence to", link, channel, vec ? "vec" : "dsp", timeslot);
    const uint32_t channels = KEmbeddedBoard::TType == 1 ? 30 : 24;
    HardwareSet& hardware = BoardHardware();
    if (enable) {
        if (timeslot >= kWrongTimeslot) {
            DeviceLogFormat(MtFramerManager::note,
                            "requested to enable channel %u with wrong timeslot %u", channel,
                            timeslot);
            return;
        }
        FpgaTrunkV2CommandSet::Ref().ConnectChannel(int(link), int(timeslot % channels),
                                                    int(channel));
        return;
    }
    FpgaCommandSet& fpga = FpgaCommandSet::Ref();
    if (timeslot < kWrongTimeslot)
        fpga.Switch(0, kSilence, hardware.TdmChanToTS(0, int(link), int(timeslot % channels)));
    if (vec)
        fpga.Switch(3, kSilence, hardware.VecSChanToTS(0, int(link), int(channel)));
    else
        fpga.Switch(0, kSilence, int(channel + hardware.ChannelOffset(0, int(link)) + kDsp));
}

bool IsBoardR2Link(const KRiviz::KLinkConfig& config) {
    return config.signaling == 1;
}
