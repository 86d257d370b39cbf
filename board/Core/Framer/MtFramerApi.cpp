#include "board/Core/Framer/MtFramerApi.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "board/Arch/DaVinci/FpgaBurstReader.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Core/BoardLoggers.h"

MtCallbacks MtMgr_Callbacks = {};
uint32_t estatistica_mt_rw = 0;

namespace {

constexpr uint32_t kEventCounterLimit = 65534;
constexpr uint8_t kCasUnknown = 255;
constexpr uint8_t kConfigPending = 0x02;
constexpr uint8_t kFramerId = 0x78;
constexpr uint32_t kAlarmReportTicks = 5, kCasScanTicks = 5, kStartStepTicks = 2;
// Pins of the framer control hooks.
constexpr uint32_t kPinTransmit = 0, kPinSync1 = 1, kPinSync2 = 2, kPinReset = 3;

// Status registers.
constexpr uint32_t kStatus = 0x30, kStatus2 = 0x31, kLatched = 0x42, kCasChanged = 0x4E,
                   kCasStatus = 0x39, kId = 0x3F, kControl = 0x1A;

struct KRegisterValue {
    uint8_t reg, value;
};

constexpr KRegisterValue kE1Table[] = {
    {0x20, 0xA2}, {0x11, 0x40}, {0x10, 0x3C}, {0x12, 0x13}, {0x13, 0x0B}, {0x14, 0xE0},
    {0x15, 0xA0}, {0x16, 0x1F}, {0x17, 0x00}, {0x19, 0x00}, {0x1F, 0x00}, {0x21, 0x86},
    {0x23, 0x18}, {0x26, 0xBB}, {0x27, 0x30}, {0x28, 0x00}, {0x1A, 0x64}, {0x1B, 0x99},
    {0x1C, 0x01}, {0x1D, 0x00}, {0x1E, 0x00}, {0x29, 0x50}, {0x2A, 0x10}, {0x2B, 0x10},
};
constexpr KRegisterValue kT1Table[] = {
    {0x20, 0x22}, {0x10, 0x08}, {0x11, 0x10}, {0x12, 0x20}, {0x14, 0xC0}, {0x15, 0xA0},
    {0x19, 0x00}, {0x1A, 0x00}, {0x1B, 0xDC}, {0x1C, 0xA0}, {0x1D, 0x00}, {0x1E, 0x00},
    {0x1F, 0x00}, {0x21, 0x8C}, {0x2C, 0x7D}, {0x2D, 0x7A}, {0x2E, 0x0C}, {0x2F, 0x00},
    {0x23, 0x18}, {0x26, 0xBB}, {0x27, 0x30}, {0x28, 0x00}, {0x29, 0x57}, {0x2A, 0x17},
    {0x2B, 0x17},
};

// Counter index of an alarm's entries.
uint32_t EntryCounter(uint8_t alarm) {
    switch (alarm) {
        case MtAlarmLOS:
            return 1;
        case MtAlarmSIA:
            return 2;
        case MtAlarmALQ:
            return 3;
        case MtAlarmALM:
            return 4;
        case MtAlarmALR:
            return 5;
        default:
            return 15;
    }
}

bool IsE1(const MtDevice* d) {
    return (d->LineCode & 0x03) == 1;
}

uint32_t ChannelCount(const MtDevice* d) {
    return IsE1(d) ? 30 : 24;
}

bool Active(const MtDevice* d) {
    return d->RunFlags == 0;
}

void CountEvent(uint32_t& counter) {
    if (counter < kEventCounterLimit)
        ++counter;
}

// Bits of mask set to value, read and written directly.
void SetBits(const MtDevice* d, uint32_t reg, uint8_t mask, uint8_t value) {
    const uint8_t old = MtReg_Read(d->Device, reg);
    MtReg_Write(d->Device, reg, uint8_t((old & ~mask) | (value & mask)));
}

void SetBit(const MtDevice* d, uint32_t reg, uint8_t bit, bool on) {
    SetBits(d, reg, bit, on ? bit : 0);
}

// A pin through the board hook, else its register fallback: the bit set or
// cleared as the fallback of that pin and value says.
void SetPin(const MtDevice* d, uint32_t pin, uint32_t value, uint32_t reg, uint8_t bit,
            bool bitOn) {
    if (MtHook_SetPin(d->Device, pin, value) != 0)
        SetBit(d, reg, bit, bitOn);
}

// Timer wheel --------------------------------------------------------------

bool Reached(uint32_t tick, uint32_t deadline) {
    return int32_t(tick - deadline) >= 0;
}

bool Earlier(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}

void InitTimers(MtTimerSet& set, MtDevice* owner, uint32_t count) {
    std::memset(&set, 0, sizeof set);
    set.Owner = owner;
    set.Tick = &owner->Tick;
    set.Count = count;
}

void SetTimer(MtTimerSet& set, uint32_t index, uint32_t period, MtTimerCallback callback) {
    set.Timers[index].Period = period;
    set.Timers[index].Callback = callback;
}

void Arm(MtTimerSet& set, uint32_t index) {
    uint32_t deadline = *set.Tick + set.Timers[index].Period;
    if (deadline == 0)
        deadline = 1;
    set.Timers[index].Deadline = deadline;
    if (set.Next == 0 || Earlier(deadline, set.Next))
        set.Next = deadline;
}

void ArmWith(MtTimerSet& set, uint32_t index, uint32_t period, MtTimerCallback callback) {
    SetTimer(set, index, period, callback);
    Arm(set, index);
}

void Stop(MtTimerSet& set, uint32_t index) {
    set.Timers[index].Deadline = 0;
}

void ResetTimers(MtTimerSet& set) {
    for (MtTimer& timer : set.Timers)
        timer.Deadline = 0;
    set.Next = 0;
}

void RunTimers(MtTimerSet& set) {
    const uint32_t tick = *set.Tick;
    if (set.Next == 0 || !Reached(tick, set.Next))
        return;
    set.Next = tick + 0x7FFFFFFF;
    for (uint32_t i = 0; i < set.Count; ++i) {
        MtTimer& timer = set.Timers[i];
        if (timer.Deadline == 0 || !Reached(tick, timer.Deadline))
            continue;
        timer.Deadline = 0;
        if (timer.Callback)
            timer.Callback(set.Owner, i);
    }
    for (uint32_t i = 0; i < set.Count; ++i)
        if (set.Timers[i].Deadline != 0 && Earlier(set.Timers[i].Deadline, set.Next))
            set.Next = set.Timers[i].Deadline;
}

// Callbacks ----------------------------------------------------------------

#define MT_CALL(name, ...)            \
    do {                              \
        if (MtMgr_Callbacks.name)     \
            MtMgr_Callbacks.name(__VA_ARGS__); \
    } while (0)

// Counters -----------------------------------------------------------------

void ClearErrors(MtDevice* d) {
    SetBit(d, kControl, 0x10, true);
    std::memset(d->Counters, 0, sizeof d->Counters);
}

uint32_t Read16(MtDevice* d, uint32_t high) {
    return uint32_t(MtReg_ReadCached(d, high)) << 8 | MtReg_ReadCached(d, high + 1);
}

// A hardware reading below the stored one means the counter wrapped: the
// stored value sticks at the counter's maximum until the next clear.
void StoreCounter(MtDevice* d, uint32_t index, uint32_t reading, uint32_t maximum) {
    uint32_t& counter = d->Counters[index];
    counter = reading < counter ? maximum : reading;
}

void RefreshCounters(MtDevice* d) {
    if (MtReg_ReadCached(d, kControl) & 0x10) {
        SetBit(d, kControl, 0x10, false);
        std::memset(d->Counters, 0, sizeof d->Counters);
    }
    if (IsE1(d)) {
        StoreCounter(d, 7, MtReg_ReadCached(d, 0x40), 255);
        StoreCounter(d, 8, Read16(d, 0x44), 65535);
        d->Counters[9] = d->Counters[10] = d->Counters[11] = 0;
        StoreCounter(d, 12, MtReg_ReadCached(d, 0x43), 255);
        StoreCounter(d, 13, Read16(d, 0x46), 65535);
        if (d->CrcEnabled)
            StoreCounter(d, 14, Read16(d, 0x48), 65535);
        else
            d->Counters[14] = 0;
        return;
    }
    StoreCounter(d, 6, MtReg_ReadCached(d, 0x40), 255);
    d->Counters[7] = d->Counters[7] != 0 ? 255 : 0;
    StoreCounter(d, 8, MtReg_ReadCached(d, 0x43), 255);
    const uint8_t nibbles = MtReg_ReadCached(d, 0x44);
    StoreCounter(d, 9, nibbles >> 4, 15);
    StoreCounter(d, 10, nibbles & 0x0F, 15);
    StoreCounter(d, 11, MtReg_ReadCached(d, 0x45), 255);
    StoreCounter(d, 12, Read16(d, 0x46), 65535);
    StoreCounter(d, 13, Read16(d, 0x48), 65535);
}

void CounterReport(MtDevice* d, uint32_t) {
    if (Active(d)) {
        RefreshCounters(d);
        bool changed = false;
        for (uint32_t i = 0; i < MtReportedCounterCount; ++i)
            if (d->ReportedCounters[i] != d->Counters[i]) {
                d->ReportedCounters[i] = d->Counters[i];
                changed = true;
            }
        if (changed)
            MT_CALL(LinkErrorCounters, d->Link, d->ReportedCounters);
    }
    Arm(d->Timers, MtTimerCounterReport);
}

// CAS ----------------------------------------------------------------------

void Debounce(MtDevice* d, uint32_t channel, uint8_t value) {
    if (value == d->CasCandidate[channel])
        return;
    d->CasCandidate[channel] = value;
    Stop(d->ChannelTimers, channel);
    if (value != d->CasReported[channel])
        Arm(d->ChannelTimers, channel);
}

void CasReport(MtDevice* d, uint32_t channel) {
    d->CasReported[channel] = d->CasCandidate[channel];
    MT_CALL(LinkCasChanged, d->Link, channel, d->CasReported[channel]);
}

void CasScan(MtDevice* d) {
    if (!d->CasEnabled)
        return;
    // No CAS bits are read while the line gives no valid multiframe.
    if ((d->Alarm & 0xAF) == 0) {
        const bool e1 = IsE1(d);
        for (uint32_t c = 0; c < ChannelCount(d); ++c)
            Debounce(d, c, MtReg_ReadCached(d, MtReceiveCasRegister(e1, c)) & 0x0F);
    }
    Arm(d->Timers, MtTimerCasScan);
}

void CasScanTimer(MtDevice* d, uint32_t) {
    CasScan(d);
}

// Alarm reports ------------------------------------------------------------

uint32_t Weight(uint8_t alarm) {
    return alarm == 0 ? 256 : alarm;
}

void Report(MtDevice* d) {
    if (d->Alarm == d->LastReported)
        return;
    d->LastReported = d->Alarm;
    MT_CALL(LinkAlarm, d->Link, d->Alarm);
}

void AlarmReportTimer(MtDevice* d, uint32_t) {
    Report(d);
}

// A more severe alarm is reported at once, a milder one or the end of an
// alarm only after five quiet ticks.
void ReportLogic(MtDevice* d) {
    if (d->Alarm == d->LastEvaluated)
        return;
    d->LastEvaluated = d->Alarm;
    if (Weight(d->Alarm) >= Weight(d->LastReported)) {
        Arm(d->Timers, MtTimerAlarmReport);
        return;
    }
    Stop(d->Timers, MtTimerAlarmReport);
    Report(d);
}

// The alarm indications sent toward the far end while this side has one.
void RemoteAlarmBits(MtDevice* d) {
    const uint8_t a = d->Alarm;
    const bool lost = a == MtAlarmLOS || a == MtAlarmSIA || a == MtAlarmALQ;
    const bool lostOrMultiframe = lost || a == MtAlarmALM;
    if (IsE1(d)) {
        SetBit(d, 0x16, 0x20, lost);
        SetBit(d, 0x13, 0x04, lostOrMultiframe);
    } else {
        SetBit(d, 0x11, 0x80, lostOrMultiframe);
    }
}

void SetAlarm(MtDevice* d, uint8_t alarm) {
    CountEvent(d->Counters[EntryCounter(alarm)]);
    d->Alarm = alarm;
    RemoteAlarmBits(d);
    ReportLogic(d);
}

// State machine ------------------------------------------------------------

void LinkDownNow(MtDevice* d) {
    CountEvent(d->Counters[0]);
    MT_CALL(LinkDown, d->Link);
}

// A new LOS, SIA, ALQ or ALM.
void EnterStep(MtDevice* d) {
    switch (d->State) {
        case MtStateSyncedInStartUp:
        case MtStateAlarmGone:
            d->State = d->State == MtStateAlarmGone ? MtStateAlarmWhileUp : MtStateWaitingSync;
            break;
        case MtStateUp:
            d->State = MtStateAlarmWhileUp;
            Arm(d->Timers, MtTimerLossDelay);
            break;
        case MtStateLossEnded:
            d->State = MtStateDown;
            LinkDownNow(d);
            break;
        case MtStateRecovering:
            d->State = MtStateDown;
            break;
        default:  // 255, 7, 3 and 15 stay
            break;
    }
    Stop(d->Timers, MtTimerRecoveryDelay);
}

// No alarm left.
void RecoveryStep(MtDevice* d) {
    switch (d->State) {
        case MtStateWaitingSync:
            d->State = MtStateSyncedInStartUp;
            break;
        case MtStateAlarmWhileUp:
            d->State = MtStateAlarmGone;
            Arm(d->Timers, MtTimerRecoveryDelay);
            break;
        case MtStateDown:
            d->State = MtStateRecovering;
            Arm(d->Timers, MtTimerRecoveryDelay);
            break;
        default:
            break;
    }
}

void LossAction(MtDevice* d) {
    d->State |= MtStateRecovering;
    if (d->State == MtStateDown)
        LinkDownNow(d);
}

void RecoveryAction(MtDevice* d) {
    Stop(d->Timers, MtTimerLossDelay);
    if (d->State == MtStateRecovering)
        MT_CALL(LinkUp, d->Link);
    d->State = MtStateUp;
}

void LossTimer(MtDevice* d, uint32_t) {
    LossAction(d);
}

void RecoveryTimer(MtDevice* d, uint32_t) {
    RecoveryAction(d);
}

void StartUpTimer(MtDevice* d, uint32_t) {
    LossAction(d);
    if (d->State == MtStateRecovering)
        RecoveryAction(d);
    ClearErrors(d);
    CasScan(d);
}

void Raise(MtDevice* d, uint8_t alarm) {
    if (alarm != MtAlarmALR)
        EnterStep(d);
    SetAlarm(d, alarm);
}

// Per-cycle polling --------------------------------------------------------

void SyncLossTest(MtDevice* d) {
    uint32_t value = 0;
    if (MtHook_GetPin(d->Device, kPinTransmit, &value) != 0)
        value = (MtReg_ReadCached(d, kStatus) >> 7) & 1;
    if (value == d->SyncLoss)
        return;
    d->SyncLoss = uint8_t(value);
    if (value)
        MT_CALL(LinkSyncLost, d->Link);
    else
        MT_CALL(LinkSyncFound, d->Link);
}

struct KAlarmEvent {
    uint8_t alarm;
    bool present;
};

// Walks the line type's severity order: stops at the current alarm or at
// the first one present above it, which it raises. True once stopped.
bool WalkSeverity(MtDevice* d, const KAlarmEvent* events, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (d->Alarm == events[i].alarm)
            return true;
        if (events[i].present) {
            Raise(d, events[i].alarm);
            return true;
        }
    }
    return false;
}

