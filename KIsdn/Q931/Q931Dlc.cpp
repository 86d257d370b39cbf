#include "KIsdn/Q931/Q931Dlc.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnFsm.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "KIsdn/System/IsdnTimer.h"

using namespace isdnfsm;

namespace {
// One RESTART of the establishment's restart procedure, sent and not yet
// acknowledged. Its T316 record carries the key (its first channel) as
// call id.
struct OutstandingRestart {
    std::vector<uint8_t> channels;
    uint8_t key = 0;
    Q931ChannelId::Kind kind = Q931ChannelId::OneChannel;
    int sends = 0;
    unsigned int timer = 0;
    // A reset of the data link dropped it since it was last sent.
    bool dropped = false;
};
// A SETUP request on a channel still restarting, taken over from its record.
struct WaitingSetup {
    uint8_t channel = 0;
    std::unique_ptr<Q931SetupReq> request;
};

struct Q931DlcContext {
    uint8_t state = dlcReleased;  // first, for the engine
    uint8_t reportEstablishment = 1;
    int32_t nai = -1;
    IsdnLink* link = nullptr;
    unsigned int linkFailTimer = 0;
    // The restart procedure at establishment: the channels whose RESTART is
    // still to go, the RESTARTs sent and not yet acknowledged, and the calls
    // placed on a channel of either, which wait for it.
    std::deque<uint8_t> restartBacklog;
    std::vector<OutstandingRestart> restartsOut;
    std::vector<WaitingSetup> waitingSetups;
    // Messages LAPD delivered before its establishment, which it reports
    // through the stack's queue, reached us: each with its origin link after
    // its last octet.
    std::vector<std::vector<uint8_t>> earlyMessages;
};

Q931DlcContext gContexts[kIsdnMaxNai];
Q931DlcContext* gCtx = nullptr;
IsdnEvent* gRecord = nullptr;

using Cause = Q931CauseValue;
constexpr uint16_t kGlobalCallRef = 0;

Q931DlcContext& Ctx() {
    return *gCtx;
}
int Nai() {
    return gCtx->nai;
}

// The channels a RESTART of indicated channels names.
std::vector<uint8_t> IndicatedChannels(const Q931ChannelId& channel) {
    if (channel.kind == Q931ChannelId::OneChannel)
        return {channel.channel};
    return channel.channels;
}

// ---- Restart procedure on link establishment -----------------------------
//
// The link is reported established at once, but a channel carries no call
// before its RESTART is acknowledged (Q.931 5.5.1): a SETUP placed on one
// waits for the acknowledgement. The far end acknowledges our RESTART of a
// channel after its own RESTART of that channel (it sends its own when its
// link comes up, or drops it when ours came first), so a call sent after the
// acknowledgement is never cleared by the far end's restart. A few RESTARTs
// are outstanding at a time, the next sent at each acknowledgement: both
// sides' restarts of a whole interface at once would fill the LAPD queue,
// whose overflow resets the link and loses what it held.
constexpr size_t kRestartWindow = 4;
// Sendings of a RESTART before its channels are offered without an
// acknowledgement.
constexpr int kRestartSendings = 2;

std::vector<WaitingSetup>::iterator WaitingOf(int callId) {
    auto& waiting = Ctx().waitingSetups;
    return std::find_if(waiting.begin(), waiting.end(),
                        [callId](const WaitingSetup& w) { return w.request->callId == callId; });
}
// No SETUP of the call went out: it waits, or the host bound the call to
// its channel and its SETUP request has not reached us yet.
bool IsNotOnTheInterface(int callId) {
    const Q931Call* call = Q931Mgr_lookupCall(callId);
    return call && call->state == csU0Null;
}

bool IsRestarting(uint8_t channel) {
    const Q931DlcContext& context = Ctx();
    if (std::find(context.restartBacklog.begin(), context.restartBacklog.end(), channel) !=
        context.restartBacklog.end())
        return true;
    return std::any_of(context.restartsOut.begin(), context.restartsOut.end(),
                       [channel](const OutstandingRestart& r) {
                           return std::find(r.channels.begin(), r.channels.end(), channel) !=
                                  r.channels.end();
                       });
}

// The waiting SETUPs of channels no longer restarting go on to their calls.
void SendWaitingSetups() {
    std::vector<std::unique_ptr<Q931SetupReq>> ready;
    auto& waiting = Ctx().waitingSetups;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (IsRestarting(it->channel)) {
            ++it;
            continue;
        }
        ready.push_back(std::move(it->request));
        it = waiting.erase(it);
    }
    for (auto& request : ready)
        if (Q931Call* call = Q931Mgr_lookupCall(request->callId))
            Q931Call_run(*call, *request);
}

