/*
 * Follows two paired channels as one call. Line bits received on one side are sent out on the
 * other, and the MFC signals of both drive a single register state, kept on the incoming channel.
 * OnLineReceived moves the call status and release phase, OnMfcReceived gathers numbers and
 * categories, and what they handle is then raised as an event. The pairing is stored twice, as
 * forwardChannel on the incoming side and backwardChannel on the outgoing one. Each channel has
 * its own lock, and methods holding it call others that take it again, so it must be re-entrant.
 */
#include "VX9/Channels/KOpenR2Channel.h"

#include <cstring>
#include <optional>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/Links/KLink.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

KLogger KOpenR2Channel::OpenR2Logger(klsVX9, klVX9CallControl, "OPEN_R2", "r2", 16);

const char KOpenR2Channel::MfcStateNames[6][30] = {"DNIS",      "ANI",    "1a CategA",
                                                   "2a CategA", "Cond B", "Encerrada"};

namespace {

// The AB pair of received bits, A the high bit.
constexpr uint8_t AB(uint8_t bits) { return static_cast<uint8_t>((bits >> 2) & 0x3); }
// These compare only with the result of AB(), which drops the C and D bits: 1001 gives 10 and 1101
// gives 11.
constexpr uint8_t kAB00 = 0x0, kAB01 = 0x1, kAB10 = 0x2, kAB11 = 0x3;

// Sent and received AB both 10: the line is idle on both sides.
constexpr bool BothIdle(uint8_t lineByte) { return (lineByte & 0xCC) == 0x88; }

}  // namespace

// Both positions point into this object's own arrays. The arrays are initialised after them, which
// is sound because only their addresses are taken here.
KOpenR2Channel::KOpenR2Channel(KChannelGroup* group)
    : KOpenCASChannel(group, ksigOpenR2),
      calledPosition(calledNumber),
      callingPosition(callingNumber) {
    SetPulseDetectDuration(0, 0);
}

// The pointer holds no count of its own, so the caller keeps ref alive as long as it uses the
// result.
KOpenR2Channel* KOpenR2Channel::AsOpenR2(const KChannelRef& ref) {
    return dynamic_cast<KOpenR2Channel*>(ref.Channel());
}

KChannelId KOpenR2Channel::GetForwardChannel() const {
    rozozi::KContextMutex hold(lock);
    return forwardChannel;
}

KChannelId KOpenR2Channel::GetBackwardChannel() const {
    rozozi::KContextMutex hold(lock);
    return backwardChannel;
}

void KOpenR2Channel::SetBackward(const KChannelId& channel) {
    rozozi::KContextMutex hold(lock);
    backwardChannel = channel;
}

void KOpenR2Channel::SetState(KRegisterState state) {
    rozozi::KContextMutex hold(lock);
    registerState = state;
}

void KOpenR2Channel::SetStatus(KCallStatus status) {
    rozozi::KContextMutex hold(lock);
    SetCallStatus(status);
}

void KOpenR2Channel::StartUp() {
    KOpenCASChannel::StartUp();
    // In this state TrackRegister ignores signals, until ResetCall puts it back to the called
    // number.
    SetState(krsFinished);
}

void KOpenR2Channel::StartUpDelayed() {
    KOpenCASChannel::StartUpDelayed();
    SetLine(0x9);  // 1001: idle
    SetDetectionTrigger();
}

// Drops what the register exchange has gathered, but leaves pairing, call status and release phase
// alone. The positions must go back together with the arrays, or the next digit would land behind
// the cleared text.
void KOpenR2Channel::ResetCall() {
    rozozi::KContextMutex hold(lock);
    registerState = krsCalledNumber;
    std::memset(calledNumber, 0, sizeof calledNumber);
    std::memset(callingNumber, 0, sizeof callingNumber);
    calledPosition = calledNumber;
    callingPosition = callingNumber;
    categoryA = categoryB = 0;
}

void KOpenR2Channel::OnCallBegin(KCallStatus status) {
    rozozi::KContextMutex hold(lock);
    ResetCall();
    KMixerChannel::OnCallBegin(status);
    if (GetDevice() && GetDevice()->GetDeviceType() == 3)
        ConfigureMfc(Self(), status == kcsFail ? kcsFree : status);
    // Each status other than incoming gives krpOutgoing, the phase in which OnLineReceived takes
    // the first AB 11 as the acknowledgement.
    releasePhase = status == kcsIncoming ? krpIncoming : krpOutgoing;
}