void LatchedScanE1(MtDevice* d, uint8_t latched, uint8_t status) {
    const KAlarmEvent lossEvents[] = {{MtAlarmLOS, (latched & 0x10) != 0},
                                      {MtAlarmSIA, (latched & 0x40) != 0},
                                      {MtAlarmALQ, (status & 0x80) != 0}};
    if (WalkSeverity(d, lossEvents, std::size(lossEvents)))
        return;
    if (latched & 0x02)
        CountEvent(d->Counters[6]);
    const KAlarmEvent rest[] = {{MtAlarmALM, (status & 0x40) != 0},
                                {MtAlarmALR, (latched & 0x84) != 0}};
    WalkSeverity(d, rest, std::size(rest));
}

void LatchedScan(MtDevice* d) {
    const uint8_t latched = MtReg_ReadCached(d, kLatched);
    const uint8_t status = MtReg_ReadCached(d, kStatus);
    if (IsE1(d)) {
        const uint8_t l = latched & (d->CasEnabled ? 0xD6 : 0xD2);
        const uint8_t s = status & (d->CasEnabled ? 0xC0 : 0x80);
        if (l != 0 || s != 0)
            LatchedScanE1(d, l, s);
    } else {
        const uint8_t l = latched & 0x14, s = status & 0xF0;
        if (l != 0 || s != 0) {
            const KAlarmEvent events[] = {{MtAlarmLOS, (s & 0x10) != 0},
                                          {MtAlarmALQ, (s & 0x20) != 0},
                                          {MtAlarmALM, (s & 0xC0) != 0},
                                          {MtAlarmSIA, (l & 0x04) != 0},
                                          {MtAlarmALR, (l & 0x10) != 0}};
            WalkSeverity(d, events, std::size(events));
        }
    }
    if (MtReg_ReadCached(d, kCasChanged) & 0x01)
        CasScan(d);
}