// Takes the SETUP request over from its record, which the stack thread
// deletes after this event.
std::unique_ptr<Q931SetupReq> TakeSetup(Q931SetupReq& given) {
    auto kept = std::make_unique<Q931SetupReq>();
    kept->nai = given.nai;
    kept->srcModule = given.srcModule;
    kept->dstModule = given.dstModule;
    kept->callId = given.callId;
    std::swap(kept->callingNumber, given.callingNumber);
    std::swap(kept->callingSubaddress, given.callingSubaddress);
    std::swap(kept->calledNumber, given.calledNumber);
    std::swap(kept->calledSubaddress, given.calledSubaddress);
    std::swap(kept->bearerCapability, given.bearerCapability);
    std::swap(kept->highLayerCompatibility, given.highLayerCompatibility);
    std::swap(kept->facility, given.facility);
    std::swap(kept->display, given.display);
    std::swap(kept->userUser, given.userUser);
    return kept;
}

bool SendRestart(const Q931ChannelId& channel) {
    Q931TxMsg message(Nai(), kGlobalCallRef, Q931MsgType::Restart, -1);
    message.PutChannelId(channel);
    message.PutRestartIndicator(kRestartIndicatedChannels);
    if (!message.Valid())
        return false;
    Q931Mgr_send(message);
    return true;
}

// Sends (again) a RESTART and runs its T316; false when it could not be
// built.
bool Transmit(OutstandingRestart& restart) {
    Q931ChannelId channel;
    channel.kind = restart.kind;
    channel.exclusive = 1;
    if (restart.kind == Q931ChannelId::OneChannel) {
        channel.channel = restart.key;
    } else {
        channel.channels = restart.channels;
        rozozi::kstring text("Q931 DLC Transmitting RESTART message for BChannels:");
        for (uint8_t c : restart.channels)
            text.AppendFormat(" %d", c);
        IsdnMonit_q931Trace(Nai(), -1, "%s", text.c_str());
    }
    const bool sent = SendRestart(channel);
    if (restart.kind == Q931ChannelId::OneChannel) {
        if (sent)
            IsdnMonit_q931Trace(Nai(), -1, "Q931 DLC BChannel=%02d transmitting RESTART message.",
                                restart.key);
        else
            IsdnMonit_q931Trace(
                Nai(), -1, "Q931 DLC BChannel=%02d failed to create RESTART message", restart.key);
    }
    if (!sent || restart.channels.empty())
        return false;
    restart.dropped = false;
    ++restart.sends;
    IsdnTimer_startQ931(restart.timer, qtT316, Nai(), restart.key);
    return true;
}

// Sends the next RESTARTs while the window has room.
void FillRestartWindow() {
    Q931DlcContext& context = Ctx();
    while (context.restartsOut.size() < kRestartWindow && !context.restartBacklog.empty()) {
        OutstandingRestart restart;
        restart.key = context.restartBacklog.front();
        restart.channels = {restart.key};
        context.restartBacklog.pop_front();
        if (Transmit(restart))
            context.restartsOut.push_back(std::move(restart));
    }
}

void StartRestart(const std::vector<uint8_t>& idle, uint32_t mode) {
    Q931DlcContext& context = Ctx();
    if (mode == 2 || mode == 3) {
        OutstandingRestart restart;
        restart.kind = mode == 2 ? Q931ChannelId::ChannelList : Q931ChannelId::SlotMap;
        restart.channels = idle;
        restart.key = idle.empty() ? 0 : idle.front();
        if (Transmit(restart))
            context.restartsOut.push_back(std::move(restart));
        return;
    }
    context.restartBacklog.assign(idle.begin(), idle.end());
    FillRestartWindow();
}

