#pragma once
// R2 signalling run entirely on the host: the line signalling on the ABCD
// bits of the timeslot (ITU-T Q.421/Q.422 in the national variants) and the
// compelled MFC register signalling. The board only carries bits and tones:
// it reports every change of the received bits and every start and end of a
// detected tone, and sends the bits and tones asked for here.
//
// Every entry point (commands, board reports, timer expiries) runs under the
// channel's recursive lock; a timer that fired after its slot was stopped or
// re-armed finds its generation gone and does nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"
#include "VX9/Channels/KCASChannel.h"
#include "VX9/Channels/KChannelId.h"
#include "VX9/E1/KR2Country.h"

class KR2Profile;
class KLink;

// The timer record of a channel class: the timer thread turns the id back
// into the channel serving the timeslot now and hands it the record.
template <typename T>
class KChannelTimer {
public:
    struct Record {
        KChannelId channel;
        void (T::*handler)();
        uint32_t slot;
        uint64_t generation;
    };
    static void TimerCallback(void* data);
};

class KSoftR2Channel : public KCASChannel {
public:
    using LineSide = KR2Country::LineSide;
    using LineStates = KR2Country::LineStates;

    enum Timers : uint32_t {
        tmSeize = 0,
        tmPresence = 1,
        tmAbsence = 2,
        tmConnect = 3,
        tmDisconnect = 4,
        tmMfcReceive = 5,
        tmSeizureAnswer = 6,
        tmPulseDuration = 7,
        tmCongestion = 8,
        tmFailRecover = 9,
        tmMfcFinalize = 10,
        tmCadence = 11,
        tmReseize = 12,
    };
    enum Slot : uint32_t {
        slSeize,
        slPresence,
        slEndOfNumber,
        slAbsence,
        slConnect,
        slDisconnect,
        slRecovery,
        slMfcReceive,
        slSeizureAnswer,
        slPulse,
        slCongestion,
        slFinalize,
        slCadence,
        SlotCount
    };
    // Sent line codes: the low nibble is ABCD, the rest selects the trace text.
    enum LineCode : uint8_t {
        lcIdle = 9,
        lcSeizure = 17,
        lcAnswer = 37,
        lcClearForward = 57,
        lcClearBack = 77,
        lcForcedRelease = 81,
        lcFailure = 109,
        lcBlocking = 125,
        lcSeizureAck = 141,
        lcReleaseGuard = 153,
        lcBlockAgain = 13,
    };
    static constexpr uint8_t NoSignal = 255;
    static constexpr unsigned MaxDigits = 20;

    explicit KSoftR2Channel(KChannelGroup* group);
    ~KSoftR2Channel() override;

    static KLogger Logger;
    static const char* TimersToString(uint32_t kind);
    static uint32_t DurationOf(uint32_t kind, const KR2Profile& profile);

    // ---- Channel operations
    int32_t TranslateBlockCollectCallResponse(const rozozi::kstring& response) override;
    KLogger* GetLogger() const override { return &Logger; }
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    int32_t Lock(int32_t code) override;
    int32_t Unlock(int32_t code) override;
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;
    void SoftTickTimer(uint32_t tick) override;
    void StartUp() override;
    void SetChannelResources(const KChannelGroupProfile& profile) override;
    int32_t SendFail(int code) override;
    int32_t EndOfNumber() override;
    void OnMfcReceived(uint8_t signal) override;
    void Reset() override {}
    void OnLineReceived(uint8_t code) override;
    void OnCASPulseDetected(uint8_t code, uint8_t kind) override;

