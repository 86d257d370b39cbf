#pragma once
// An E1 timeslot whose line signalling travels in the CAS bits of the link.
// The line byte holds the bits last sent in its high nibble and the bits
// last received in its low nibble, A first (A is bit 3 of a nibble).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ROzozi/kstring.h"
#include "VX9/Channels/Behaviours/KBehaviorTimers.h"
#include "VX9/Channels/KBasicChannel.h"
#include "VX9/E1/KE1Channel.h"

class KCASChannel : public KBasicChannel<KE1Channel> {
public:
    // The channel-fail reason of a failed frame: the local side's.
    static constexpr int32_t FailLocal = 2;
    // The board answers the line-state request only once its DSP runs: a
    // one-shot timer of the channel's timer service runs StartUpDelayed.
    static constexpr uint32_t StartUpDelay = 2000;

    // The call-control log of the CAS lines, under their own module name.
    static KLogger CAS_Logger;
    KLogger* GetLogger() const override { return &CAS_Logger; }

    // Returns the channel to idle line signalling.
    virtual void Reset() {}

    // Received ABCD bits, from the board's or the module's line-state
    // report; a change reaches OnLineReceived, a repeat changes nothing.
    // With pulse detection on, each bit is timed on its own: a change
    // reaches OnLineReceived once it has lasted the long-pulse time, one
    // that returns sooner is a pulse of that bit.
    void HandleLineStateChange(uint8_t bits);
    // A settled change of the received bits; each line signalling reads
    // them its own way, one without a reading refuses.
    virtual void OnLineReceived(uint8_t bits);
    // A pulse that ended before the long-pulse time: the bits that changed,
    // as long bits when it outlasted the short-pulse time, else as short.
    virtual void OnCASPulseDetected(uint8_t, uint8_t) {}

    // Sends line bits through the device's message handler.
    void SetLine(uint8_t bits);
    // 0, 0: off. A long-pulse time below the short one is refused.
    void SetPulseDetectDuration(uint32_t longMs, uint32_t shortMs);
    // Settles the pulse timing; CAS lines play no ring-back tone.
    void SoftTickTimer(uint32_t tick) override;
    // Sent bits in the high nibble of AddInfo, received in the low one.
    void GetStatus(VX9_CHANNEL_STATUS* status) override;
    // A failed frame is the board's own failure.
    void OnPhysicalFail(int32_t& reason) override;
    int32_t PreConnect(KPreConnectParams* params) override;
    // Asks the board for the current line bits.
    void RequestLineState();
    // Arms the start-up delay; a start-up again re-arms it.
    void StartUp() override;
    // Asks the board for the line state, after the start-up delay.
    virtual void StartUpDelayed();
    void EnableAudio();
    // Opens or closes the timeslot's audio path; the board hears of a change
    // once, and again after a start-up (a board configured anew).
    void SwitchAudio(bool on);

    uint8_t GetReceivedBits() const { return lineByte.load() & 0x0F; }
    uint8_t GetSentBits() const { return lineByte.load() >> 4; }
    // The received bits before the latest change.
    uint8_t GetPreviousBits() const { return previousBits.load(); }
    // Sent bits in the high nibble, received in the low one.
    uint8_t GetLineByte() const { return lineByte.load(); }

    // Sends one MFC signal through the device's message handler.
    void SendMfc(uint8_t signal);
    // The MFC detection mode of a channel of this device, through its
    // message handler; a transport without it is traced and passed over.
    void ConfigureMfc(const KChannelRef& channel, KCallStatus mode);
    // Switches the channel's MFC detection off.
    void CloseIGMFC();
    // Passive modules detect again after a call: MFC off, then re-armed.
    // Other devices need nothing.
    void SetDetectionTrigger();

    // CM_CAS_CHANGE_LINE_STT and CM_CAS_SEND_MFC: one byte, the bits or
    // the signal. Any other code is refused.
    static int CmdSendSignalization(const KChannelRef& channel, VX9_COMMAND* command);
    // CM_CAS_SET_MFC_DETECT_MODE: one byte, the detection mode.
    static int CmdSetMfcDetection(const KChannelRef& channel, VX9_COMMAND* command);
    static constexpr int CmChangeLineState = 8;
    static constexpr int CmSendMfc = 9;
    static constexpr int CmSetMfcDetectMode = 11;
    // "0000" to "1111", A first.
    static rozozi::kstring GetLineStateStr(uint8_t bits);
    // "P" where a bit pulsed, "-" elsewhere, A first.
    static rozozi::kstring GetPulseStateStr(uint8_t bits);

protected:
    // Failed until the signalling's start-up knows the line.
    KCASChannel(KChannelGroup* group, KSignaling signaling)
        : KBasicChannel(group, signaling, "E1") {
        SetCallStatus(kcsFail);
    }
    // Puts the received bits back to those before the last change.
    void RestorePreviousBits();
    // Takes the bits as received without reporting them.
    void AssumeReceivedBits(uint8_t bits);

private:
    // What the board was last told of the audio path: -1 nothing since the
    // start-up, else 0 closed, 1 open.
    std::atomic<int8_t> audioPath{-1};
    void SetReceivedBits(uint8_t bits);
    // Times a change against the pending edges; the caller holds the
    // pulse lock and reports what it found once it has let it go.
    void TimePulses(uint8_t bits, uint32_t now, uint8_t& longSet, uint8_t& shortSet);
    void SettlePulses(uint32_t now);
    // The timer finds the timeslot's channel again: a channel replaced or
    // freed meanwhile is not touched, and a re-armed delay runs once.
    static void StartDelayTimerCallback(KBehaviorChannel& channel, uint64_t ticket);

    // Written by the board's event thread (received bits) and by the
    // commands (sent bits).
    std::atomic<uint8_t> lineByte{0};
    std::atomic<uint8_t> previousBits{0};
    // The pulse timing below is shared by the board's event thread, which
    // times each change, and the soft-tick thread, which settles what
    // lasted; the channel's own reactions run after it is let go.
    std::mutex pulseLock;
    uint32_t longPulse = 0, shortPulse = 0;
    // The received bits that the next change is timed against.
    uint8_t pulseReference = 0;
    // Per bit (bit 0 is D): the edge that waits for its return edge.
    uint8_t pendingBits = 0;
    uint32_t pendingEdge[4] = {};
    std::mutex startUpLock;
    KBehaviorTimer startUpTimer;
};
