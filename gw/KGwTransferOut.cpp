// The transferor's side of a call transfer (RFC 3515): the application's
// blind transfer (a Refer-To of its own) or attended transfer (the far end
// of another call, with the Replaces of RFC 3891 naming that call's dialog),
// the REFER's answer, and the NOTIFYs whose sipfrag says how it went.

#include "gw/KGwTransferOut.h"
#include "vx9results.h"

#include <strings.h>

#include <cctype>

#include "ROzozi/KEnvelope.h"
#include "gw/KGwCall.h"
#include "gw/KGwCommandSteps.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipText.h"
#include "voip/KGlobalParameters.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace voip {

namespace {

constexpr uint32_t kTransferIdle = 0, kTransferReferSent = 1, kTransferTargetDone = 7;
constexpr uint8_t kReferCo = sipkit::kRefer + sipkit::kCo;
constexpr uint8_t kNotifyIn = sipkit::kNotify + sipkit::kIn;

int CallIdOf(const KGwCall& call) {
    return int(call.UniqueCallId);
}

bool IsConnected(uint32_t state) {
    return state == CALL_STATE_OUTGOING_CONNECTED || state == CALL_STATE_INCOMING_CONNECTED;
}

KGwCall* CallById(int32_t id) {
    return id < 0 ? nullptr : KGwManager::Instance()->GetCallByUniqueCallId(uint32_t(id));
}

// The REFER goes out; a REFER that could not be built leaves no transfer
// under way, or the call could never be transferred again.
int SendRefer(KGwSipStack& stack, KGwCall& call) {
    call.TransferState = kTransferReferSent;
    if (stack.SendReferRequest(call) == 0)
        return ksSuccess;
    call.TransferState = kTransferIdle;
    return ksFail;
}

// UNATTENDED_TRANSFER_CALL (12): the Refer-To is the record's user at the
// record's host and port.
int Unattended(KGwSipStack& stack, KGwCall& call, const comm::KEnvelope& envelope) {
    KVoIPUnattendedTransferMsg record;
    KGwAddress target;
    const bool read = ReadRecord(envelope, record);
    // An empty host names nobody to refer to: refused like a malformed one.
    if (!read || !target.SetProxy(record.network_dest_addr) || target.Host.empty()) {
        GwLog().Notice(
            "UNATTENDED_TRANSFER_CALL (TRANSFER) - Invalid destination address (address=%s)",
            record.network_dest_addr.c_str());
        return ksInvalidParams;
    }
    target.User = record.dest_addr;
    call.ReferToAddress = target;
    call.ReferToReplaces.clear();
    call.TransferredCallId = call.TransferCallId = -1;
    call.ReferToHeaders = record.refer_to_uri_headers;
    return SendRefer(stack, call);
}

// ATTENDED_TRANSFER_CALL (11): the far end of the connected call on the
// record's channel.
int Attended(KGwSipStack& stack, KGwCall& call, const comm::KEnvelope& envelope) {
    KVoIPAttendedTransferMsg record;
    ReadRecord(envelope, record);
    const int number = int(record.target_channel);
    KGwChannel* channel = KGwManager::Instance()->GetChannel(record.target_channel);
    if (!channel) {
        ChannelLog(number).Notice("ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target channel");
        return ksInvalidParams;
    }
    // The call itself is no target: its REFER would replace its own dialog.
    KGwCall* target = channel->Call;
    if (!target || target == &call) {
        ChannelLog(number).Notice("ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target call");
        return ksInvalidParams;
    }
    if (!IsConnected(target->State)) {
        CallLog(number, CallIdOf(*target))
            .With("state=%d", int(target->State))
            .Notice("ATTENDED_TRANSFER_CALL (TRANSFER) - Invalid target call state");
        return ksInvalidState;
    }
    BuildReferTo(call, *target);
    call.TransferredCallId = int32_t(call.UniqueCallId);
    call.TransferCallId = int32_t(target->UniqueCallId);
    call.ReferToHeaders = record.refer_to_uri_headers;
    return SendRefer(stack, call);
}

// The target call of an attended transfer learns of the transfer it takes
// part in; none for a blind one.
KGwCall* LinkTarget(KGwCall& call) {
    if (call.TransferCallId == -1)
        return nullptr;
    KGwCall* target = CallById(call.TransferCallId);
    if (!target) {
        call.Log.Notice("SSC_REFER_CO (TRANSFER) - Unknown target call");
        return nullptr;
    }
    target->TransferCallId = call.TransferCallId;
    target->TransferredCallId = call.TransferredCallId;
    return target;
}

// The transfer is over either way: the application hears of it.
void Report(KGwCall& call, bool success, const char* where) {
    const bool attended = call.TransferCallId != -1;
    const uint16_t code = success ? (attended ? KGwEvtId::ATTENDED_TRANSFER_SUCCESS
                                              : KGwEvtId::UNATTENDED_TRANSFER_SUCCESS)
                                  : (attended ? KGwEvtId::ATTENDED_TRANSFER_FAIL
                                              : KGwEvtId::UNATTENDED_TRANSFER_FAIL);
    // The application may close the call on the event: the line keeps a copy.
    const KLogContext log = call.Log;
    call.TransferState = kTransferIdle;
    KGwManager::Instance()->IndEvent(call, code);
    log.Trace("%s (TRANSFER) - Call transfer %s", where, success ? "was successful" : "has failed");
}

// The far end took the call: it closes here, and the target call of an
// attended transfer closes a little later (its far end is being replaced).
void Succeeded(KGwSipStack& stack, KGwCall& call, KGwCall* target, const char* where) {
    if (target) {
        target->TransferState = kTransferTargetDone;
        target->StartTimer(CALL_TIMER_CLOSE_AFTER_TRANSFER);
    }
    const uint32_t id = call.UniqueCallId;
    Report(call, true, where);
    // The application may have ended the call on the event already.
    KGwCall* again = KGwManager::Instance()->GetCallByUniqueCallId(id);
    if (!again || again->State == CALL_STATE_CLOSING)
        return;
    stack.SendCloseSessionRequest(*again, 0);
    again->State = CALL_STATE_CLOSING;
}

// The call stays as it was, connected.
void Failed(KGwCall& call, KGwCall* target, const char* where) {
    if (target)
        target->TransferState = kTransferIdle;
    Report(call, false, where);
}

int ReferAnswered(KGwSipStack& stack, KGwCall& call, const ssc_handle* answer) {
    KGwCall* target = LinkTarget(call);
    const ssc_header* status =
        answer ? ssc_parse_header(answer, sipkit::SSC_H_STATUS, 0, 1) : nullptr;
    if (!status) {
        call.Log.Notice("SSC_REFER_CO (TRANSFER) - No return code");
        return ksFail;
    }
    if (status->number >= 200 && status->number < 300 && GlobalParameters[kIgnoreNotifyParameter])
        Succeeded(stack, call, target, "SSC_REFER_CO");
    else if (status->number >= 300)
        Failed(call, target, "SSC_REFER_CO");
    return ksSuccess;
}

bool Terminated(const ssc_handle& notify) {
    const ssc_header* state = ssc_parse_header(&notify, sipkit::SSC_H_SUBSCRIPTION_STATE, 0, 1);
    return state && strcasecmp(state->name.c_str(), "terminated") == 0;
}

// RFC 3515 2.4.5: each NOTIFY of the refer event carries the status line
// of the far end's request to the target.
int Notified(KGwSipStack& stack, KGwCall& call, const ssc_handle* notify) {
    KGwCall* target = LinkTarget(call);
    uint16_t code = 0;
    std::string phrase;
    if (!notify || !SipfragStatus(*notify, code, phrase)) {
        // A subscription that ends without telling the outcome ends the
        // transfer: nothing more will come.
        if (notify && Terminated(*notify))
            Failed(call, target, "SSC_NOTIFY_IN");
        return ksSuccess;
    }
    call.Log.Trace("SSC_NOTIFY_IN (TRANSFER) - Transferring call: %s",
                   phrase.empty() ? "???" : phrase.c_str());
    if (code < 200) {
        if (Terminated(*notify))
            Failed(call, target, "SSC_NOTIFY_IN");
    } else if (code < 300) {
        Succeeded(stack, call, target, "SSC_NOTIFY_IN");
    } else if (code == 420 && !call.ReferToReplaces.empty()) {
        // RFC 3891 does not bind the far end: without Replaces it may still
        // take the call.
        call.Log.Trace("SSC_NOTIFY_IN (TRANSFER) - Replaces header not supported, retrying...");
        call.ReferToReplaces.clear();
        if (SendRefer(stack, call) != 0)
            Failed(call, target, "SSC_NOTIFY_IN");
    } else {
        Failed(call, target, "SSC_NOTIFY_IN");
    }
    return ksSuccess;
}

// ATTENDED_TRANSFER_CALL (11) and UNATTENDED_TRANSFER_CALL (12) of a
// connected call without a transfer under way.
int TransferCommand(KGwManager& manager, comm::KEnvelope& envelope, uint8_t code) {
    const char* name = code == KGwCmdId::ATTENDED_TRANSFER_CALL ? "ATTENDED_TRANSFER_CALL"
                                                                : "UNATTENDED_TRANSFER_CALL";
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, name,
                             {CALL_STATE_OUTGOING_CONNECTED, CALL_STATE_INCOMING_CONNECTED}, call))
        return refused;
    const int channel = int(envelope.id);
    const KLogContext log = CallLog(channel, CallIdOf(*call));
    if (call->TransferState != kTransferIdle) {
        log.With("state=%d", int(call->TransferState)).Notice("%s - Invalid transfer state", name);
        return ksInvalidState;
    }
    log.Trace("%s", name);
    return manager.Stack().CallTransferProcess(call, code, nullptr, &envelope);
}

}  // namespace