    // ---- Command handlers of the R2 rows (CM_SET_LINE_CONDITION 128,
    // CM_SEND_LINE_CONDITION 129, CM_SET_CALLER_CATEGORY 130)
    static int CmdSendLineCond(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSetCallerCategory(const KChannelRef& channel, VX9_COMMAND* command);
    int32_t ChangeLineCondition(uint8_t signal, bool storeOnly);

    // ---- What tests read
    LineStates GetLineState() const { return lineState; }
    LineSide GetSide() const { return side; }
    uint32_t GetRegisterState() const { return registerState; }
    uint8_t GetCallerCategory() const { return callerCategory; }
    uint8_t GetGroupBCondition() const { return groupBCondition; }
    const char* GetDialledNumber() const { return dialledNumber; }
    const char* GetCallingNumber() const { return callingNumber; }
    bool IsTimerArmed(uint32_t slot) const { return slots[slot].id != 0; }

private:
    friend class KChannelTimer<KSoftR2Channel>;
    using Handler = void (KSoftR2Channel::*)();
    using TimerRecord = KChannelTimer<KSoftR2Channel>::Record;
    struct TimerInfo {
        unsigned id = 0;
        uint64_t generation = 0;
    };

    const KR2Profile& Profile();
    KLink* Link() const;
    uint32_t IncomingDigitsCount() const;
    uint32_t Direction();

    // ---- Helpers of both state machines
    void SetLine(uint8_t code);
    void SendMfc(uint8_t signal);
    void Silence();
    void SetMfcMode(uint8_t mode);
    int StartCadence(int type);
    void StopCadence();
    bool StartTimer(uint32_t slot, uint32_t kind, Handler handler);
    bool StopTimer(uint32_t slot, uint32_t kind, bool warn = false);
    void StopAllTimers(bool keepEndOfNumber);
    void OnTimer(const TimerRecord& record);
    void LogMonitor(const rozozi::kstring& text) const { Trace("%s", text.c_str()); }
    void TraceMfc(uint8_t signal, uint8_t direction);
    void ClearNumbers();
    void ToRest(LineStates state);
    bool IsFree(uint8_t signal) const { return KR2Country::IsFreeSignal(signal, country); }

    // ---- Line signalling
    int FSMLineA(uint8_t code);
    int FSMLineB(uint8_t code);
    void OnSeized();
    void OnSeizureAck();
    void OnAnswered();
    void OnClearBack();
    void OnForceClearBack();
    void OnClearFwd();
    void SendDisconnectConfirm();
    void OnIdle();
    void OnBlock();
    void OnFail();
    void Fault(int note);
    void Abnormal(int note, bool terminate);
    int32_t InternalSendFail(int32_t reason, bool idle);
    int32_t ForceDisconnect();
    void InternalConnect();
    void IncomingSeizure(uint8_t code);

    // ---- Line timers
    void SeizureTimer();
    void ConnectTimer();
    void DisconnectTimer();
    void FailRecoverTimer();
    void PresenceTimer();
    void AbsenceTimer();
    void SendNumberTimer();
    void SendBlockTimer();

    // ---- Register signalling
    void ResetRegFSM();
    int HandleMfcReceived(uint8_t signal);
    int FSMRegisterA(uint8_t signal);
    int FSMRegisterB(uint8_t signal);
    int OutgoingBackward(uint8_t signal);
    int OutgoingGroupB(uint8_t signal);
    int IncomingDigit(uint8_t signal);
    int IncomingIdentity(uint8_t signal);
    void IncomingCategory(uint8_t category);
    int SendDialNumber();
    void SendMyNumber();
    void SendGroupB();
    void OnCongestion();
    void PulseMfc(uint8_t signal);
    void SendCongestion();
    void FinalCadence();
    void MfcRecvTimer();
    void MfcFinalizeTimer();
    void PulseEndTimer();
    void CongestFinalizeTimer();

    LineSide side = LineSide::None;
    LineStates lineState = LineStates::Failed;
    uint8_t callerCategory;
    uint8_t groupBCondition;
    char callingNumber[MaxDigits + 1] = {};
    char dialledNumber[MaxDigits + 1] = {};
    uint32_t identityPosition = 0;
    uint32_t registerState = 0;
    uint8_t lastBackwardSignal = 0;
    uint8_t dialledIndex = 0;
    uint8_t callingIndex = 0;
    bool identityFlag = false;
    bool toneOffWait = false;
    bool registerFinished = false;
    bool connectPending = false;
    uint8_t lastMfcSent = 0;
    uint8_t lastLineReceived = 0;
    bool outgoingLocked = false;
    bool collectCallRefused = false;
    std::recursive_mutex lock;
    uint8_t sentCondition = NoSignal;
    uint32_t country;
    KBehaviorTimers& timers;
    TimerInfo slots[SlotCount];
    static std::atomic<uint64_t> timerGenerations;
};