// The channels named are no longer restarting; the window moves on.
void RestartDone(const std::vector<uint8_t>& channels) {
    Q931DlcContext& context = Ctx();
    for (uint8_t c : channels)
        std::erase(context.restartBacklog, c);
    auto& out = context.restartsOut;
    for (auto it = out.begin(); it != out.end();) {
        for (uint8_t c : channels)
            std::erase(it->channels, c);
        if (!it->channels.empty()) {
            ++it;
            continue;
        }
        IsdnTimer_stop(it->timer);
        it = out.erase(it);
    }
    FillRestartWindow();
    SendWaitingSetups();
}

// Channels of the backlog that no RESTART of ours may follow any more.
void LeaveUnrestarted(const std::vector<uint8_t>& channels) {
    for (uint8_t c : channels)
        if (std::erase(Ctx().restartBacklog, c) != 0)
            RestartDone({c});
}

// Every channel of the outstanding RESTARTs, or those the acknowledgement
// names.
void RxRestartAck(const Q931RxProtMsg& msg) {
    std::vector<uint8_t> acknowledged;
    Q931ChannelId channel;
    if (Q931RxMsg_get(msg, kQ931ChannelIdentification, channel) == kIeDecoded) {
        acknowledged = IndicatedChannels(channel);
    } else {
        for (const OutstandingRestart& r : Ctx().restartsOut)
            acknowledged.insert(acknowledged.end(), r.channels.begin(), r.channels.end());
    }
    RestartDone(acknowledged);
}

// A call whose SETUP cannot go out, the data link not being established,
// is refused at once: the user learns it from the release indication (Q.931
// 5.8.9 clears calls in establishment when the link fails).
void RefuseSetup(int callId) {
    IsdnMonit_q931Trace(Nai(), callId, "Q931 DLC data link not established, SETUP refused");
    Q931Mgr_dropCall(callId, true, false, Q931Code(Cause::DestinationOutOfOrder));
}

// The procedure ends with the link: its calls go on as they would have
// without it, or, when the link went down, are refused.
void EndRestart(bool linkUp) {
    Q931DlcContext& context = Ctx();
    for (OutstandingRestart& r : context.restartsOut)
        IsdnTimer_stop(r.timer);
    context.restartsOut.clear();
    context.restartBacklog.clear();
    if (linkUp)
        return SendWaitingSetups();
    std::vector<WaitingSetup> waiting = std::exchange(context.waitingSetups, {});
    for (WaitingSetup& w : waiting)
        RefuseSetup(w.request->callId);
}

// ---- Answers -------------------------------------------------------------

// RELEASE COMPLETE with the received reference, flag inverted (Q.931 5.8.3).
void SendReleaseComplete(uint32_t received, Cause cause) {
    Q931TxMsg message(Nai(), Q931Mgr_peerCallRef(received), Q931MsgType::ReleaseComplete, -1);
    message.PutCause(Q931Code(cause));
    Q931Mgr_send(message);
}

// ---- Restart (Q.931 5.5) -------------------------------------------------

void RestartChannels(const Q931ChannelId& channel) {
    for (uint8_t c : IndicatedChannels(channel)) {
        const int32_t callId = AdapMgr_getCallId(Nai(), c);
        // A call whose SETUP has not gone out keeps the channel: the SETUP
        // follows our acknowledgement, which ends the far end's restart.
        if (callId != -1 && IsNotOnTheInterface(callId))
            continue;
        if (callId != -1) {
            IsdnMonit_q931Trace(Nai(), -1, "Q931 DLC Restarted BChannel %d", c);
            Q931Mgr_dropCall(callId, true, false, kCauseRestarted);
        }
        AdapMgr_setCallId(Nai(), c, -1, 0);
    }
}

// Our RESTART of a channel goes out before our acknowledgement of the far
// end's: the far end places calls on the channel once it has that
// acknowledgement, and a RESTART of ours behind it would clear them. A reset
// whose establishment has not reached us yet dropped ours, and the frames
// after it come first: ours goes again now.
void SendDroppedRestartsOf(const std::vector<uint8_t>& channels) {
    std::vector<uint8_t> unsent;
    for (OutstandingRestart& r : Ctx().restartsOut) {
        const bool named = std::any_of(r.channels.begin(), r.channels.end(), [&](uint8_t c) {
            return std::find(channels.begin(), channels.end(), c) != channels.end();
        });
        if (!r.dropped || !named)
            continue;
        --r.sends;
        if (!Transmit(r))
            unsent.insert(unsent.end(), r.channels.begin(), r.channels.end());
    }
    if (!unsent.empty())
        RestartDone(unsent);
}

