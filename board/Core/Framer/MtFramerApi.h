#pragma once
// The driver of the trunk modules' E1/T1 framer chips: one device record per
// link in a memory block the user provides, the framers' registers reached
// only through the trunk FPGA port functions below, one framer cycle per
// MtMgr_Tick/MtMgr_Process pair that polls the status registers from one
// burst read, runs each link's alarm and up/down state machine on its
// tick-counted timers, debounces the received CAS bits and keeps the error
// counters, and the events reported through the user's callback table.
//
// The layer has no lock: every call, the tick and the cycle run under the
// user's (recursive) framer mutex, and the callbacks are called with it held.

#include <cstddef>
#include <cstdint>

class FpgaBurstReader;
class FpgaCommandBuffer;

using MtResult = int32_t;

constexpr MtResult mtrc_SUCCESS = 0;
constexpr MtResult mtrc_FAILED = 1;
constexpr MtResult mtrc_NOT_AVAILABLE = 2;
constexpr MtResult mtrc_INVALID_PARAMS = 3;
constexpr MtResult mtrc_INVALID_CONFIG = 4;
constexpr MtResult mtrc_BAD_HANDLE = 5;
constexpr MtResult mtrc_DEVICE_NOT_OPEN = 6;
constexpr MtResult mtrc_DEVICE_BUSY = 7;
constexpr MtResult mtrc_CONTROLLER_NOT_CONFIGURED = 8;
constexpr MtResult mtrc_INTERNAL_ERROR = 13;
constexpr MtResult mtrc_NO_MEMORY = 14;

// "mtrc_SUCCESS" ..., "unknown" for any other value.
const char* MtResultName(MtResult result);

// A link's alarm: exactly one value at a time, the most severe present.
enum MtAlarm : uint8_t {
    MtAlarmNone = 0,
    MtAlarmLOS = 1,    // loss of signal
    MtAlarmSIA = 2,    // alarm indication signal
    MtAlarmALQ = 4,    // frame alignment lost
    MtAlarmALM = 8,    // multiframe alignment lost
    MtAlarmALR = 16,   // remote alarm
    MtAlarmATE = 32,   // high error rate (never raised here)
    MtAlarmANI = 64,   // unknown alarm (never raised here)
    MtAlarmAE1 = 128,  // framer not present or not working
    MtAlarmErr = 255,  // not evaluated since the link was started or stopped
};

// ":<non>", ":<LOS>" ...; ":<Err>" for any value not in the table.
const char* MtAlarmTag(uint8_t alarm);

// Up/down states of a link.
enum MtLinkState : uint8_t {
    MtStateUp = 0,
    MtStateAlarmGone = 2,     // alarm gone, loss delay still running
    MtStateAlarmWhileUp = 3,  // alarm while up, loss delay running
    MtStateSyncedInStartUp = 4,
    MtStateWaitingSync = 7,
    MtStateRecovering = 12,
    MtStateLossEnded = 14,  // loss delay ended after the alarm went
    MtStateDown = 15,
    MtStateStopped = 255,
};

struct MtDevice;
using MtTimerCallback = void (*)(MtDevice* device, uint32_t index);

struct MtTimer {
    uint32_t Deadline;  // tick, 0 = stopped
    uint32_t Period;    // ticks
    MtTimerCallback Callback;
};

// Timers on a tick counter; ticks compare by signed difference.
struct MtTimerSet {
    static constexpr uint32_t Capacity = 30;
    MtDevice* Owner;
    const uint32_t* Tick;
    uint32_t Next;  // earliest deadline, 0 = none
    uint32_t Count;
    MtTimer Timers[Capacity];
};

// Main timers by index (5 and 6 carry none).
enum MtMainTimer : uint32_t {
    MtTimerStartSequence = 0,
    MtTimerCasScan = 1,
    MtTimerLossDelay = 2,
    MtTimerRecoveryDelay = 3,
    MtTimerStartUp = 4,
    MtTimerAlarmReport = 7,
    MtTimerCounterReport = 8,
    MtMainTimerCount = 9,
};

constexpr uint32_t MtCounterCount = 16;
constexpr uint32_t MtReportedCounterCount = 15;
constexpr uint32_t MtCasChannels = 30;