uint8_t EvaluateE1(MtDevice* d, uint8_t status, uint8_t status2) {
    if (status2 & 0x10)
        return MtAlarmLOS;
    if (status2 & 0x04)
        return MtAlarmSIA;
    if (status & 0x80)
        return MtAlarmALQ;
    if (d->CasEnabled) {
        if (status & 0x40)
            return MtAlarmALM;
        if (MtReg_ReadCached(d, kCasStatus) & 0x04)
            return MtAlarmALR;
    }
    return (status2 & 0x02) ? MtAlarmALR : MtAlarmNone;
}

uint8_t EvaluateT1(uint8_t status, uint8_t status2) {
    if (status & 0x10)
        return MtAlarmLOS;
    if (status & 0x20)
        return MtAlarmALQ;
    if (status & 0xC0)
        return MtAlarmALM;
    if (status2 & 0x04)
        return MtAlarmSIA;
    return (status2 & 0x10) ? MtAlarmALR : MtAlarmNone;
}

void EvaluateAlarm(MtDevice* d) {
    if (d->Alarm == MtAlarmNone)
        return;
    const uint8_t status = MtReg_ReadCached(d, kStatus);
    const uint8_t status2 = MtReg_ReadCached(d, kStatus2);
    const uint8_t value = IsE1(d) ? EvaluateE1(d, status, status2) : EvaluateT1(status, status2);
    if (value == MtAlarmNone)
        RecoveryStep(d);
    if (value != d->Alarm)
        SetAlarm(d, value);
}