bool SipfragStatus(const ssc_handle& message, uint16_t& code, std::string& phrase) {
    static const char kType[] = "message/sipfrag", kVersion[] = "SIP/2.0 ";
    const ssc_header* body = ssc_parse_header(&message, sipkit::SSC_H_MESSAGE_BODY, 0, 1);
    if (!body || strncasecmp(body->name.c_str(), kType, sizeof kType - 1) != 0)
        return false;
    // RFC 3261 7.2: "SIP/2.0" SP 3DIGIT SP Reason-Phrase.
    const std::string line = body->text.substr(0, body->text.find_first_of("\r\n"));
    const size_t at = sizeof kVersion - 1;
    if (line.compare(0, at, kVersion) != 0 || line.size() < at + 3 ||
        (line.size() > at + 3 && line[at + 3] != ' '))
        return false;
    unsigned status = 0;
    for (size_t i = at; i < at + 3; ++i) {
        if (!isdigit(static_cast<unsigned char>(line[i])))
            return false;
        status = status * 10 + unsigned(line[i] - '0');
    }
    if (status < 100 || status > 699)
        return false;
    code = uint16_t(status);
    phrase = sipkit::Trimmed(line.substr(at + 3));
    return true;
}

void BuildReferTo(KGwCall& call, const KGwCall& target) {
    call.ReferToAddress = target.RemoteParty;
    call.ReferToAddress.DisplayName.clear();
    const rozozi::kstring value =
        target.SipCallId + ";from-tag=" + target.LocalTag + ";to-tag=" + target.RemoteTag;
    // RFC 3261 19.1.1: a header value in a URI keeps hnv-unreserved and
    // unreserved characters; ';', '=', '@' and the rest are escaped. A '%'
    // of the Call-ID or a tag is a character of its own, not an escape: the
    // far end unescapes the value once, so it goes as "%25" too.
    call.ReferToReplaces = "Replaces=" + KGwUserApplication::ReplaceEscapedEncoder(
                                             value, KGwUserApplication::KGW_HNV_UNRESERVED +
                                                        KGwUserApplication::KGW_UNRESERVED);
}

