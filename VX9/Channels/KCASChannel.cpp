/*
 * Turns reports of the four received line bits into either a plain line change or a timed pulse,
 * and sends line bits, MFC signals and audio switching through the device's message handler.
 * HandleLineStateChange opens and closes pulse edges, while SoftTickTimer settles changes that
 * lasted; both end in the virtual OnLineReceived or OnCASPulseDetected. Both directions share one
 * atomic byte, and the pulse fields are guarded by pulseLock. StartUp arms a delay after which the
 * line state is requested.
 */
#include "VX9/Channels/KCASChannel.h"

#include "ROzozi/KClock.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KDevice.h"
#include "VX9/vx9api.h"

KLogger KCASChannel::CAS_Logger(klsVX9, klVX9CallControl, "CAS", "call_control", 16);

namespace {

// The cut to 32 bits wraps after about 49 days; unsigned differences of two such times stay right
// across the wrap.
uint32_t NowMs() {
    return static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
}

}  // namespace

void KCASChannel::HandleLineStateChange(uint8_t bits) {
    bits &= 0x0F;
    if (bits == GetReceivedBits())
        return;
    // Saved before the new bits go in, since RestorePreviousBits goes back to this value.
    previousBits = GetReceivedBits();
    SetReceivedBits(bits);
    uint8_t longSet = 0, shortSet = 0;
    bool timed = false;
    {
        // The lock covers only the timing. Reactions to a change may call SetPulseDetectDuration,
        // which takes the same non-recursive mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> hold(pulseLock);
        if (longPulse != 0) {
            timed = true;
            TimePulses(bits, NowMs(), longSet, shortSet);
        }
    }
    if (!timed) {
        Trace("RX_LIN: [%s]", GetLineStateStr(bits).c_str());
        OnLineReceived(bits);
        return;
    }
    if (longSet)
        Trace("RX_LIN: [%s] (pulso longo)", GetPulseStateStr(longSet).c_str());
    if (shortSet)
        Trace("RX_LIN: [%s] (pulso curto)", GetPulseStateStr(shortSet).c_str());
    if (longSet || shortSet)
        OnCASPulseDetected(longSet, shortSet);
}

void KCASChannel::TimePulses(uint8_t bits, uint32_t now, uint8_t& longSet, uint8_t& shortSet) {
    // Each bit is timed on its own: its first edge is kept as pending, the return edge is measured
    // against it. With 100 ms short and 600 ms long, a bit that returns after 50 ms goes into
    // shortSet, after 300 ms into longSet; exactly 100 ms already counts as long.
    const uint8_t changed = static_cast<uint8_t>(bits ^ pulseReference);
    for (int bit = 0; bit < 4; ++bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        if (!(changed & mask))
            continue;
        if (!(pendingBits & mask)) {
            pendingBits |= mask;
            pendingEdge[bit] = now;
            continue;
        }
        const uint32_t held = now - pendingEdge[bit];
        if (held < shortPulse)
            shortSet |= mask;
        else if (held < longPulse)
            longSet |= mask;
        else
            continue;  // settled already; the next tick reports it
        pendingBits &= static_cast<uint8_t>(~mask);
    }
    // Moves on even for bits still pending, otherwise their return edge would not show up as a
    // change.
    pulseReference = bits;
}

void KCASChannel::SettlePulses(uint32_t now) {
    bool settled = false;
    {
        std::lock_guard<std::mutex> hold(pulseLock);
        if (longPulse == 0)
            return;
        for (int bit = 0; bit < 4; ++bit) {
            const uint8_t mask = static_cast<uint8_t>(1u << bit);
            // pendingEdge was stamped by NowMs, so the tick passed in has to count the same
            // milliseconds.
            if ((pendingBits & mask) && now - pendingEdge[bit] > longPulse) {
                pendingBits &= static_cast<uint8_t>(~mask);
                settled = true;
            }
        }
    }
    if (!settled)
        return;
    // Several bits that settle in one tick lead to a single report with all four current bits.
    Trace("RX_LIN: [%s]", GetLineStateStr(GetReceivedBits()).c_str());
    OnLineReceived(GetReceivedBits());
}

