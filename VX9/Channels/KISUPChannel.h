#pragma once
// The API channel of one E1 bearer timeslot whose signalling is ISUP: the
// application's call commands become call-control requests of the SS7
// manager for the channel's circuit, and the manager's indications for
// that circuit become API events. A channel of an ISUP Passive link is a
// monitor: it reports what it observes and never sends on its own.
//
// A channel is bound to its circuit in the manager for the whole life of
// a call (MakeCall or the initial address binds it, the release unbinds
// it). Commands run in the API caller's thread, indications in the thread
// that delivers them; the channel's own lock keeps them apart.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "VX9/E1/KE1Channel.h"
#include "VX9/SS7/KSS7CircuitControl.h"

class KISUPChannel : public KE1Channel {
public:
    // EV_ISUP_PROGRESS_INDICATOR, raised for an ISUP call progress message.
    static constexpr int EvIsupProgressIndicator = 46;

    KISUPChannel(KChannelGroup* group, KSignaling signaling);
    ~KISUPChannel() override;

    void OnCallBegin(KCallStatus status) override;
    KLogger* GetLogger() const override;
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    KSignaling GetSignaling() const override { return signaling; }
    int32_t Connect(KConnectParams* params) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t RingBack(KRingBackParams* params) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    int32_t Lock(int32_t command) override;
    int32_t Unlock(int32_t command) override;
    // The E1 physical state reaches ISUP channels through blocking, never
    // this way.
    void OnPhysicalOk() override;
    void OnPhysicalFail(int32_t& cause) override;

    // The handler of CM_ISUP_RESET_CIRCUIT in the devices' command rows.
    static int CmdResetCircuit(const KChannelRef& channel, VX9_COMMAND* command);
    int ResetCircuit();

    // ---- Indications of the SS7 manager: 0, or 7 where the channel holds
    // no call on its circuit.
    int EvInitialAddress(const KIsupIAMRequest& iam);
    int EvAddressCompInd();
    int EvAlertingInd();
    int EvProgressInd();
    int EvConnectedInd();
    int EvDiscInd(int cause);
    int EvDiscConf(int cause);
    int EvResetInd();
    int EvResetConf(unsigned char status);
    int EvBlockingInd(bool mtpPause, bool mtpPauseTimer);
    int EvUnblockingInd();

    // The release of the channel (unbound, EV_CHANNEL_FREE with the cause)
    // and its failure (EV_CHANNEL_FAIL); the manager's circuit status
    // calls them too.
    void IndRelease(int cause);
    void IndChannelFail();

    void EnableAudio();
    void StopAudio();

    // The continuity check tone (Q.724): 2000 Hz.
    static constexpr uint32_t kCheckToneHz = 2000;
    // The circuit's continuity-check equipment (an SS7_TEST_EQUIPMENT
    // value), connected through the channel's DSP; the transceiver's and
    // the receiver's detections of the check tone go back to the manager.
    void ConnectTestEquipment(uint8_t equipment);
    void OnFrequencyDetected(KFreqDetectedData& data) override;

    bool IsBlocked() const { return blocked; }
    bool IsPassive() const { return signaling == ksigISUPPassive; }
    // The identity of the channel towards the manager.
    int Dev() const;
    int Chn() const { return static_cast<int>(GetNumber()); }
    const KIsupIAMRequest& CallData() const { return callData; }

    // Keeps only what a number may hold (digits, * and #): what reaches
    // an event text from the line.
    static rozozi::kstring NumberFromLine(const rozozi::kstring& digits);

private:
    struct KWaitToken;
    static void WaitExpired(void* token);
    // Arms the limit of the answer the channel now waits for (a new wait
    // replaces the last one); Wait() with nothing ends the waiting.
    void Wait(KIsupWait wait);
    void StopWaiting();
    void GiveUp(KIsupWait wait, uint64_t generation);

    // Dual seizure lost: the outgoing attempt ends for the far end's call.
    void GiveWayToTheFarEnd();
    KSS7CircuitControl& Manager() const;
    bool IsBound();
    void ClearCallFlags();
    void SwitchAudio(bool on);
    int Release(const char* isupParam);

    KSignaling signaling;
    KIsupIAMRequest callData;
    bool outgoingPending = false;
    bool ringbackSent = false;
    bool preConnected = false;
    bool connected = false;
    bool releaseToSend = true;
    bool blocked = false;
    // What ConnectTestEquipment last connected; set by the stack's thread,
    // read by the thread of the DSP's events.
    std::atomic<uint8_t> testEquipment{0};
    // The limit of the answer waited for, and which one it is.
    unsigned waitTimer = 0;
    uint64_t waitGeneration = 0;
    KIsupWait waiting = KIsupWait::AddressComplete;
    // The channel gave up waiting for a release complete that may still
    // come: it confirms nothing then.
    bool lateConfirmation = false;
    // Commands and indications of one channel run one at a time; an
    // indication raised inside a command (the seizure start of a binding)
    // takes it again.
    mutable std::recursive_mutex callLock;
};
