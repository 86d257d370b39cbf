#pragma once
// The voice path manager: the only owner of the module's analog line chips.
// It maps the lines of the four groups (FXS on Vp880 chips, FXO on Vp890
// chips, FXO on DAA chips, high-impedance FXO), starts a group's chips once
// the host has configured every device of it, runs the event thread that
// polls the chips, turns chip events into the host's events, and suspends
// and resumes the lines with the host connection. One instance per process:
// every operation is static, every record lives in the map, and the
// recursive VoicePathMutex guards the map and every chip access.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "VpApi.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/VoicePath/DaaAdapter.h"
#include "board/Core/VoicePath/FxoHiAdapter.h"

namespace rozozi {
class KSemaphore;
}

// FXS line states, as the host receives them in FXS_BRANCH_STATE.
enum FxsState : uint32_t {
    FXS_IN_SERVICE = 0,
    FXS_CREATED = 1,
    FXS_CALIBRATED = 2,
    FXS_RINGING = 3,
    FXS_WAITING_RING = 4,
    FXS_SUSPENDED = 5,
    FXS_DEVICE_FAILURE = 6,
    FXS_DEVICE_FAILURE_21 = 7,
};

struct FxsDevice {
    uint8_t Id = 0;
    int Status = 0;
    // Bit 0 identity check failing, bit 1 GKEY_DET warned, bit 2 GKEY_REL warned.
    uint8_t FaultFlags = 0;
    uint32_t Distance = 0;
    bool EventPending = false;
    VpEventType Event;
    uint16_t EventMask[VP_EVENT_CATEGORIES] = {};
    VpDevCtxType DeviceContext;
    VpDevObjType DeviceObject;
};

struct FxsLine {
    uint32_t State = FXS_CREATED;
    uint8_t TransmitSlot = 0, ReceiveSlot = 0;
    // Ringing: event-thread turns since ringing began; waiting for a ring
    // position: the tick at which waiting began; else 0.
    uint32_t Counter = 0;
    VpLineCtxType LineContext;
    VpLineObjType LineObject;
};

// The fields every group has.
struct VoicePathGroup {
    bool Ready = false;
    uint32_t DeviceCount = 0;
    uint32_t LineCount = 0;
    uint32_t DevicesPerGroup = 0;
    uint32_t LinesPerDevice = 0;
    uint32_t ConfiguredDevices = 0;
};

struct FxsGroup : VoicePathGroup {
    std::vector<FxsDevice> Devices;
    std::vector<FxsLine> Lines;
    // One counter per ring generator (four devices): its lines in state 3.
    std::vector<int32_t> RingCount;
};

// FXO line states (VP, DAA and high-impedance lines), as the host receives
// them in FXO_LINE_STATE.
enum FxoState : uint32_t {
    FXO_IN_SERVICE = 0,
    FXO_CREATED = 1,
    FXO_NO_FEED = 2,
    FXO_SUSPENDED = 3,
    FXO_DEVICE_FAILURE = 4,
    FXO_DEVICE_FAILURE_STATUS = 5,
};

constexpr uint32_t kFxoOnHook = 1, kFxoOffHook = 0;

struct FxoDevice {
    uint8_t Id = 0;
    int Status = 0;
    // Bit 0 identity check failing, bit 1 DC fault warned.
    uint8_t FaultFlags = 0;
    uint32_t Impedance = 0;
    bool EventPending = false;
    VpEventType Event;
    uint16_t EventMask[VP_EVENT_CATEGORIES] = {};
    VpDevCtxType DeviceContext;
    VpDevObjType DeviceObject;
};

struct FxoLine {
    uint32_t State = FXO_CREATED;
    uint8_t TransmitSlot = 0, ReceiveSlot = 0;
    uint32_t RequestedHook = kFxoOnHook;
    // 0 nothing to do, 1 loop open due, 2 on-hook transmission due, 3 talk due.
    uint32_t HookStep = 0;
    unsigned FlashTimer = 0;
    VpLineCtxType LineContext;
    VpLineObjType LineObject;
};

struct DaaDevice {
    uint8_t Id = 0;
    int Status = 0;
    uint32_t Impedance = 0;
    bool EventPending = false;
    AdapterEvent Event;
    SiDeviceContext DeviceContext;
    AdapterDeviceState DeviceState;
};

struct DaaLine {
    uint32_t State = FXO_CREATED;
    uint32_t RequestedHook = kFxoOnHook;
    unsigned FlashTimer = 0;
    SiLineContext LineContext;
    SiLineState LineState;
};

struct FxoHiDevice {
    uint8_t Id = 0;
    int Status = 0;
    bool EventPending = false;
    AdapterEvent Event;
    LeDeviceContext DeviceContext;
    AdapterDeviceState DeviceState;
};

struct FxoHiLine {
    uint32_t State = FXO_CREATED;
    LeLineContext LineContext;
    LeLineState LineState;
};

struct FxoGroup : VoicePathGroup {
    std::vector<FxoDevice> Devices;
    std::vector<FxoLine> Lines;
};

struct DaaGroup : VoicePathGroup {
    std::vector<DaaDevice> Devices;
    std::vector<DaaLine> Lines;
    SiControlBlock ControlBlock;
};