// Start sequence -----------------------------------------------------------

void StartStep3(MtDevice* d, uint32_t);

void StartStep2(MtDevice* d, uint32_t) {
    SetPin(d, kPinReset, 1, kControl, 0x80, false);
    ArmWith(d->Timers, MtTimerStartSequence, kStartStepTicks, &StartStep3);
}

void TraceDiagnostic(const MtDevice* d, const char* text) {
    if (!Monitor::TrunkLogger.IsActive(klTrace))
        return;
    std::fputs(text, stdout);
    DeviceLogFormat({&Monitor::TrunkLogger, klTrace}, "framer[%u]: %s", d->Link, text);
}

void WriteTable(const MtDevice* d, const KRegisterValue* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        MtReg_Write(d->Device, table[i].reg, table[i].value);
}

void ConfigureE1(MtDevice* d) {
    WriteTable(d, kE1Table, std::size(kE1Table));
    if (d->CrcEnabled)
        SetBit(d, 0x10, 0x04, false);
    for (uint32_t reg = 0x70; reg <= 0x8F; ++reg)
        MtReg_Write(d->Device, reg, 0x02);
    if (d->Impedance == 2)
        MtReg_Write(d->Device, 0x21, 0x81);
}

void ConfigureT1(MtDevice* d) {
    WriteTable(d, kT1Table, std::size(kT1Table));
    const uint8_t variant = d->LineCode & 0x0F;
    if (variant == 6) {
        SetBit(d, 0x10, 0x80, true);
        TraceDiagnostic(d, "configuring as T1 ESF\n");
    } else if (variant == 10) {
        SetBit(d, 0x10, 0x40, true);
        TraceDiagnostic(d, "configuring as T1 SLC96\n");
    }
    if (d->CrcEnabled) {
        SetBit(d, 0x10, 0x20, true);
        TraceDiagnostic(d, "enabling CXC\n");
    }
    for (uint32_t reg = 0x70; reg <= 0x87; ++reg)
        MtReg_Write(d->Device, reg, d->CasEnabled ? 0x02 : 0x03);
}