// Throws, so a class for a concrete signalling has to override it before line changes can arrive.
void KCASChannel::OnLineReceived(uint8_t) {
    Refuse("KCASChannel::OnLineReceived");
}

void KCASChannel::RestorePreviousBits() {
    const uint8_t bits = previousBits;
    // After this the rejected bits differ from the stored ones again, so a repeated report of them
    // is handled as a new change instead of being dropped.
    SetReceivedBits(bits);
    std::lock_guard<std::mutex> hold(pulseLock);
    pulseReference = bits;
    pendingBits = 0;
}

void KCASChannel::AssumeReceivedBits(uint8_t bits) {
    SetReceivedBits(bits & 0x0F);
    std::lock_guard<std::mutex> hold(pulseLock);
    // Keeps the next change from being timed against bits that were never taken over.
    pulseReference = bits & 0x0F;
}

void KCASChannel::SetReceivedBits(uint8_t bits) {
    uint8_t line = lineByte.load();
    // A failed exchange reloads line, so a sent nibble written meanwhile by another thread
    // survives. With 0x95 stored, receiving 0xD gives 0x9D. The caller must pass at most 0x0F, or
    // the sent nibble would be altered.
    while (!lineByte.compare_exchange_weak(line, static_cast<uint8_t>((line & 0xF0) | bits))) {
    }
}

void KCASChannel::SetLine(uint8_t bits) {
    bits &= 0x0F;
    uint8_t line = lineByte.load();
    while (
        !lineByte.compare_exchange_weak(line, static_cast<uint8_t>((bits << 4) | (line & 0x0F)))) {
    }
    Trace("TX_LIN: [%s]", GetLineStateStr(bits).c_str());
    // Without a device the bits are still stored and traced, but nothing is sent.
    if (KDevice* owner = GetDevice())
        owner->GetMessageHandler().SetLine(Self(), bits);
}

void KCASChannel::SetPulseDetectDuration(uint32_t longMs, uint32_t shortMs) {
    // Equal times are accepted. A refused pair leaves the former setting running.
    if (longMs < shortMs) {
        Log(klNotice, "ShortPulseDuration(%d) > LongPulseDuration(%d)", static_cast<int>(shortMs),
            static_cast<int>(longMs));
        return;
    }
    std::lock_guard<std::mutex> hold(pulseLock);
    longPulse = longMs;
    shortPulse = shortMs;
    // Timing starts afresh from the current bits; edges opened under the old durations are
    // forgotten.
    pulseReference = GetReceivedBits();
    pendingBits = 0;
}

void KCASChannel::SoftTickTimer(uint32_t tick) {
    SettlePulses(tick);
    KMixerChannel::SoftTickTimer(tick);
}

void KCASChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KChannel::GetStatus(status);
    // Written after the base call so that the line byte is what remains in AddInfo.
    status->AddInfo = lineByte.load();
}

void KCASChannel::OnPhysicalFail(int32_t& reason) {
    reason = FailLocal;
}

int32_t KCASChannel::PreConnect(KPreConnectParams*) {
    GetDevice()->GetMessageHandler().PreConnect(Self());
    return ksSuccess;
}

void KCASChannel::StartUp() {
    KE1Channel::StartUp();
    // Forgets what the board was told, so the next SwitchAudio is sent whichever way it goes.
    audioPath = -1;
    std::lock_guard<std::mutex> hold(startUpLock);
    startUpTimer.Arm(Binding(), StartUpDelay, &KCASChannel::StartDelayTimerCallback);
}

void KCASChannel::StartDelayTimerCallback(KBehaviorChannel& channel, uint64_t ticket) {
    KChannelRef now = channel.Ref();
    auto* cas = dynamic_cast<KCASChannel*>(now.Channel());
    if (!cas)
        return;
    {
        std::lock_guard<std::mutex> hold(cas->startUpLock);
        // A ticket that is no longer the armed one ends here. The lock is let go before
        // StartUpDelayed, so an override may arm the timer again.
        if (!cas->startUpTimer.TakeFired(ticket))
            return;
    }
    cas->StartUpDelayed();
}