struct MtDevice {
    uint32_t Device;  // framer index for register access
    uint32_t Link;    // link number given to every callback
    uint8_t Open;
    uint8_t CrcEnabled;  // CRC-4 on E1, CXC on T1
    uint8_t SyncLoss;    // 1: unfit as clock reference
    uint8_t SyncMode;
    uint8_t LineCode;  // bits 0-1 == 1: E1; else T1 (low nibble 6 ESF, 10 SLC96)
    uint8_t RunFlags;  // bit 1: configuration pending; polled only while 0
    uint8_t State;
    uint8_t Alarm;
    uint8_t LastEvaluated;
    uint8_t LastReported;
    uint32_t CounterPeriod, StartupTimeout, RecoveryDelay, LossDelay;
    // [0] downs, [1]-[5] alarm entries LOS SIA ALQ ALM ALR, [6]-[14] framer
    // counters, [15] alarm recoveries.
    uint32_t Counters[MtCounterCount];
    uint32_t ReportedCounters[MtReportedCounterCount];
    uint8_t CasEnabled;
    uint8_t CasIdle;
    uint32_t CasDebounce;
    uint8_t CasReported[MtCasChannels];
    uint8_t CasCandidate[MtCasChannels];
    uint32_t Tick;
    MtTimerSet Timers;
    MtTimerSet ChannelTimers;
    FpgaBurstReader* Reader;
    FpgaCommandBuffer* Writer;
    uint32_t Impedance;
};

// The block's header; the device records follow it.
struct MtManager {
    uint32_t LinkCount;
    MtDevice* Devices;
};

// Bytes of a block for n links.
constexpr size_t MtBlockSize(uint32_t links) {
    return sizeof(MtManager) + links * sizeof(MtDevice);
}

// What MtCmd_OpenDevice takes; times in milliseconds, 0 for the default.
struct MtOpenConfig {
    uint32_t Device = 0;
    uint32_t Link = 0;
    uint8_t SyncMode = 0;
    uint8_t CrcEnabled = 0;
    uint8_t LineCode = 1;
    uint8_t CasEnabled = 0;
    uint8_t CasIdle = 0;
    uint8_t HdlcEnabled = 0;
    uint32_t CasDebounceMs = 0;
    uint32_t StartupTimeoutMs = 0;
    uint32_t RecoveryDelayMs = 0;
    uint32_t LossDelayMs = 0;
    uint32_t CounterPeriodMs = 0;
    uint32_t Impedance = 0;
};

// The user's side of the layer, all with the link number first.
struct MtCallbacks {
    void (*LinkUp)(uint32_t link);
    void (*LinkDown)(uint32_t link);
    void (*LinkInvalid)(uint32_t link);
    void (*LinkAlarm)(uint32_t link, uint8_t alarm);
    void (*LinkCasChanged)(uint32_t link, uint32_t channel, uint8_t abcd);
    void (*LinkErrorCounters)(uint32_t link, const uint32_t* counters);
    void (*LinkSyncLost)(uint32_t link);
    void (*LinkSyncFound)(uint32_t link);
};

// The table the layer calls; the user sets it before the first cycle. A
// null entry is not called.
extern MtCallbacks MtMgr_Callbacks;

// Register accesses through the port functions below.
extern uint32_t estatistica_mt_rw;

// Port functions: the layer's only way to the framers.
uint8_t MtReg_Read(uint32_t device, uint32_t reg);
void MtReg_Write(uint32_t device, uint32_t reg, uint8_t value);
uint8_t MtReg_ReadCached(MtDevice* device, uint32_t reg);
void MtReg_WriteBatched(MtDevice* device, uint32_t reg, uint8_t value);
int MtReg_Refresh();
int MtReg_Flush();
// Board hooks of the framer control pins: non-zero means not handled.
int MtHook_SetPin(uint32_t device, uint32_t pin, uint32_t value);
int MtHook_GetPin(uint32_t device, uint32_t pin, uint32_t* value);

const char* MtMgr_GetVersion();
MtResult MtMgr_Init(void* block, size_t size, uint32_t* count, MtManager** manager);
MtResult MtMgr_Terminate(MtManager* manager);
void MtMgr_Tick(MtManager* manager);
void MtMgr_Process(MtManager* manager);

MtResult MtCmd_OpenDevice(MtManager* manager, const MtOpenConfig* config, MtDevice** handle);
MtResult MtCmd_CloseDevice(MtDevice* handle);
MtResult MtCmd_StartLink(MtDevice* handle);
MtResult MtCmd_StopLink(MtDevice* handle);
MtResult MtCmd_SetSyncMode(MtDevice* handle, uint8_t mode);
MtResult MtCmd_SetCRC(MtDevice* handle, uint8_t enable);
MtResult MtCmd_CASSetLineState(MtDevice* handle, uint32_t channel, uint8_t abcd);
MtResult MtCmd_CASGetLineState(MtDevice* handle, uint32_t channel, uint8_t* abcd);
MtResult MtCmd_LinkClearErrors(MtDevice* handle);
MtResult MtCmd_GetErrorCounters(MtDevice* handle, const uint32_t** counters);
MtResult MtCmd_GetAlarmState(MtDevice* handle, uint8_t* alarm);

// The transmit and receive CAS registers of a channel.
uint32_t MtTransmitCasRegister(bool e1, uint32_t channel);
uint32_t MtReceiveCasRegister(bool e1, uint32_t channel);
