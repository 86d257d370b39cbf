#pragma once
// One E1 channel under R2 signalling run on the module: the line signalling
// of ITU-T Q.421/Q.422 in the CAS bits of its time slot and the compelled
// MFC register signalling of ITU-T Q.441 on its DSP channel, for an
// outgoing (A side) or incoming (B side) call, with the host's blocking and
// failure conditions and its R2 logs.
//
// Every entry point (host command, framer or DSP hook, timer, tick) holds
// the channel's recursive lock for its whole run.

#include <cstdint>
#include <mutex>
#include <string>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "board/Core/R2/KR2Port.h"
#include "board/Core/R2/KRemoteR2Profile.h"

class R2Channel {
public:
    static constexpr uint32_t MaxDigits = 20;
    // The signal with which the seizure acknowledgement starts the outgoing
    // register.
    static constexpr uint32_t kRegisterStartRequest = 42;

    enum CallSide : int32_t { NoCall = 0, Outgoing = 1, Incoming = 2 };
    enum LineState : int32_t {
        Idle = 0,
        Seizing = 1,
        Seized = 2,
        Answered = 3,
        ClearBack = 4,
        ClearForward = 5,
        Blocked = 6,
        Failed = 7,
        Releasing = 8,
    };
    // Register states: 0 both sides, 1-4 and 9 outgoing, 5-8 and 10
    // incoming.
    enum RegisterState : int32_t {
        RegStart = 0,
        RegSendingB = 1,
        RegSendingA = 2,
        RegCategorySent = 3,
        RegAComplete = 4,
        RegCollectingB = 5,
        RegCollectingA = 6,
        RegCategoryRequested = 7,
        RegAddressComplete = 8,
        RegGroupB = 9,
        RegNewCall = 10,
    };
    // Timer kinds: the duration of each is read from the link's profile when
    // it starts.
    enum TimerKind : uint8_t {
        TkSeize = 0,
        TkPresence = 1,
        TkAbsence = 2,
        TkConnect = 3,
        TkDisconnect = 4,
        TkMfcReceive = 5,
        TkSeizureAnswer = 6,
        TkPulseDuration = 7,
        TkCongestion = 8,
        TkFailRecover = 9,
        TkMfcFinalize = 10,
        TkReseize = 11,
        TkDelayedBlock = 12,
    };
    // The channel's timer slots; the Send Number timer has the Presence
    // timer's duration.
    enum Slot : uint8_t {
        SlSeize,
        SlConnect,
        SlDisconnect,
        SlMfcReceive,
        SlAbsence,
        SlMfcFinalize,
        SlSeizureAnswer,
        SlPulseDuration,
        SlCongestion,
        SlFailRecover,
        SlDelayedBlock,
        SlPresence,
        SlSendNumber,
        SlotCount,
    };
    // Reasons of R2_CHANNEL_FAIL.
    enum FailReason : uint32_t {
        FailRemote = 1,
        FailLocal = 2,
        FailBlocked = 3,
        FailLineProtocol = 4,
        FailRegister = 5,
        FailHostLocked = 64,
    };
    // Tone cadences played towards the caller after the group B signal.
    enum Cadence { CadenceRing, CadenceBusy, CadenceUnreachable };

    // The channel's owner: its link's profile, the country variant and the
    // link's enabled flag.
    class Owner {
    public:
        virtual ~Owner() = default;
        // A copy: the host may replace the profile meanwhile.
        virtual KRemoteR2Profile ProfileOf(uint32_t link) const = 0;
        virtual int32_t MfcCountry() const = 0;
        virtual bool IsLinkEnabled(uint32_t link) const = 0;
    };

    R2Channel(Owner& owner, uint32_t index);
    ~R2Channel();
    R2Channel(const R2Channel&) = delete;
    R2Channel& operator=(const R2Channel&) = delete;

    // Framer side and manager.
    void OnLineState(uint8_t bits);
    void Tick(uint32_t now);
    void LinkUp();
    void LinkDown();
    void Reset();
    void SetInputVolume(uint16_t volume);
    // DSP side: signal 0 is the end of a tone.
    void OnMfcDigit(uint32_t signal);

    // Host commands.
    void MakeCall(const std::string& bNumber, const std::string& aNumber, uint8_t category);
    void Ringback(uint8_t bSignal);
    void Connect();
    void PreConnect();
    void Disconnect(const std::string& mode);
    void Lock();
    void Unlock();
    void SetFail(bool on);
    void SendEndOfNumber();
    void SetSignalingLog(bool on);
    void SetDebugLog(bool on);

    // Read by the manager and the tests, under the lock.
    uint32_t Index() const { return index; }
    int32_t State();
    int32_t Register();
    int32_t Side();
    bool SignalingLog();
    bool DebugLog();
    uint16_t InputVolume();
    bool TimerRunning(Slot slot);

    // The register's view of a group B signal in a country variant.
    static bool MeansFree(int32_t country, uint32_t bSignal);
    static bool MeansUnreachable(int32_t country, uint32_t bSignal);
    // "1"-"9" are signals 1-9, "0" is 10; anything else 0 (sends nothing).
    static uint32_t SignalOfDigit(char digit);
    static char DigitOfSignal(uint32_t signal);

private:
    struct TimerArm;
    using TimerHandler = void (R2Channel::*)();