struct FxoHiGroup : VoicePathGroup {
    std::vector<FxoHiDevice> Devices;
    std::vector<FxoHiLine> Lines;
};

struct VoicePathMap {
    FxsGroup Fxs;
    FxoGroup Fxo;
    DaaGroup Daa;
    FxoHiGroup FxoHi;
};

// The minimum, maximum, total and count of the event thread's turns.
struct TickStatistics {
    uint32_t Min = 0, Max = 0, Total = 0, Count = 0;
    void Clear() { *this = TickStatistics(); }
    void Add(uint32_t value);
    float Average() const { return Count == 0 ? 0.0f : float(Total) / float(Count); }
};

// Where the manager's events go: the event senders, unless a test installs
// its own.
class VoicePathEvents {
public:
    virtual ~VoicePathEvents() = default;
    virtual void FxsBranchState(uint32_t line, uint32_t state);
    virtual void FxsHookChanged(uint32_t line, uint32_t hook);
    virtual void FxoLineState(uint32_t line, uint32_t state);
    virtual void FxoHookChanged(uint32_t line, uint32_t hook);
    virtual void FxoRingChanged(uint32_t line, uint32_t ring);
    virtual void FxoPolarityReversal(uint32_t line);

    static VoicePathEvents& Current();
    static void Install(VoicePathEvents* events);
};

class VoicePathManager {
public:
    static void Start(uint32_t fxsLines, uint32_t fxoLines, uint32_t fxoHiLines);
    static void SuspendDevices();
    static void ResumeDevices();
    static void ReleaseDevices();

    // The event thread; one turn of it (the passes, then the rest of its
    // 5 ms step, with the turn's statistics when measured); the passes.
    static void* VoicePathHandler(void*);
    static void Turn(TickStatistics& ticks, TickStatistics& load, bool measure);
    static void RunPasses();
    // The tick report of a period.
    static void ReportTicks(const TickStatistics& ticks, const TickStatistics& load);

    // The index of a device id within its group (0 beyond the last group).
    static uint32_t DeviceIndexOf(uint8_t id);
    // Decodes one event of a VP device.
    static void VpProcessEvent(const VpEventType& event);

    // FXS lines.
    static void FXSLineDistance(uint32_t line, uint32_t distance);
    static void FXSRingControl(uint32_t line, uint32_t on);
    static void FXSReportLineConditions(uint32_t device);
    static void StartFXSDevices();
    static void CalibrateFxsGroup(uint32_t master);
    static bool IsMasterLineReady(uint32_t master);
    static void PollFxsDevices();

    // FXO lines: VP lines 0 upward, then the DAA lines.
    static void FXOLineImpedance(uint32_t line, uint32_t ohms);
    static void FXOHookControl(uint32_t line, uint32_t hook);
    static void FXOFlash(uint32_t line, uint32_t duration);
    static void FXOFlashTimeout(uint32_t line);
    static void FXOGetLineState(uint32_t line);
    static void StartFXODevices();
    static void StartFXOSIDevices();
    // The hook monitor thread and one pass of it.
    static void* FXOHookMonitor(void*);
    static void FxoHookMonitorPass();
    static void AdjustFxoGain(uint32_t line);
    static void PollFxoDevices();
    static void PollDaaDevices();
    static void SiProcessEvent(const AdapterEvent& event);

    // FXO high-impedance lines.
    static void StartFXOHIDevices();
    static void FXOHIHighImpedanceEventsControl(uint32_t line, bool enable);
    static void PollFxoHiDevices();
    static void LeProcessEvent(const AdapterEvent& event);

    static VoicePathMap map;
    static bool hasCommunication;
    static std::recursive_mutex VoicePathMutex;
    static rozozi::KSemaphore VoicePathHandlerFinished;

    static const KLogChannel error, warn, info, note, trace;

private:
    // The identity check and the event service of one VP device.
    static void PollDevice(uint8_t& faultFlags, uint8_t id, const uint8_t (&expected)[2],
                           VpDevCtxType& context, bool& pending, VpEventType& event);
    static void ProcessFaultEvent(const VpEventType& event);
    static void ProcessFxsSignal(const VpEventType& event);
    static void ProcessResponse(const VpEventType& event);
    static void FxsInitComplete(uint32_t device);
    static void FxsCalibrationComplete(uint32_t device, uint32_t channel);
    static void SuperviseFxsLine(uint32_t line);
    static void StartEventThread();
    static void ArmLineConditionReport(uint32_t master);
    static void RingOn(uint32_t line);
    static void RingOff(uint32_t line);
    static void AllocateFxoGroups(uint32_t fxo);
    static void ProcessFxoEvent(const VpEventType& event);
    static void FxoInitComplete(uint32_t device);
    static void FxoFeedReturned(uint32_t line, bool report);
    static void SuspendFxoDevices();
    static void ResumeFxoDevices();
    static void ReleaseFxoGroups();
    static void StartHookMonitor();
};

// The voice path threads run while this is set.
extern std::atomic<bool> VoicePathRunning;
// Set once the hook monitor thread has been started (tests set it to play
// its passes themselves).
extern std::atomic<bool> FxoHookMonitorStarted;