void StartStep3(MtDevice* d, uint32_t) {
    if (MtReg_Read(d->Device, kId) != kFramerId) {
        d->Alarm = MtAlarmAE1;
        MT_CALL(LinkInvalid, d->Link);
        return;
    }
    d->SyncLoss = 1;
    SyncLossTest(d);
    if (d->SyncLoss == 1)
        MT_CALL(LinkSyncLost, d->Link);
    const bool e1 = IsE1(d);
    if (e1)
        ConfigureE1(d);
    else
        ConfigureT1(d);
    d->RunFlags &= uint8_t(~kConfigPending);
    if (d->RunFlags != 0)
        return;
    SetTimer(d->Timers, MtTimerLossDelay, d->LossDelay, &LossTimer);
    SetTimer(d->Timers, MtTimerRecoveryDelay, d->RecoveryDelay, &RecoveryTimer);
    SetTimer(d->Timers, MtTimerStartUp, d->StartupTimeout, &StartUpTimer);
    SetTimer(d->Timers, MtTimerAlarmReport, kAlarmReportTicks, &AlarmReportTimer);
    SetTimer(d->Timers, MtTimerCounterReport, d->CounterPeriod, &CounterReport);
    for (uint32_t c = 0; c < ChannelCount(d); ++c)
        SetTimer(d->ChannelTimers, c, d->CasDebounce, &CasReport);
    if (d->CounterPeriod != 0)
        Arm(d->Timers, MtTimerCounterReport);
    if (d->CasEnabled) {
        MtReg_Write(d->Device, 0x14, e1 ? 0xD0 : 0xF0);
        MtReg_Write(d->Device, 0x1B, 0xDB);
        MtReg_Write(d->Device, 0x1E, 0x01);
        for (uint32_t c = 0; c < ChannelCount(d); ++c)
            MtReg_Write(d->Device, MtTransmitCasRegister(e1, c), d->CasIdle & 0x0F);
        ArmWith(d->Timers, MtTimerCasScan, kCasScanTicks, &CasScanTimer);
    } else {
        for (uint32_t reg : {0x29u, 0x2Au, 0x2Bu})
            MtReg_Write(d->Device, reg, 0x10);
    }
    SetPin(d, kPinTransmit, 1, 0x11, 0x10, true);
    d->State = MtStateWaitingSync;
    Arm(d->Timers, MtTimerStartUp);
}