void RxRestart(const Q931RxProtMsg& msg, uint32_t callRef) {
    IsdnMonit_lapdLog(Nai(), llRestartReceived);
    IsdnMonit_q931Msg(Nai(), -1, false, msg.data, msg.length);
    uint8_t restartClass = 0;
    if (Q931RxMsg_get(msg, kQ931RestartIndicator, restartClass) != kIeDecoded) {
        IsdnMgr_logLink(klNotice, Nai(), "Missing mandatory restart indicator i.e.");
        return;
    }
    const bool indicated = (restartClass & 0x07) == 0;
    Q931ChannelId channel;
    std::vector<uint8_t> restarted;
    if (indicated) {
        if (Q931RxMsg_get(msg, kQ931ChannelIdentification, channel) != kIeDecoded) {
            IsdnMgr_logLink(klNotice, Nai(), "Missing mandatory Channel Id i.e.");
            return;
        }
        RestartChannels(channel);
        restarted = IndicatedChannels(channel);
        SendDroppedRestartsOf(restarted);
    } else {
        IsdnMonit_q931Trace(Nai(), -1, "Restarted ALL channels");
        Q931Mgr_dropCalls(Nai(), csU0Null, true, false, kCauseRestarted);
        restarted.assign(Ctx().restartBacklog.begin(), Ctx().restartBacklog.end());
    }
    Q931TxMsg ack(Nai(), Q931Mgr_peerCallRef(callRef), Q931MsgType::RestartAck, -1);
    if (indicated)
        ack.PutChannelId(channel);
    ack.PutRestartIndicator(restartClass);
    Q931Mgr_send(ack);
    // A channel the far end restarted first needs no RESTART of ours, and
    // one sent now would follow our acknowledgement, after which the far
    // end may place a call on it.
    LeaveUnrestarted(restarted);
}

// ---- Received message dispatch -------------------------------------------

void RxSetup(Q931RxProtMsg& msg, uint32_t callRef) {
    if (const int callId = Q931Mgr_callIdOfCallRef(Nai(), callRef); callId != -1) {
        IsdnMgr_logCall(klNotice, Nai(), callId,
                        "DLC LOG: SETUP received with already in use CRV, crv = %x, "
                        "probably retransmission (IGNORED)",
                        callRef);
        return;
    }
    const int callId = Q931Mgr_createCall(Nai());
    if (callId == -1) {
        IsdnMonit_lapdLog(Nai(), llNoCall);
        SendReleaseComplete(callRef, Cause::NoChannelAvailable);
        return;
    }
    uint8_t capability = 0;
    if (Q931RxMsg_get(msg, kQ931BearerCapability, capability) == kIeAbsent) {
        IsdnMonit_q931Log(Nai(), callId, callRef, Q931LogReason::MissingMandatoryElement);
        SendReleaseComplete(callRef, Cause::MandatoryElementMissing);
        Q931Mgr_releaseCallId(callId);
        return;
    }
    // A far end that does not restart offers its calls on channels still
    // in our backlog: a RESTART of ours would clear the call.
    if (Q931ChannelId channel;
        Q931RxMsg_get(msg, kQ931ChannelIdentification, channel) == kIeDecoded)
        LeaveUnrestarted(IndicatedChannels(channel));
    Q931Call* call = Q931Mgr_lookupCall(callId);
    Q931Mgr_setCallRef(*call, callRef);
    msg.callId = callId;
    IsdnMonit_q931Msg(Nai(), callId, false, msg.data, msg.length);
    Q931Call_run(*call, msg);
}

// A STATUS reporting the null state needs no answer (Q.931 5.8.11).
bool IsStatusOfNullCall(const Q931RxProtMsg& msg) {
    uint8_t state = 0xFF;
    return msg.Is(Q931MsgType::Status) && Q931RxMsg_get(msg, kQ931CallState, state) == kIeDecoded &&
           (state & 0x3F) == csU0Null;
}