void KOpenR2Channel::OnPhysicalOk() {
    ResetCall();
    NotifyRelease(0, 0);
    SetDetectionTrigger();
}

// Carries the failure to the incoming partner only; a forward channel is not touched. The cause is
// changed in place for the caller: 163 becomes 3, and values outside 161 to 165 stay as they are.
void KOpenR2Channel::OnPhysicalFail(int32_t& cause) {
    ResetCall();
    const KChannelId backward = GetBackwardChannel();
    if (!backward.IsEmpty()) {
        const KChannelRef ref = backward.Ref();
        if (KOpenR2Channel* other = AsOpenR2(ref)) {
            other->ResetCall();
            other->SetStatus(kcsFail);
        }
    }
    // The board's link failures, as the application's fail reasons.
    if (cause >= 161 && cause <= 165)
        cause -= 160;
}

// ---- Line signalling

void KOpenR2Channel::ReleaseIdle() {
    ResetCall();
    NotifyRelease(0, 0);
    SetDetectionTrigger();
    SetStatus(kcsFree);
}

void KOpenR2Channel::FailCall() {
    ResetCall();
    NotifyChannelFail(0);
    SetStatus(kcsFail);
}

// A paired channel, counted while it is used; none when the id is empty or
// names a channel of another class.
class KOpenR2Channel::KPartner {
public:
    // The optional ref is filled only for an id that is not empty, and keeps the channel counted
    // until this object goes. A channel of another class is still held, but the partner tests as
    // false.
    explicit KPartner(const KChannelId& id) {
        if (id.IsEmpty())
            return;
        ref.emplace(id.Ref());
        channel = AsOpenR2(*ref);
    }
    // Gives null when there is no partner, so test the object as a bool first.
    KOpenR2Channel* operator->() const { return channel; }
    explicit operator bool() const { return channel != nullptr; }
    KOpenR2Channel* Get() const { return channel; }

private:
    std::optional<KChannelRef> ref;
    KOpenR2Channel* channel = nullptr;
};

void KOpenR2Channel::OnLineReceived(uint8_t bits) {
    rozozi::KContextMutex hold(lock);
    const uint32_t start = config::SystemConfig::StartupTime.load();
    // A start time of 0 also drops the change. At 999 ms it is still dropped, at 1000 it is
    // handled; a dropped change is neither copied to a partner nor raised.
    if (start == 0 || KHostSystem::GetTick() - start <= StartupBlindMs)
        return;
    // Only A and B matter: going from 1001 to 1000 keeps AB at 10 and ends here, without an event.
    if (AB(bits) == AB(GetPreviousBits()))
        return;
    const uint8_t ab = AB(bits);
    const KPartner forward(forwardChannel);
    // A channel paired both ways is handled once, as the forward one.
    const KPartner backward(backwardChannel == forwardChannel ? KChannelId() : backwardChannel);

    // One change takes at most one of these branches, chosen by the status before it: free with 00
    // begins a call, free with 11 fails every side of the pairing, failed with 10 frees them
    // again. The blocks further down read the status anew and so see what was set here.
    if (GetCurrentCallStatus() == kcsFree && ab == kAB00) {
        OnCallBegin(kcsIncoming);
        if (forward)
            forward->OnCallBegin(kcsOutgoing);
        CreateAndEnqueueEvent(kceSeizureStart, static_cast<KChannel*>(this), rozozi::kstring(), 0,
                              0);
    } else if (GetCurrentCallStatus() == kcsFree && ab == kAB11) {
        for (KOpenR2Channel* c : {this, forward.Get(), backward.Get()})
            if (c)
                c->FailCall();
    } else if (GetCurrentCallStatus() == kcsFail && ab == kAB10) {
        for (KOpenR2Channel* c : {this, forward.Get(), backward.Get()})
            if (c)
                c->ReleaseIdle();
    }

    // Each side hears what the other sends.
    if (forward)
        forward->SetLine(bits);
    if (backward)
        backward->SetLine(bits);

    // AB 10 on the incoming side clears the call. With a forward channel, the disconnect is raised
    // only if that side was acknowledged, and the release is left to ReleaseWhenBothIdle. Without
    // one, both are raised at once.
    if (GetCurrentCallStatus() == kcsIncoming && ab == kAB10) {
        if (!forwardChannel.IsEmpty()) {
            if (forward && forward->releasePhase == krpAcknowledged)
                NotifyDisconnect({}, 0, 0);
        } else {
            NotifyDisconnect({}, 0, 0);
            NotifyRelease(0, 0);
            SetDetectionTrigger();
        }
    } else if (GetCurrentCallStatus() == kcsOutgoing) {
        if (ab == kAB01) {
            InternalOnConnect();
        } else if (ab == kAB11) {
            // The first 11 acknowledges the seizure, a later one clears the call. For 11, 01, 11
            // the phase goes from krpOutgoing to krpAcknowledged, stays there through the connect,
            // and ends at krpIncoming with a disconnect.
            if (releasePhase == krpOutgoing) {
                releasePhase = krpAcknowledged;
            } else {
                releasePhase = krpIncoming;
                NotifyDisconnect({}, 0, 0);
            }
        } else if (ab == kAB10 && backwardChannel.IsEmpty()) {
            NotifyRelease(0, 0);
            SetDetectionTrigger();
        }
    }

    // Must come after the SetLine calls: the bits sent are half of what is compared, and the
    // forward channel's have just changed.
    ReleaseWhenBothIdle();
    if (forward)
        forward->ReleaseWhenBothIdle();
    // Holds for each AB change while the phase lasts, for example at 11 and again at 01, so
    // EnableAudio is called repeatedly.
    if (releasePhase == krpAcknowledged) {
        EnableAudio();
        // Looked up again because backward above is left empty when both ids name the same
        // channel.
        const KPartner incoming(backwardChannel);
        if (incoming)
            incoming->EnableAudio();
    }
    RaiseLineChange(bits);
}