void StartSequence(MtDevice* d) {
    d->RunFlags = kConfigPending;
    d->State = d->Alarm = d->LastEvaluated = d->LastReported = MtStateStopped;
    ClearErrors(d);
    std::memset(d->CasReported, kCasUnknown, sizeof d->CasReported);
    std::memset(d->CasCandidate, kCasUnknown, sizeof d->CasCandidate);
    MtReg_Read(d->Device, 0xFF);
    // The framer is held in reset and its transmitter off until step 3.
    SetPin(d, kPinReset, 0, kControl, 0x80, true);
    SetPin(d, kPinTransmit, 0, 0x11, 0x10, false);
    ArmWith(d->Timers, MtTimerStartSequence, kStartStepTicks, &StartStep2);
}

MtResult CheckHandle(const MtDevice* handle) {
    if (!handle)
        return mtrc_BAD_HANDLE;
    return handle->Open ? mtrc_SUCCESS : mtrc_DEVICE_NOT_OPEN;
}

uint32_t Ticks(uint32_t ms, uint32_t fallback) {
    return ms == 0 ? fallback : ms / 20;
}

MtResult ApplySyncMode(MtDevice* d, uint8_t mode) {
    static const uint8_t pins[4][2] = {{0, 0}, {0, 0}, {1, 0}, {1, 1}};
    if (mode > 3)
        return mtrc_INVALID_CONFIG;
    if (mode == 0)
        return mtrc_SUCCESS;
    if (MtHook_SetPin(d->Device, kPinSync1, pins[mode][0]) != 0 ||
        MtHook_SetPin(d->Device, kPinSync2, pins[mode][1]) != 0)
        return mtrc_INVALID_CONFIG;
    return mtrc_SUCCESS;
}

std::unique_ptr<FpgaBurstReader> GlobalReader;
std::unique_ptr<uint8_t[]> GlobalWriterStorage;
std::unique_ptr<FpgaCommandBuffer> GlobalWriter;
constexpr uint32_t kWriterCapacity = 2048;

}  // namespace

// Port functions -------------------------------------------------------------

uint8_t MtReg_Read(uint32_t device, uint32_t reg) {
    ++estatistica_mt_rw;
    return FpgaTrunkV2CommandSet::Ref().ReadRegister(int(device), int(reg));
}

void MtReg_Write(uint32_t device, uint32_t reg, uint8_t value) {
    ++estatistica_mt_rw;
    FpgaWriteTrunkRegister(int(device), int(reg), value);
}

uint8_t MtReg_ReadCached(MtDevice* device, uint32_t reg) {
    return FpgaRegisterCache::Get(*device->Reader, int(device->Device), int(reg));
}

void MtReg_WriteBatched(MtDevice* device, uint32_t reg, uint8_t value) {
    ++estatistica_mt_rw;
    device->Writer->WriteTrunkRegister(int(device->Device), int(reg), value);
}

int MtReg_Refresh() {
    return GlobalReader && GlobalReader->Execute() ? 0 : 1;
}

int MtReg_Flush() {
    if (!GlobalWriter || GlobalWriter->Length() == 0)
        return 0;
    return GlobalWriter->Flush() ? 0 : 1;
}

// This board wires none of the framers' control pins to the CPU.
int MtHook_SetPin(uint32_t, uint32_t, uint32_t) {
    return 1;
}

int MtHook_GetPin(uint32_t, uint32_t, uint32_t*) {
    return 1;
}

// Names ---------------------------------------------------------------------

const char* MtResultName(MtResult result) {
    switch (result) {
        case mtrc_SUCCESS:
            return "mtrc_SUCCESS";
        case mtrc_FAILED:
            return "mtrc_FAILED";
        case mtrc_NOT_AVAILABLE:
            return "mtrc_NOT_AVAILABLE";
        case mtrc_INVALID_PARAMS:
            return "mtrc_INVALID_PARAMS";
        case mtrc_INVALID_CONFIG:
            return "mtrc_INVALID_CONFIG";
        case mtrc_BAD_HANDLE:
            return "mtrc_BAD_HANDLE";
        case mtrc_DEVICE_NOT_OPEN:
            return "mtrc_DEVICE_NOT_OPEN";
        case mtrc_DEVICE_BUSY:
            return "mtrc_DEVICE_BUSY";
        case mtrc_CONTROLLER_NOT_CONFIGURED:
            return "mtrc_CONTROLLER_NOT_CONFIGURED";
        case mtrc_INTERNAL_ERROR:
            return "mtrc_INTERNAL_ERROR";
        case mtrc_NO_MEMORY:
            return "mtrc_NO_MEMORY";
        default:
            return "unknown";
    }
}