void KCASChannel::StartUpDelayed() {
    if (GetSignaling() == ksigOpenCAS)
        SetLine(0x0);
    RequestLineState();
}

void KCASChannel::RequestLineState() {
    try {
        GetDevice()->GetMessageHandler().RequestLineState(Self());
    } catch (const KNotImplementedException&) {
        // A transport that reports every line's state by itself.
        return;
    }
    Trace("ASK_LIN");
}

void KCASChannel::EnableAudio() {
    SwitchAudio(true);
}

void KCASChannel::SwitchAudio(bool on) {
    // The exchange tests and stores in one step, so two threads asking for the same state send one
    // request.
    if (audioPath.exchange(on ? 1 : 0) == (on ? 1 : 0))
        return;
    try {
        GetDevice()->GetMessageHandler().EnableAudioCAS(Self(), on);
    } catch (const KNotImplementedException&) {
        // Boards carry the audio of their CAS lines from the start.
    }
}

rozozi::kstring KCASChannel::GetLineStateStr(uint8_t bits) {
    rozozi::kstring text;
    // Counts down from bit 3 so that A comes first: 0x9 becomes "1001".
    for (int bit = 3; bit >= 0; --bit)
        text += (bits >> bit) & 1 ? '1' : '0';
    return text;
}

rozozi::kstring KCASChannel::GetPulseStateStr(uint8_t bits) {
    rozozi::kstring text;
    for (int bit = 3; bit >= 0; --bit)
        text += (bits >> bit) & 1 ? 'P' : '-';
    return text;
}

void KCASChannel::SendMfc(uint8_t signal) {
    Trace("TX_MFC: [%d]", signal);
    GetDevice()->GetMessageHandler().SendMfc(Self(), signal);
}

void KCASChannel::ConfigureMfc(const KChannelRef& channel, KCallStatus mode) {
    try {
        channel->GetDevice()->GetMessageHandler().ConfigureMFC(channel, mode);
    } catch (const KNotImplementedException& e) {
        // A transport without MFC control: the line goes on without it.
        Trace("%s", e.what());
    }
}

void KCASChannel::CloseIGMFC() {
    ConfigureMfc(Self(), kcsFree);
}

void KCASChannel::SetDetectionTrigger() {
    KDevice* owner = GetDevice();
    if (!owner || owner->GetDeviceType() != 24)
        return;
    // Goes through ConfigureMfc, which swallows a missing MFC control, so the trigger below is
    // still attempted.
    ConfigureMfc(Self(), kcsFree);
    try {
        owner->GetMessageHandler().SetDetectionTrigger(Self());
    } catch (const KNotImplementedException& e) {
        Trace("%s", e.what());
    }
}

int KCASChannel::CmdSendSignalization(const KChannelRef& channel, VX9_COMMAND* command) {
    KTChannelRef<KCASChannel> cas{KChannelRef(channel)};
    const auto* value = static_cast<const uint8_t*>(command->Params);
    if (!value)
        return ksInvalidParams;
    switch (command->Code) {
        case CmChangeLineState:
            // Only the low nibble counts, because SetLine masks it: 0x1D is sent as 0xD.
            cas->SetLine(*value);
            return ksSuccess;
        case CmSendMfc:
            cas->SendMfc(*value);
            return ksSuccess;
        default:
            return ksInvalidParams;
    }
}

int KCASChannel::CmdSetMfcDetection(const KChannelRef& channel, VX9_COMMAND* command) {
    const auto* mode = static_cast<const uint8_t*>(command->Params);
    if (!mode)
        return ksInvalidParams;
    // Unlike ConfigureMfc this does not catch KNotImplementedException, so the caller of the
    // command learns that the transport lacks it.
    channel->GetDevice()->GetMessageHandler().ConfigureMFC(channel,
                                                           static_cast<KCallStatus>(*mode));
    return ksSuccess;
}