void KOpenR2Channel::ReleaseWhenBothIdle() {
    rozozi::KContextMutex hold(lock);
    // The line byte holds one direction in each half, and the mask keeps the AB pair of both: 0x99
    // gives 0x88 and is idle, 0x91 gives 0x80 and is not. A channel that is already free raises no
    // second release.
    if (BothIdle(GetLineByte()) && GetCurrentCallStatus() != kcsFree) {
        NotifyRelease(0, 0);
        SetDetectionTrigger();
    }
}

// ---- Register signalling

void KOpenR2Channel::Append(char* digits, char*& position, uint8_t signal) {
    if (signal < 1 || signal > 10)
        return;
    if (position - digits >= static_cast<std::ptrdiff_t>(MaxDigits))
        return;  // a 21st digit has no room
    *position++ = signal == 10 ? '0' : static_cast<char>('0' + signal);
    *position = '\0';
}

// Serves only the trace in TrackRegister, so a missing device or link must not stop the signal
// from being handled.
uint32_t KOpenR2Channel::LinkNumber() const {
    try {
        KLink* link = GetDevice() ? GetDevice()->GetLinkFromChannel(GetNumber()) : nullptr;
        return link ? link->GetNumber() : 0;
    } catch (const KBaseException&) {
        return 0;  // a device without links: the trace shows link 0
    }
}

// Reads a signal of the incoming side by the state reached so far. Digits do not end the called
// number by themselves: FollowBackwardSignal moves the state when the far end of the outgoing side
// asks for something else.
void KOpenR2Channel::TrackRegister(uint8_t signal) {
    switch (registerState) {
        case krsCalledNumber:
            Append(calledNumber, calledPosition, signal);
            break;
        case krsCallingNumber:
            // A signal above 10 is no digit and closes the calling number; what follows counts as
            // called digits again.
            if (signal > 10)
                registerState = krsCalledNumber;
            else
                Append(callingNumber, callingPosition, signal);
            break;
        case krsFirstCategoryA:
            categoryA = signal;
            registerState = krsCallingNumber;
            break;
        case krsSecondCategoryA: {
            categoryA = signal;
            registerState = krsConditionB;
            const KPartner backward(backwardChannel);
            const KCallStatus twin = backward ? backward->GetCurrentCallStatus() : kcsFree;
            const uint32_t linkNumber = LinkNumber();
            Trace("NotifyNewCall: %s, %s; ObjectInfo: %d; CallStatus: 0x%X (Mine:0x%02X,MyTwin:0x%02X)",
                  calledNumber, callingNumber, static_cast<int>(linkNumber),
                  static_cast<unsigned>(linkNumber % 2 == 1 ? twin : GetCurrentCallStatus()),
                  static_cast<unsigned>(GetCurrentCallStatus()), static_cast<unsigned>(twin));
            // The new call is raised here rather than at the seizure, because only now are the
            // numbers gathered and the category known.
            NotifyNewCall(calledNumber, callingNumber,
                          rozozi::fstring("r2_categ_a=\"%d\"", categoryA), categoryA, 0);
            break;
        }
        case krsConditionB:
        case krsFinished:
            break;
    }
}