const char* MtAlarmTag(uint8_t alarm) {
    switch (alarm) {
        case MtAlarmNone:
            return ":<non>";
        case MtAlarmLOS:
            return ":<LOS>";
        case MtAlarmSIA:
            return ":<SIA>";
        case MtAlarmALQ:
            return ":<ALQ>";
        case MtAlarmALM:
            return ":<ALM>";
        case MtAlarmALR:
            return ":<ALR>";
        case MtAlarmATE:
            return ":<ATE>";
        case MtAlarmANI:
            return ":<ANI>";
        case MtAlarmAE1:
            return ":<AE1>";
        default:
            return ":<Err>";
    }
}

uint32_t MtTransmitCasRegister(bool e1, uint32_t channel) {
    if (!e1)
        return 0x50 + channel;
    return channel < 15 ? 0x51 + channel : 0x52 + channel;
}

uint32_t MtReceiveCasRegister(bool e1, uint32_t channel) {
    if (!e1)
        return 0x90 + channel;
    return channel < 15 ? 0x91 + channel : 0x92 + channel;
}

// The manager ---------------------------------------------------------------

const char* MtMgr_GetVersion() {
    return "3.2";
}

MtResult MtMgr_Init(void* block, size_t size, uint32_t* count, MtManager** manager) {
    if (!block)
        return mtrc_INVALID_PARAMS;
    if (size < sizeof(MtManager) || (size - sizeof(MtManager)) / sizeof(MtDevice) == 0)
        return mtrc_NO_MEMORY;
    auto* header = static_cast<MtManager*>(block);
    header->LinkCount = uint32_t((size - sizeof(MtManager)) / sizeof(MtDevice));
    header->Devices = reinterpret_cast<MtDevice*>(header + 1);
    if (count)
        *count = header->LinkCount;
    if (manager)
        *manager = header;
    try {
        GlobalReader = std::make_unique<FpgaBurstReader>();
        GlobalWriterStorage = std::make_unique<uint8_t[]>(kWriterCapacity);
        GlobalWriter = std::make_unique<FpgaCommandBuffer>(GlobalWriterStorage.get(), kWriterCapacity);
    } catch (const std::exception&) {
        return mtrc_INTERNAL_ERROR;
    }
    for (uint32_t i = 0; i < header->LinkCount; ++i) {
        MtDevice& d = header->Devices[i];
        d.Reader = GlobalReader.get();
        d.Writer = GlobalWriter.get();
        d.Open = 0;
    }
    return mtrc_SUCCESS;
}

MtResult MtMgr_Terminate(MtManager* manager) {
    MtResult result = mtrc_SUCCESS;
    if (manager)
        for (uint32_t i = 0; i < manager->LinkCount; ++i) {
            MtDevice* d = &manager->Devices[i];
            if (!d->Open)
                continue;
            result = MtCmd_CloseDevice(d);
            if (result != mtrc_SUCCESS)
                break;
        }
    GlobalWriter.reset();
    GlobalWriterStorage.reset();
    GlobalReader.reset();
    return result;
}

void MtMgr_Tick(MtManager* manager) {
    for (uint32_t i = 0; i < manager->LinkCount; ++i)
        if (manager->Devices[i].Open)
            ++manager->Devices[i].Tick;
}

void MtMgr_Process(MtManager* manager) {
    MtReg_Refresh();
    for (uint32_t i = 0; i < manager->LinkCount; ++i) {
        MtDevice* d = &manager->Devices[i];
        if (!d->Open)
            continue;
        if (Active(d)) {
            SyncLossTest(d);
            LatchedScan(d);
            EvaluateAlarm(d);
        }
        RunTimers(d->Timers);
        RunTimers(d->ChannelTimers);
    }
    MtReg_Flush();
}

// Link commands -------------------------------------------------------------