void RxForCall(Q931RxProtMsg& msg, uint32_t callRef) {
    Q931Call* call = Q931Mgr_lookupCall(Q931Mgr_callIdOfCallRef(Nai(), callRef));
    if (call) {
        msg.callId = call->callId;
        IsdnMonit_q931Msg(Nai(), call->callId, false, msg.data, msg.length);
        Q931Call_run(*call, msg);
        return;
    }
    IsdnMonit_q931Msg(Nai(), -1, false, msg.data, msg.length);
    if (msg.Is(Q931MsgType::ReleaseComplete) || IsStatusOfNullCall(msg))
        return;
    IsdnMgr_logLink(klNotice, Nai(), "LAPD LOG: Cant find call with crv=%x (RELEASING)", callRef);
    IsdnMonit_lapdLog(Nai(), llNoCallContext);
    SendReleaseComplete(callRef, msg.Is(Q931MsgType::Status) ? Cause::IncompatibleState
                                                             : Cause::InvalidCallReference);
}

void Dispatch(const LapdClientMsg& indication) {
    // The origin link follows the message (the octet after the frame).
    const uint8_t originLink = indication.data ? indication.data[indication.length] : 0;
    if (!Q931RxMsg_headerFits(indication.data, indication.length)) {
        IsdnMgr_logLink(klNotice, Nai(), "Q931 DLC Message of %u octets too short, discarded",
                        indication.length);
        return;
    }
    if (indication.data[0] != kQ931ProtocolDiscriminator) {
        IsdnMonit_q931Trace(Nai(), -1, "Invalid protocol discriminator");
        return;
    }
    Q931RxProtMsg msg(Nai(), indication.data, indication.length, originLink);
    uint32_t callRef = Q931RxMsg_callRef(msg.data);
    Q931Mgr_setOriginLink(originLink);
    if (msg.Is(Q931MsgType::Restart))
        return RxRestart(msg, callRef);
    if (msg.Is(Q931MsgType::RestartAck) && (callRef & 0x7F) == 0) {
        IsdnMonit_q931Msg(Nai(), -1, false, msg.data, msg.length);
        return RxRestartAck(msg);
    }
    if (IsdnMgr_ifIsPassive(Nai()))
        callRef += kPassiveCallRef;
    if (msg.Is(Q931MsgType::Setup))
        return RxSetup(msg, callRef);
    RxForCall(msg, callRef);
}

// ---- Restart procedure on link establishment -----------------------------

// B channels 1 to 23 (T1) or 1 to 30 (E1, timeslot 16 skipped unless the
// offset option numbers them straight).
std::vector<uint8_t> IdleChannels() {
    const ISDNInterfaceConfig& config = IsdnConfig_get(Nai());
    const int last = config.T1 ? 23 : 30;
    std::vector<uint8_t> idle;
    for (int c = 1; c <= last; ++c) {
        const int channel = config.T1 || config.TimeslotOffsetOption == 1 || c <= 15 ? c : c + 1;
        const int32_t callId = AdapMgr_getCallId(Nai(), static_cast<uint8_t>(channel));
        if (callId == -1 || !Q931Mgr_lookupCall(callId))
            idle.push_back(static_cast<uint8_t>(channel));
    }
    return idle;
}

// ---- Actions and conditions ----------------------------------------------