    // Common services.
    KRemoteR2Profile Profile() const;
    int32_t CountryVariant() const { return owner.MfcCountry(); }
    uint32_t KindDuration(TimerKind kind) const;
    bool StartTimer(Slot slot, TimerKind kind, TimerHandler handler);
    void StopTimer(Slot slot, TimerKind kind, bool report);
    void StopAllTimers();
    static void TimerFired(void* data);
    void SendEvent(uint16_t code);
    void SendEvent(uint16_t code, const rozozi::KSerializable& payload);
    void SendNotify(uint16_t code, uint32_t value, uint8_t flag = 0);
    void Debug(uint8_t code);
    void Debug(uint8_t code, uint32_t value);
    void SendDebug(uint8_t code, uint8_t value, bool hasValue);
    bool LogsSignaling() const;
    uint8_t SideBits() const;
    void LineLog(uint8_t bits, bool received);
    void MfcLog(uint32_t signal, bool received);
    void ConfigureDsp(int mode);
    void SetState(int32_t state);
    void StateReset();
    void ClearNumbers();
    void AudioOn();
    void AudioOff();
    int StartToneCadence(Cadence cadence);
    void StopToneCadence();

    // Line signalling.
    void SendLine(uint8_t bits);
    void SendLineNow(uint8_t bits);
    void PulseDetect(uint8_t bits);
    void SetPulseLimits(uint32_t shortLimit, uint32_t longLimit);
    void ClearPulseLimits();
    void OnLineReceived(uint8_t bits);
    bool IncomingSeizureAllowed() const;
    bool FSMLineA(uint8_t ab);
    void FSMLineB(uint8_t ab);
    void AbnormalSituation(uint8_t note, bool release);
    void FaultySituation(uint8_t note);
    void OnSeized();
    void OnSeizureAck();
    void OnAnswered();
    void OnClearBack();
    void OnForceClearBack();
    void OnCongestion();
    void OnClearFwd();
    void OnBlock();
    void OnFail();
    void OnIdle();
    void ReleaseToIdle();
    bool ReleaseWithFail(uint32_t reason, bool idleBits);
    void SendAnswer();
    void ForceDisconnect();
    bool DisconnectConfirmationApplies() const;
    void SeizureTimer();
    void ConnectTimer();
    void DisconnectTimer();
    void FailRecoverTimer();
    void SendBlockTimer();

    // Register signalling.
    bool OnMfcSignal(uint32_t signal);
    int OutgoingRegister(uint32_t signal);
    int ActOnBackwardSignal(uint32_t signal);
    int IncomingRegister(uint32_t signal);
    void ResetRegisterFlags(bool finished);
    void SendMfc(uint32_t signal, bool force);
    void StopOwnSignal();
    void SendMfcPulse(uint32_t signal);
    // Outgoing: the next B digit (step 0) or a repeat k places back (step
    // k); false when the B-number is exhausted.
    bool SendNextAddressDigit(uint32_t step);
    void SendNextIdentityDigit();
    void SendCategory();
    void SendAddressComplete();
    void SendCongestion();
    void SendNewCall(uint32_t category);
    bool StoreDigit(char* number, uint8_t& count, uint32_t signal);
    void PresenceTimer();
    void AbsenceTimer();
    void SendNumberTimer();
    void MfcRecvTimer();
    void MfcFinalizeTimer();
    void PulseEndTimer();
    void CongestFinalizeTimer();

    Owner& owner;
    KR2Port& Port() const { return KR2Port::Current(); }
    std::recursive_mutex lock;

    const uint32_t index, link, position;
    int32_t callSide = NoCall;
    int32_t lineState = Failed;
    int32_t registerState = RegStart;
    uint8_t category = 1;
    uint8_t answeredB = 255;
    char bNumber[MaxDigits + 1] = {};
    char aNumber[MaxDigits + 1] = {};
    uint8_t bCount = 0, aCount = 0;
    // Register flags.
    bool signalInProgress = false;
    uint8_t latchedSignal = 0;
    bool categoryRequested = false;
    bool registerFinished = false;
    bool answerPending = false;
    int32_t identityPosition = 1;
    uint8_t mfcSending = 0;
    uint8_t lastBits = 0;
    bool locked = false;
    bool failSent = false;
    uint16_t inputVolume = 256;
    bool signalingLog = false;
    bool debugLog = false;
    bool cadencePlaying = false;
    // Line send guard.
    uint8_t guardCounter = 0;
    bool linePending = false;
    uint8_t pendingBits = 0;
    // Pulse detection (on while the long limit is set); change ticks per
    // CAS bit d, c, b, a.
    uint32_t shortLimit = 0, longLimit = 0;
    uint8_t referenceBits = 0;
    uint32_t changeTick[4] = {};
    TimerArm* timers[SlotCount] = {};
    unsigned armIds[SlotCount] = {};
};
