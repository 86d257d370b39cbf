// The indications a call raises to the user, the setup indication built from
// an incoming SETUP, overlap receiving and the channel allocation of incoming
// calls (ITU-T Q.931 5.2).
#include <cstring>
#include <optional>

#include "KIsdn/Q931/Q931CallSupport.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMsgs.h"

namespace q931cc {
namespace {
constexpr uint8_t kNoFreeChannel = 255;
constexpr uint8_t kSsctTimerExpired = 6;
constexpr size_t kMaxDigits = 21;

template <typename Holder>
Holder* Ptr(std::optional<Holder>& holder) {
    return holder ? &*holder : nullptr;
}
template <typename Holder>
void Decode(const Q931RxProtMsg& msg, const Q931IeDecoder<Holder>& row,
            std::optional<Holder>& into) {
    Holder holder{};
    if (Q931RxMsg_get(msg, row, holder) == kIeDecoded)
        into = holder;
}
template <typename Record>
void Deliver(const Q931Call& call, Record& indication) {
    indication.nai = call.nai;
    indication.callId = call.callId;
    indication.srcModule = imQ931;
    indication.dstModule = imUser;
    AdapMgr_clientEntry(&indication);
}
bool IsPassive(const Context& c) {
    return IsdnMgr_ifIsPassive(c.call.nai);
}
int DdiCount(const Context& c) {
    return c.link ? c.link->ddiDigitCount : 0;
}
void AppendDigits(char* to, const char* digits) {
    const size_t have = strnlen(to, kMaxDigits);
    const size_t more = strnlen(digits, kMaxDigits);
    const size_t n = have + more > kMaxDigits ? kMaxDigits - have : more;
    memcpy(to + have, digits, n);
    to[have + n] = 0;
}
void SetRemoteNumber(Q931Call& call, const char* digits) {
    call.remoteNumber[0] = 0;
    AppendDigits(call.remoteNumber, digits);
}

// The channel identification of the message becomes the call's channel.
// Answers the decoded element for the indication, null when none.
Q931ChannelId* TakeChannel(Context& c, Q931ChannelId& decoded) {
    if (Q931RxMsg_get(c.msg, kQ931ChannelIdentification, decoded) != kIeDecoded)
        return nullptr;
    c.call.channelId = decoded;
    c.call.channelSent = 1;
    return &decoded;
}
// The first progress indicator of the message, null when none.
Q931ProgInd* TakeProgress(const Q931RxProtMsg& msg, Q931ProgInd& first) {
    return Q931RxMsg_getProgress(msg.data, msg.length, first) == kIeDecoded ? &first : nullptr;
}

template <typename Record>
void DeliverChannelProgress(Context& c) {
    Record indication;
    Q931ChannelId channel;
    Q931ProgInd progress;
    indication.channelId = TakeChannel(c, channel);
    indication.progInd = TakeProgress(c.msg, progress);
    Deliver(c.call, indication);
}
void DeliverRelease(const Q931Call& call, Q931Cause* cause) {
    Q931ReleaseInd indication;
    indication.originLink = call.originLink;
    indication.cause = cause;
    Deliver(call, indication);
}

void BuildSetupElements(Context& c) {
    Q931Call& call = c.call;
    const Q931RxProtMsg& msg = c.msg;
    Q931SetupElements& setup = call.setup;
    Q931Presence flag = 0;
    if (Q931RxMsg_get(msg, kQ931SendingComplete, flag) == kIeDecoded)
        call.sendingComplete = 1;
    Decode(msg, kQ931BearerCapability, setup.bearerCapability);
    if (!call.channelAllocated) {
        Q931ChannelId channel;
        if (Q931RxMsg_get(msg, kQ931ChannelIdentification, channel) == kIeDecoded)
            call.channelId = channel;
    }
    setup.hasChannel =
        call.channelId.channel != Q931ChannelId::NoChannel || !call.channelId.channels.empty();
    Q931Facility facility;
    if (Q931RxMsg_get(msg, kQ931Facility, facility) == kIeDecoded)
        Q931Services_get().ProcessFacility(call, facility);
    Q931ProgInd progress;
    if (TakeProgress(msg, progress))
        setup.progress = progress.description;
    Decode(msg, kQ931Display, setup.display);
    Decode(msg, kQ931ReverseCharging, setup.reverseCharging);
    Q931RxMsg_get(msg, kQ931CallingNumber, setup.callingNumber);
    SetRemoteNumber(call, setup.callingNumber.digits);
    Decode(msg, kQ931CallingSubaddress, setup.callingSubaddress);
    Q931RxMsg_get(msg, kQ931CalledNumber, setup.calledNumber);
    Decode(msg, kQ931CalledSubaddress, setup.calledSubaddress);
    if (IsdnMgr_ifIsPriNetwork(call.nai))
        Decode(msg, kQ931RedirectingNumber, setup.redirectingNumber);
    Decode(msg, kQ931HighLayerCompatibility, setup.highLayerCompatibility);
    Decode(msg, kQ931UserUser, setup.userUser);
    call.originLink = msg.originLink;
    setup.built = true;
}

void DeliverSetup(Q931Call& call) {
    Q931SetupElements& setup = call.setup;
    Q931SetupInd indication;
    indication.channelId = setup.hasChannel ? &call.channelId : nullptr;
    Q931ProgInd progress(setup.progress.value_or(0));
    indication.progInd = setup.progress ? &progress : nullptr;
    indication.display = Ptr(setup.display);
    indication.callingNumber = &setup.callingNumber;
    indication.callingSubaddress = Ptr(setup.callingSubaddress);
    indication.calledNumber = &setup.calledNumber;
    indication.calledSubaddress = Ptr(setup.calledSubaddress);
    indication.reverseCharging = Ptr(setup.reverseCharging);
    indication.bearerCapability = Ptr(setup.bearerCapability);
    indication.highLayerCompatibility = Ptr(setup.highLayerCompatibility);
    indication.redirectingNumber = Ptr(setup.redirectingNumber);
    indication.userUser = Ptr(setup.userUser);
    indication.originLink = call.originLink;
    call.setupDelivered = 1;
    Deliver(call, indication);
}

// A named channel, bound unless another known call holds it; false when
// it is held.
bool TakeNamedChannel(Q931Call& call, uint8_t channel) {
    const int32_t holder = AdapMgr_getCallId(call.nai, channel);
    if (holder != -1 && holder != call.callId && Q931Mgr_lookupCall(holder))
        return false;
    AdapMgr_setCallId(call.nai, channel, call.callId, call.originLink);
    call.channelId = Q931ChannelId{};
    call.channelId.channel = channel;
    call.channelId.exclusive = 1;
    call.channelAllocated = 1;
    return true;
}
bool TakeFreeChannel(Q931Call& call) {
    const uint8_t channel = AdapMgr_getFreeTimeslot(call.nai, call.callId, call.originLink);
    if (channel == kNoFreeChannel) {
        call.noChannels = 1;
        return false;
    }
    call.channelId = Q931ChannelId{};
    call.channelId.channel = channel;
    call.channelId.exclusive = 1;
    call.channelAllocated = 1;
    return true;
}
// An answer to a SETUP. Monitoring passively, the first answer that names a
// channel gives the call its channel, and the call's SETUP is indicated then.
template <typename Record>
void DeliverAnswer(Context& c) {
    Q931ChannelId channel;
    if (IsPassive(c) && TakeChannel(c, channel))
        actionTxSetupInd(c);
    DeliverChannelProgress<Record>(c);
}

}  // namespace

bool DigitsComplete(const Context& c, const char* digits) {
    return static_cast<int>(strnlen(digits, kMaxDigits + 1)) >= DdiCount(c);
}

bool CollectDigits(Context& c) {
    Q931Call& call = c.call;
    if (!call.setup.built) {
        IsdnMgr_logLink(klNotice, call.nai,
                        "[callId= %d, crv= %x] Missing mandatory called party number i.e. in "
                        "INFO msg",
                        call.callId, static_cast<uint32_t>(call.callRef));
        return false;
    }
    Q931CalledPartyNumber more;
    if (Q931RxMsg_get(c.msg, kQ931CalledNumber, more) == kIeDecoded) {
        AppendDigits(call.setup.calledNumber.digits, more.digits);
        AppendDigits(call.remoteNumber, more.digits);
    }
    Q931Presence complete = 0;
    return Q931RxMsg_get(c.msg, kQ931SendingComplete, complete) == kIeDecoded ||
           DigitsComplete(c, call.setup.calledNumber.digits);
}

bool AllocateChannel(Context& c) {
    Q931Call& call = c.call;
    if (call.channelAllocated)
        return true;
    Q931ChannelId requested;
    const int decoded = Q931RxMsg_get(c.msg, kQ931ChannelIdentification, requested);
    if (decoded == kIeRefused)
        return false;
    const bool named = decoded == kIeDecoded && requested.kind == Q931ChannelId::OneChannel &&
                       requested.channel != Q931ChannelId::AnyChannel &&
                       requested.channel != Q931ChannelId::NoChannel;
    if (named) {
        if (TakeNamedChannel(call, requested.channel))
            return true;
        if (requested.exclusive)
            return false;
    }
    // "Any channel" decodes as absent with channel 0 (Q.931 4.5.13 channel
    // selection 3); a list or map names no single channel either.
    const bool any = (decoded == kIeDecoded && !named) ||
                     (decoded == kIeAbsent && requested.channel == Q931ChannelId::AnyChannel);
    if (IsdnMgr_ifIsPriNetwork(call.nai) || IsPassive(c) || any || named)
        return TakeFreeChannel(call);
    IsdnMgr_logLink(klNotice, call.nai,
                    "CallId=%d, Error on channel Id, should have sent 'missing mandatory IE', "
                    "but sending 'requested chan unavailable'",
                    call.callId);
    return false;
}

void actionRxSetup(Context& c) {
    BuildSetupElements(c);
    if (!IsPassive(c) &&
        (c.call.sendingComplete || DigitsComplete(c, c.call.setup.calledNumber.digits)))
        DeliverSetup(c.call);
}

void actionTxSetupInd(Context& c) {
    Q931Call& call = c.call;
    if (call.setupDelivered || call.channelId.channel == Q931ChannelId::NoChannel)
        return;
    if (IsPassive(c))
        AdapMgr_setCallId(call.nai, call.channelId.channel, call.callId, call.originLink);
    call.setup.hasChannel = true;
    DeliverSetup(c.call);
}

void actionTxCallProcInd(Context& c) {
    DeliverAnswer<Q931CallProcInd>(c);
}
void actionTxAlertingInd(Context& c) {
    DeliverAnswer<Q931AlertInd>(c);
}
void actionTxMoreInfoInd(Context& c) {
    Q931ChannelId channel;
    if (IsPassive(c)) {
        TakeChannel(c, channel);
        return;
    }
    DeliverChannelProgress<Q931MoreInfoInd>(c);
}
void actionTxConnectedInd(Context& c) {
    Q931Call& call = c.call;
    if (call.rerouted)
        Q931Services_get().ReroutedCallConnected(call);
    else
        DeliverChannelProgress<Q931ConnectedInd>(c);
    if (Q931CallTransfer* transfer = call.transfer)
        transfer->Connect(call);
}
void actionTxProgressInd(Context& c) {
    Q931ProgressInd indication;
    Q931ProgInd progress;
    indication.progInd = TakeProgress(c.msg, progress);
    Deliver(c.call, indication);
}
void actionTxDiscInd(Context& c) {
    Q931DiscInd indication;
    Q931Cause cause;
    Q931ProgInd progress;
    indication.cause =
        Q931RxMsg_getCauses(c.msg.data, c.msg.length, cause) == kIeDecoded ? &cause : nullptr;
    indication.progInd = TakeProgress(c.msg, progress);
    indication.originLink = c.call.originLink;
    Deliver(c.call, indication);
    Q931Facility facility;
    if (Q931RxMsg_get(c.msg, kQ931Facility, facility) == kIeDecoded)
        Q931Services_get().ProcessFacility(c.call, facility);
    else if (Q931CallTransfer* transfer = c.call.transfer)
        transfer->CallClearedRx(c.call);
    TellTransitCleared(c);
}
void actionTxReleaseInd(Context& c) {
    Q931Cause cause;
    const bool has = Q931RxMsg_getCauses(c.msg.data, c.msg.length, cause) == kIeDecoded;
    DeliverRelease(c.call, has ? &cause : nullptr);
    TellTransitCleared(c);
}
void actionWpTxReleaseInd(Context& c, uint8_t value) {
    Q931Cause cause(value);
    DeliverRelease(c.call, &cause);
}
void actionTxUserInformationInd(Context& c) {
    Q931UserInformationInd indication;
    Q931UserUser userUser;
    if (Q931RxMsg_get(c.msg, kQ931UserUser, userUser) == kIeDecoded)
        indication.userUser = &userUser;
    Deliver(c.call, indication);
}
void actionTxSsctFailedInd(Context& c) {
    SingleStepTransferRes result;
    result.result = kSsctTimerExpired;
    Deliver(c.call, result);
}

}  // namespace q931cc