void actionDataLinkEstablished() {
    Q931Mgr_dataLinkEstablished(Nai());
}
void actionDataLinkReleased() {
    Q931Mgr_dataLinkReleased(Nai());
    EndRestart(false);
    Ctx().earlyMessages.clear();
}
void actionTxRestart() {
    const uint32_t mode = IsdnConfig_get(Nai()).RestartProcedureOnLinkEstablish;
    if (mode == 0) {
        IsdnMonit_q931Trace(Nai(), -1, "Q931 Restart procedure on link establish disabled");
        return;
    }
    EndRestart(true);
    StartRestart(IdleChannels(), mode);
}
// A reset of the data link drops the frames it still held (Q.921 5.7.1):
// the outstanding RESTARTs it dropped are sent again, those an answer to the
// far end sent already excepted.
void actionTxRestartAgain() {
    std::vector<uint8_t> all;
    for (const OutstandingRestart& r : Ctx().restartsOut)
        all.insert(all.end(), r.channels.begin(), r.channels.end());
    SendDroppedRestartsOf(all);
}
void actionStartLinkFailTimer() {
    if (Ctx().linkFailTimer == 0)
        IsdnTimer_startQ931(Ctx().linkFailTimer, qtLinkFailure, Nai(), -1);
}
void actionStopLinkFailTimer() {
    IsdnTimer_stop(Ctx().linkFailTimer);
}
void actionTxLinkEstablishInd() {
    if (!std::exchange(Ctx().reportEstablishment, 0))
        return;
    AdapMgr_managementEntry(Nai(), ISDN_DL_ESTABLISHED);
}
void actionTxLinkDeactivatedInd() {
    EndRestart(false);
    Ctx().earlyMessages.clear();
    Ctx().reportEstablishment = 1;
    AdapMgr_managementEntry(Nai(), ISDN_DL_LOST);
}
void actionRxDataReq() {
    const auto& request = static_cast<const Q931Msg&>(*gRecord);
    // A call given up before its SETUP went out ends here.
    if (request.msgType == Q931_DISC_REQ || request.msgType == Q931_RELEASE_REQ) {
        if (auto waiting = WaitingOf(request.callId); waiting != Ctx().waitingSetups.end()) {
            Ctx().waitingSetups.erase(waiting);
            Q931Mgr_dropCall(request.callId, true, false, Q931Code(Cause::NormalClearing));
            return;
        }
    }
    if (Q931Call* call = Q931Mgr_findCall(request.callId)) {
        Q931Call_run(*call, *gRecord);
        return;
    }
    IsdnMgr_logCall(klWarning, Nai(), request.callId, "Can't find call context for this CallId");
}
void actionRefuseSetupReq() {
    RefuseSetup(static_cast<const Q931Msg&>(*gRecord).callId);
}
// A SETUP on a channel still restarting waits for its acknowledgement.
void actionRxSetupReq() {
    auto& request = static_cast<Q931SetupReq&>(*gRecord);
    const uint8_t channel = AdapChan_getTimeSlot(request.callId);
    if (channel == kNoTimeslot || !IsRestarting(channel) || !Q931Mgr_lookupCall(request.callId))
        return actionRxDataReq();
    IsdnMonit_q931Trace(
        Nai(), request.callId,
        "Q931 DLC BChannel=%02d restarting, SETUP waits for its RESTART ACKNOWLEDGE", channel);
    Ctx().waitingSetups.push_back({channel, TakeSetup(request)});
}
// T316 (Q.931 5.5.1): the RESTART is sent once more, then its channels are
// offered without the acknowledgement.
void actionRestartUnanswered() {
    const auto& timer = static_cast<const Q931TimerMsg&>(*gRecord);
    auto& out = Ctx().restartsOut;
    auto restart = std::find_if(out.begin(), out.end(), [&timer](const OutstandingRestart& r) {
        return r.key == timer.callId;
    });
    if (restart == out.end())
        return;
    restart->timer = 0;
    rozozi::kstring channels;
    for (uint8_t c : restart->channels)
        channels.AppendFormat(" %d", c);
    if (restart->sends < kRestartSendings) {
        IsdnMgr_logLink(klNotice, Nai(),
                        "No RESTART ACKNOWLEDGE within T316 for BChannel(s)%s, sending it again",
                        channels.c_str());
        if (Transmit(*restart))
            return;
    }
    IsdnMgr_logLink(klNotice, Nai(),
                    "No RESTART ACKNOWLEDGE within T316 for BChannel(s)%s, offered for calls",
                    channels.c_str());
    const std::vector<uint8_t> unanswered = restart->channels;
    RestartDone(unanswered);
}
void actionTimerExpired() {
    const auto& timer = static_cast<const Q931TimerMsg&>(*gRecord);
    if (Q931Call* call = Q931Mgr_lookupCall(timer.callId)) {
        Q931Call_run(*call, *gRecord);
        return;
    }
    IsdnMgr_logLink(klWarning, Nai(), "Can't find call associated to timer, CallId=%d (%s)",
                    timer.callId, Q931TimerName(timer.timerId));
}
void actionRxDataInd() {
    Dispatch(static_cast<const LapdClientMsg&>(*gRecord));
}
// LAPD hands over a peer's I frame at once but reports the establishment
// through the queue, behind frames that came with it: they wait for the
// establishment and our own restart, so that what we answer follows it.
constexpr size_t kEarlyMessagesKept = 128;
void actionKeepEarlyData() {
    const auto& indication = static_cast<const LapdClientMsg&>(*gRecord);
    if (!indication.data || Ctx().earlyMessages.size() >= kEarlyMessagesKept) {
        IsdnMgr_logLink(klNotice, Nai(),
                        "Q931 DLC Message before the link is established, discarded");
        return;
    }
    Ctx().earlyMessages.emplace_back(indication.data, indication.data + indication.length + 1);
}
void actionRxEarlyData() {
    std::vector<std::vector<uint8_t>> early = std::exchange(Ctx().earlyMessages, {});
    for (std::vector<uint8_t>& message : early) {
        LapdClientMsg indication(Nai(), message.data(), static_cast<uint32_t>(message.size() - 1));
        Dispatch(indication);
    }
}
void actionWpRxQueueThreshold(uint8_t on) {
    AdapMgr_managementEntry(Nai(), on ? ISDN_QUEUE_WARNING_ON : ISDN_QUEUE_WARNING_OFF);
}
void actionWpLog(uint8_t log) {
    IsdnMgr_logLink(klNotice, Nai(),
                    "Q931 DLC Message not handled: MsgId=0x%02X, Stt=%d, Log=0x%02X",
                    gRecord->msgType, Ctx().state, log);
}
bool ifIsLinkFailTimer() {
    const auto& timer = static_cast<const Q931TimerMsg&>(*gRecord);
    return timer.timerId == qtLinkFailure && timer.callId == -1;
}
bool ifIsRestartTimer() {
    return static_cast<const Q931TimerMsg&>(*gRecord).timerId == qtT316;
}