bool TransferorStep(KGwSipStack& stack, KGwCall& call, uint8_t event, const ssc_handle* message,
                    comm::KEnvelope* envelope, int& result) {
    result = 0;
    switch (event) {
        case KGwCmdId::ATTENDED_TRANSFER_CALL:
            result = envelope ? Attended(stack, call, *envelope) : 5;
            return true;
        case KGwCmdId::UNATTENDED_TRANSFER_CALL:
            result = envelope ? Unattended(stack, call, *envelope) : 5;
            return true;
        case kReferCo:
            if (call.TransferState == kTransferReferSent)
                result = ReferAnswered(stack, call, message);
            return true;
        case kNotifyIn:
            if (call.TransferState == kTransferReferSent)
                result = Notified(stack, call, message);
            return true;
        default:
            return false;
    }
}

void BindTransferorCommands(KGwManager& manager) {
    BindCommand(manager, KGwCmdId::ATTENDED_TRANSFER_CALL, [](KGwManager& m, comm::KEnvelope& e) {
        return TransferCommand(m, e, KGwCmdId::ATTENDED_TRANSFER_CALL);
    });
    BindCommand(manager, KGwCmdId::UNATTENDED_TRANSFER_CALL, [](KGwManager& m, comm::KEnvelope& e) {
        return TransferCommand(m, e, KGwCmdId::UNATTENDED_TRANSFER_CALL);
    });
}

}  // namespace voip
