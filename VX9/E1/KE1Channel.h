#pragma once
// A timeslot of an E1 or T1 trunk, the base of every E1 signalling class
// (CAS, R2, ISDN, ISUP bearer): the ring-back tone that the soft tick plays
// with a 1 s on / 4 s off cadence, the E1 operations that a signalling class
// implements, and the E1 command handlers of MFC dialling, send-fail and
// end-of-number.

#include <cstdint>

#include "VX9/Channels/KMixerChannel.h"
#include "VX9/vx9api.h"

class KChannelRef;

class KE1Channel : public KMixerChannel {
public:
    // The tone code of the ring-back tone and the cadence of its phases.
    static constexpr uint32_t RingBackTone = 8;
    static constexpr uint32_t RingBackOnMs = 1000;
    static constexpr uint32_t RingBackOffMs = 4000;
    // CM_DIAL_MFC sends at most this many digits.
    static constexpr unsigned MaxMfcDigits = 20;

    explicit KE1Channel(KChannelGroup* group);

    bool IsCallProgressDependent(KCPDependenceType) override { return false; }
    rozozi::kstring GetTech() const override { return "E1"; }
    int32_t RingBack(KRingBackParams* params) override;
    void NotifyConnect(rozozi::kstring text, int32_t info, int32_t objectInfo) override;
    void NotifyRelease(int32_t info, int32_t objectInfo) override;
    void SoftTickTimer(uint32_t tick) override;
    // On boards that run R2 themselves the firmware's status byte of the
    // channel decides its call status; AddInfo carries the byte.
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    void Initialize(KDevice* owner, uint32_t channelNumber) override;
    using KMixerChannel::Initialize;

    // ---- Operations of the E1 signalling classes; the base has none.
    virtual void OnSeizeResult(uint8_t* data);
    virtual int32_t SendFail(int code);
    virtual int32_t EndOfNumber();
    virtual void OnMfcReceived(uint8_t digit);

    // On: the tone starts at the next phase boundary. Off: the generator
    // stops at its next boundary (a running tone at once).
    void SetAlerting(bool on);
    void SetRingBackEnabled(bool on) { ringBackEnabled = on; }

    // ---- Command handlers of the E1 device rows
    static int CmdDialMfc(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdSendFail(const KChannelRef& channel, VX9_COMMAND* command);
    static int CmdEndOfNumber(const KChannelRef& channel, VX9_COMMAND* command);

    // ---- What tests read
    bool IsAlerting() const { return alertingActive; }
    bool IsToneOn() const { return toneOn; }
    int32_t GetAlertingTrack() const { return alertingTrack; }

protected:
    // The R2 channels take the seize time-out of their R2 profile for the
    // call analyser and the seize behaviour, and renew their double answer.
    void ApplyR2Resources(const KChannelGroupProfile& profile);

private:
    void AlertingTick(uint32_t tick);
    // The call status that a firmware status byte gives; the current one
    // when the byte leaves it open.
    static KCallStatus StatusOfByte(uint8_t byte, KCallStatus current);
    void StopAlertingWithoutDsp(const char* why);

    bool alertingActive = false;
    bool alertingStopRequested = false;
    bool toneOn = false;
    uint32_t lastToggleTick = 0;
    int32_t alertingTrack = 0;
    bool ringBackEnabled = true;
};