enum Action : uint8_t {
    aDataLinkEstablished,
    aDataLinkReleased,
    aTxRestart,
    aTxRestartAgain,
    aStartLinkFailTimer,
    aStopLinkFailTimer,
    aTxLinkEstablishInd,
    aTxLinkDeactivatedInd,
    aRxDataReq,
    aTimerExpired,
    aRxDataInd,
    aRxSetupReq,
    aRestartUnanswered,
    aKeepEarlyData,
    aRxEarlyData,
    aRefuseSetupReq,
};
constexpr IsdnFsmAction kActions[] = {
    &actionDataLinkEstablished, &actionDataLinkReleased,
    &actionTxRestart,           &actionTxRestartAgain,
    &actionStartLinkFailTimer,  &actionStopLinkFailTimer,
    &actionTxLinkEstablishInd,  &actionTxLinkDeactivatedInd,
    &actionRxDataReq,           &actionTimerExpired,
    &actionRxDataInd,           &actionRxSetupReq,
    &actionRestartUnanswered,   &actionKeepEarlyData,
    &actionRxEarlyData,         &actionRefuseSetupReq,
};
constexpr IsdnFsmParamAction kParamActions[] = {&actionWpRxQueueThreshold, &actionWpLog};
constexpr IsdnFsmCondition kConditions[] = {&ifIsLinkFailTimer, &ifIsRestartTimer};

constexpr uint8_t Do(Action a) {
    return Act(a);
}
constexpr uint8_t kIfIsLinkFailTimer = Cond(0);
constexpr uint8_t kIfIsRestartTimer = Cond(1);
constexpr uint8_t kWpRxQueueThreshold = ActP(0);
constexpr uint8_t kWpLog = ActP(1);

constexpr uint8_t EvEstablished = ISDN_DL_ESTABLISHED;
constexpr uint8_t EvReleased = ISDN_DL_RELEASED;
constexpr uint8_t EvDataInd = LAPD_DATA_IND;
constexpr uint8_t EvTimer = ISDN_TIMER_EXPIRED;

// clang-format off
constexpr uint8_t kReleased[] = {
    EvEstablished, Do(aDataLinkEstablished), Do(aTxRestart), Do(aStopLinkFailTimer), Do(aTxLinkEstablishInd), Do(aRxEarlyData), dlcEstablished,
    EvReleased, Do(aDataLinkReleased), Do(aStartLinkFailTimer), kStay,
    EvDataInd, Do(aKeepEarlyData), kStay,
    Q931_SETUP_REQ, Do(aRefuseSetupReq), kStay,
    kEndOfList};