// Runs on the outgoing channel and moves the register state of its incoming partner, so that the
// partner reads its next signal by what the far end has just asked for.
void KOpenR2Channel::FollowBackwardSignal(uint8_t signal) {
    const KPartner incoming(backwardChannel);
    if (!incoming)
        return;
    KOpenR2Channel& b = *incoming.Get();
    switch (signal) {
        case 0:
            if (b.GetRegisterState() == krsConditionB)
                b.IndSetCategB(0);
            // Not an else: IndSetCategB leaves the state at krsFinished, so one signal 0 can end
            // the exchange and set MFC on both channels to free in the same pass.
            if (b.GetRegisterState() == krsFinished) {
                ConfigureMfc(KChannelId(&b).Ref(), kcsFree);
                ConfigureMfc(Self(), kcsFree);
            }
            break;
        case 1:  // next digit
            if (b.GetRegisterState() != krsSecondCategoryA && b.GetRegisterState() != krsConditionB)
                b.SetState(krsCalledNumber);
            break;
        case 3:  // the category, then condition B
            // Relies on the order of the enum: the called number, calling number and first
            // category all qualify. In later states a repeated 3 changes nothing.
            if (b.GetRegisterState() <= krsFirstCategoryA)
                b.SetState(krsSecondCategoryA);
            break;
        case 4:  // congestion
            b.NotifyChannelFail(5);  // kfcAcousticSignalFail
            break;
        case 5:  // the category and calling number
            // One signal moves one step: from the called number to the category, and from there to
            // the calling number. In other states it has no effect.
            if (b.GetRegisterState() == krsFirstCategoryA)
                b.SetState(krsCallingNumber);
            else if (b.GetRegisterState() == krsCalledNumber)
                b.SetState(krsFirstCategoryA);
            break;
        default:
            break;
    }
}

void KOpenR2Channel::OnMfcReceived(uint8_t signal) {
    rozozi::KContextMutex hold(lock);
    // Signal 0 is kept from TrackRegister, which would store it as a category in the category
    // states. FollowBackwardSignal does need it, as the end of the exchange.
    if (!forwardChannel.IsEmpty() && GetCurrentCallStatus() == kcsIncoming && signal != 0)
        TrackRegister(signal);
    if (!backwardChannel.IsEmpty() && GetCurrentCallStatus() == kcsOutgoing)
        FollowBackwardSignal(signal);
    RaiseMfc(signal);
}

// The inner block lets go of the lock before the audio and the partner are dealt with;
// GetForwardChannel takes it again for its own copy.
void KOpenR2Channel::IndSetCategB(uint8_t signal) {
    {
        rozozi::KContextMutex hold(lock);
        categoryB = signal;
        registerState = krsFinished;
    }
    EnableAudio();
    const KPartner forward(GetForwardChannel());
    if (forward)
        forward->EnableAudio();
}

// Raises one connect: on the incoming partner if there is one, otherwise on this channel. The
// partner's MFC is closed and its audio enabled before its event, while an unpaired channel raises
// the event first.
void KOpenR2Channel::InternalOnConnect() {
    rozozi::KContextMutex hold(lock);
    const KPartner incoming(backwardChannel);
    if (incoming) {
        incoming->CloseIGMFC();
        incoming->EnableAudio();
        incoming->NotifyConnect({}, 0, 0);
    } else {
        NotifyConnect({}, 0, 0);
    }
    CloseIGMFC();
    EnableAudio();
}