MtResult MtCmd_OpenDevice(MtManager* manager, const MtOpenConfig* config, MtDevice** handle) {
    if (!manager || !config || !handle)
        return mtrc_INVALID_PARAMS;
    if (*handle && (*handle)->Open)
        return mtrc_DEVICE_BUSY;
    MtDevice* d = nullptr;
    for (uint32_t i = 0; i < manager->LinkCount && !d; ++i)
        if (!manager->Devices[i].Open)
            d = &manager->Devices[i];
    if (!d)
        return mtrc_NO_MEMORY;
    d->Open = 1;
    *handle = d;
    d->Device = config->Device;
    d->Link = config->Link;
    d->CrcEnabled = config->CrcEnabled;
    d->LineCode = config->LineCode;
    d->CasEnabled = config->CasEnabled;
    d->CasIdle = config->CasIdle;
    d->Impedance = config->Impedance;
    d->State = MtStateStopped;
    d->RunFlags = kConfigPending;
    d->CasDebounce = Ticks(config->CasDebounceMs, 3);
    d->StartupTimeout = Ticks(config->StartupTimeoutMs, 50);
    d->RecoveryDelay = Ticks(config->RecoveryDelayMs, 25);
    d->LossDelay = Ticks(config->LossDelayMs, 12);
    d->CounterPeriod = Ticks(config->CounterPeriodMs, 100);
    // Nothing received is known before the first report.
    std::memset(d->CasReported, kCasUnknown, sizeof d->CasReported);
    std::memset(d->CasCandidate, kCasUnknown, sizeof d->CasCandidate);
    InitTimers(d->Timers, d, MtMainTimerCount);
    InitTimers(d->ChannelTimers, d, MtCasChannels);
    d->SyncMode = 0;
    const MtResult result = MtCmd_SetSyncMode(d, config->SyncMode);
    if (result != mtrc_SUCCESS)
        d->Open = 0;
    return result;
}

MtResult MtCmd_CloseDevice(MtDevice* handle) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    if (handle->State != MtStateStopped)
        MtCmd_StopLink(handle);
    handle->Open = 0;
    return mtrc_SUCCESS;
}

MtResult MtCmd_StartLink(MtDevice* handle) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    ResetTimers(handle->Timers);
    ResetTimers(handle->ChannelTimers);
    StartSequence(handle);
    return mtrc_SUCCESS;
}

MtResult MtCmd_StopLink(MtDevice* handle) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    if (handle->State == MtStateStopped)
        return mtrc_FAILED;
    MtReg_Write(handle->Device, 0x20, 0x82);
    MtReg_Write(handle->Device, kControl, 0x80);
    handle->Alarm = MtAlarmErr;
    handle->State = MtStateStopped;
    return mtrc_SUCCESS;
}

MtResult MtCmd_SetSyncMode(MtDevice* handle, uint8_t mode) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    const uint8_t previous = handle->SyncMode;
    handle->SyncMode = mode;
    const MtResult result = ApplySyncMode(handle, mode);
    if (result != mtrc_SUCCESS)
        handle->SyncMode = previous;
    return result;
}

MtResult MtCmd_SetCRC(MtDevice* handle, uint8_t enable) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    handle->CrcEnabled = enable;
    if (IsE1(handle))
        SetBit(handle, 0x10, 0x04, !enable);
    else
        SetBit(handle, 0x10, 0x20, enable != 0);
    return mtrc_SUCCESS;
}

namespace {
MtResult CheckCasChannel(const MtDevice* handle, uint32_t channel) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    if (channel >= ChannelCount(handle))
        return mtrc_INVALID_PARAMS;
    return handle->CasEnabled ? mtrc_SUCCESS : mtrc_CONTROLLER_NOT_CONFIGURED;
}
}  // namespace

MtResult MtCmd_CASSetLineState(MtDevice* handle, uint32_t channel, uint8_t abcd) {
    if (const MtResult check = CheckCasChannel(handle, channel); check != mtrc_SUCCESS)
        return check;
    MtReg_WriteBatched(handle, MtTransmitCasRegister(IsE1(handle), channel), abcd & 0x0F);
    return mtrc_SUCCESS;
}

MtResult MtCmd_CASGetLineState(MtDevice* handle, uint32_t channel, uint8_t* abcd) {
    if (const MtResult check = CheckCasChannel(handle, channel); check != mtrc_SUCCESS)
        return check;
    if (!abcd)
        return mtrc_INVALID_PARAMS;
    *abcd = handle->CasReported[channel];
    return mtrc_SUCCESS;
}

MtResult MtCmd_LinkClearErrors(MtDevice* handle) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    ClearErrors(handle);
    return mtrc_SUCCESS;
}

MtResult MtCmd_GetErrorCounters(MtDevice* handle, const uint32_t** counters) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    if (!Active(handle))
        return mtrc_NOT_AVAILABLE;
    RefreshCounters(handle);
    if (counters)
        *counters = handle->Counters;
    return mtrc_SUCCESS;
}

MtResult MtCmd_GetAlarmState(MtDevice* handle, uint8_t* alarm) {
    if (const MtResult check = CheckHandle(handle); check != mtrc_SUCCESS)
        return check;
    if (alarm)
        *alarm = handle->Alarm;
    return mtrc_SUCCESS;
}