constexpr uint8_t kEstablished[] = {
    EvDataInd, Do(aRxDataInd), kStay,
    Q931_SETUP_REQ, Do(aRxSetupReq), kStay,
    EvEstablished, Do(aDataLinkEstablished), Do(aTxRestartAgain), Do(aStopLinkFailTimer), Do(aTxLinkEstablishInd), kStay,
    EvReleased, Do(aDataLinkReleased), Do(aStartLinkFailTimer), dlcReleased,
    kEndOfList};

// Monitoring: requests and timers have nothing to act on.
constexpr uint8_t kPassive[] = {
    EvEstablished, Do(aDataLinkEstablished), Do(aStopLinkFailTimer), Do(aTxLinkEstablishInd), kStay,
    EvDataInd, Do(aRxDataInd), kStay,
    EvReleased, Do(aDataLinkReleased), Do(aStartLinkFailTimer), kStay,
    kAnyEvent, kStay,
    kEndOfList};

#define REQUEST(type) type, Do(aRxDataReq), kStay
constexpr uint8_t kDefaults[] = {
    REQUEST(Q931_SETUP_REQ), REQUEST(Q931_INFO_REQ), REQUEST(Q931_CALL_PROC_REQ),
    REQUEST(Q931_ALERTING_REQ), REQUEST(Q931_SETUP_RESP), REQUEST(Q931_DISC_REQ),
    REQUEST(Q931_RELEASE_REQ), REQUEST(Q931_STATUS_ENQ_REQ),
    REQUEST(Q931_SINGLE_STEP_TRANSFER_REQ), REQUEST(Q931_USER_INFO_REQ),
    REQUEST(Q931_PROGRESS_REQ), REQUEST(Q931_CALL_TRANSFER_REQ),
    ISDN_LINK_DEACTIVATED, Do(aTxLinkDeactivatedInd), dlcReleased,
    LAPD_QUEUE_WARNING_ON, kWpRxQueueThreshold, 1, kStay,
    LAPD_QUEUE_WARNING_OFF, kWpRxQueueThreshold, 0, kStay,
    EvTimer, kIfIsLinkFailTimer, Do(aTxLinkDeactivatedInd), kStay,
    EvTimer, kIfIsRestartTimer, Do(aRestartUnanswered), kStay,
    EvTimer, Do(aTimerExpired), kStay,
    kAnyEvent, kWpLog, 1, kStay,
    kEndOfList};
#undef REQUEST
// clang-format on

constexpr const uint8_t* kStates[] = {kReleased, kEstablished, kPassive};

constexpr IsdnFsmTables kTables{kStates,
                                std::size(kStates),
                                kDefaults,
                                kActions,
                                std::size(kActions),
                                kParamActions,
                                std::size(kParamActions),
                                kConditions,
                                std::size(kConditions)};

Q931DlcContext* Context(int nai) {
    if (nai < 0 || nai >= kIsdnMaxNai || gContexts[nai].nai != nai)
        return nullptr;
    return &gContexts[nai];
}
}  // namespace

void Q931Dlc_initContext(int nai) {
    if (nai < 0 || nai >= kIsdnMaxNai)
        return;
    Q931DlcContext& context = gContexts[nai];
    IsdnTimer_stop(context.linkFailTimer);
    for (OutstandingRestart& r : context.restartsOut)
        IsdnTimer_stop(r.timer);
    context = Q931DlcContext{};
    context.nai = nai;
    context.link = IsdnMgr_findLink(nai);
    context.state = IsdnMgr_ifIsPassive(nai) ? dlcPassive : dlcReleased;
}

void Q931Dlc_processMsg(IsdnEvent& record) {
    Q931DlcContext* context = Context(record.nai);
    if (!context) {
        IsdnLog_q931().Notice("Can't find DLC (nai=%d)", record.nai);
        return;
    }
    Q931DlcContext* outerContext = std::exchange(gCtx, context);
    IsdnEvent* outerRecord = std::exchange(gRecord, &record);
    IsdnFsm_execute(context->state, record.msgType, kTables);
    gCtx = outerContext;
    gRecord = outerRecord;
}

void Q931Dlc_linkReset(int nai) {
    if (Q931DlcContext* context = Context(nai))
        for (OutstandingRestart& r : context->restartsOut)
            r.dropped = true;
}

uint8_t Q931Dlc_state(int nai) {
    const Q931DlcContext* context = Context(nai);
    return context ? context->state : static_cast<uint8_t>(dlcReleased);
}