// ---- Pairing

int32_t KOpenR2Channel::SetForwardChannel(const KChannelId& target) {
    {
        rozozi::KContextMutex hold(lock);
        forwardChannel = target;
    }
    // The partner's side is changed under its own lock, never while this
    // channel's is held, so that two pairings cannot wait for each other.
    const KPartner forward(target);
    // A target of another class gets no reference back; CmdSetForwardChannel makes its own class
    // check before it calls this.
    if (forward)
        forward->SetBackward(KChannelId(static_cast<KMixerChannel*>(this)));
    KMessageHandler& handler = GetDevice()->GetMessageHandler();
    try {
        // Both requests share one try, so if the first is not implemented the second is not made
        // either.
        handler.RequestLineState(Self());
        handler.RequestLineState(target.Ref());
    } catch (const KNotImplementedException&) {
        // Boards report every line's state by themselves.
    }
    return ksSuccess;
}

// The id is copied and cleared under one hold, and the partner is changed only after that, as in
// SetForwardChannel. An unpaired channel returns success with nothing done.
int32_t KOpenR2Channel::ClearForwardChannel() {
    KChannelId forwardId;
    {
        rozozi::KContextMutex hold(lock);
        forwardId = forwardChannel;
        forwardChannel = KChannelId();
    }
    const KPartner forward(forwardId);
    if (forward && !forward->GetBackwardChannel().IsEmpty())
        forward->SetBackward(KChannelId());
    return ksSuccess;
}

// Pairs directly, without the device check of CmdSetForwardChannel, which refuses types 3 and 24.
void KOpenR2Channel::PairForward(const KChannelRef& channel, const KChannelRef& forward) {
    channel.Get<KOpenR2Channel>().SetForwardChannel(KChannelId(forward));
}

int KOpenR2Channel::CmdSetForwardChannel(const KChannelRef& channel, VX9_COMMAND* command) {
    KDevice* device = channel->GetDevice();
    const int type = device ? device->GetDeviceType() : -1;
    if (type == 3 || type == 24)
        return ksInvalidParams;  // passive boards pair their directions themselves
    KTChannelRef<KOpenR2Channel> self{KChannelRef(channel)};
    // The -1 stays when there is no block, so a missing block unpairs. Otherwise exactly eight
    // bytes are read, and memcpy makes no demand on the block's alignment.
    int32_t target[2] = {-1, 0};  // device, channel
    if (command->Params)
        std::memcpy(target, command->Params, sizeof target);
    if (target[0] == -1)
        return self->ClearForwardChannel();
    // Since -1 is dealt with above, this refuses the other negatives before the cast below could
    // turn -2 into 4294967294.
    if (!DeviceManager || target[0] < 0)
        return ksInvalidParams;
    try {
        if (!DeviceManager->GetDevice(static_cast<unsigned>(target[0])))
            return ksInvalidParams;
    } catch (const KBaseException&) {
        return ksInvalidParams;  // a device the manager does not know
    }
    const KChannelId id(static_cast<uint32_t>(target[0]), static_cast<uint32_t>(target[1]));
    // The pointer is thrown away; the conversion is made for its class check and has to stay ahead
    // of SetForwardChannel, which stores the id without one.
    KTChannelRef<KOpenR2Channel>{id.Ref()}.operator->();  // only Open R2 channels pair
    return self->SetForwardChannel(id);
}

void KOpenR2Channel::BindCommands(KDevice& device) {
    using rowhandlers::ChannelCommandRow;
    // The line-state and MFC commands share one handler of the base class; of these rows only the
    // pairing command is handled by this class itself.
    device.InitCmdDef(CmChangeLineState, ChannelCommandRow<&KCASChannel::CmdSendSignalization>());
    device.InitCmdDef(CmSendMfc, ChannelCommandRow<&KCASChannel::CmdSendSignalization>());
    device.InitCmdDef(CmSetMfcDetectMode, ChannelCommandRow<&KCASChannel::CmdSetMfcDetection>());
    device.InitCmdDef(CmSetForwardChannel, ChannelCommandRow<&KOpenR2Channel::CmdSetForwardChannel>());
}
