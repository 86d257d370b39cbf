// The text form of the records the ISDN manager exchanges with the stack,
// for its log lines.
#include "VX9/ISDN/KISDNManager.h"

#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "ROzozi/KLogger.h"

namespace {

const char* Flag(bool value) {
    return value ? "true" : "false";
}

// A record without a cause reads as 0, so a logged cause of 0 can also mean that none was carried.
// As a template it takes indications and requests alike, as long as they have a cause pointer.
template <typename Holder>
int FirstCause(const Holder& record) {
    return record.cause ? record.cause->value : 0;
}

// The format must take six values in this order: digits, type and plan of number A, then the same
// of number B. A null number is written with empty digits and the type and plan that octet 0
// yields.
void CallingAndCalled(rozozi::kstring& text, const char* format, const Q931CallingPartyNumber* a,
                      const Q931CalledPartyNumber* b) {
    // Type and plan share one octet, from which the two IntTo helpers each take their own part.
    const int aOctet = a ? a->typeAndPlan : 0;
    const int bOctet = b ? b->typeAndPlan : 0;
    text.AppendFormat(format, a ? a->digits : "", KISDNManager::IntToTypeOfNumber(aOctet),
                      KISDNManager::IntToNumberingPlan(aOctet), b ? b->digits : "",
                      KISDNManager::IntToTypeOfNumber(bOctet),
                      KISDNManager::IntToNumberingPlan(bOctet));
}

// Logs the address of the user information, not its bytes, so the log shows whether data came and
// how long they are but not what they say. A null element gives zeros and a null pointer.
void UserUser(rozozi::kstring& text, const char* what, const Q931UserUser* u) {
    text.AppendFormat("%s ProtocolDescriptor[0x%X] UserInfoLength[%d] UserInfo[%p]", what,
                      u ? u->protocolDiscriminator : 0, u ? u->length : 0,
                      static_cast<const void*>(u ? u->information : nullptr));
}

// The Q.931 records; false for the others.
bool CallRecord(rozozi::kstring& text, const IsdnEvent& e) {
    // The message type alone picks the cast, and static_cast checks nothing at run time. A record
    // must therefore really be of the class that its msgType stands for here.
    switch (e.msgType) {
    case Q931_SETUP_IND: {
        const auto& r = static_cast<const Q931SetupInd&>(e);
        CallingAndCalled(text, "SetupIndication NumberA[%s(T0x%X-P0x%X)]-NumberB[%s(T0x%X-P0x%X)]",
                         r.callingNumber, r.calledNumber);
        return true;
    }
    case Q931_CALL_PROC_IND:
        text += "CallProceedingIndication";
        return true;
    case Q931_MORE_INFO_IND:
        text += "MoreInfoIndication";
        return true;
    case Q931_ALERTING_IND:
        text += "AlertingIndication";
        return true;
    case Q931_CONNECTED_IND:
        text += "ConnectedIndication";
        return true;
    case Q931_RELEASE_IND:
        // The width of 3 keeps causes aligned: 16 is written as Cause[ 16].
        text.AppendFormat("ReleaseIndication Cause[%3d]", FirstCause(static_cast<const Q931ReleaseInd&>(e)));
        return true;
    case Q931_DISC_IND:
        text.AppendFormat("DisconnectIndication Cause[%3d]", FirstCause(static_cast<const Q931DiscInd&>(e)));
        return true;
    case Q931_PROGRESS_IND:
        text += "ProgressIndication";
        return true;
    case Q931_SSCT_RES:
        text.AppendFormat("SingleStepTransferRes ErrorCause[%d]",
                          static_cast<int>(static_cast<const SingleStepTransferRes&>(e).result));
        return true;
    case Q931_USER_INFO_IND:
        UserUser(text, "UserInformationIndication", static_cast<const Q931UserInformationInd&>(e).userUser);
        return true;
    case Q931_CALL_TRANSFER_RES: {
        const auto& r = static_cast<const CallTransferRes&>(e);
        // The result decides which other field is worth logging: the failure for Failed, the other
        // call's id for Joined. Any other value adds no text of its own, yet the record still
        // counts as a call record.
        if (r.result == CallTransferRes::Failed)
            text.AppendFormat("CallTransferRes (Error) ErrorCause[%d]", static_cast<int>(r.failure));
        else if (r.result == CallTransferRes::Joined)
            text.AppendFormat("CallTransferRes (Join) SecondaryCallId[%d]", static_cast<int>(r.otherCallId));
        else if (r.result == CallTransferRes::Accepted)
            text += "CallTransferRes (Rerouteing)";
        else if (r.result == CallTransferRes::Completed)
            text += "CallTransferRes (Received)";
        return true;
    }
    case Q931_SETUP_REQ: {
        const auto& r = static_cast<const Q931SetupReq&>(e);
        CallingAndCalled(text, "SetupRequest NumberA[%s(T%X-P%X)] NumberB[%s(T%X-P%X)]",
                         r.callingNumber, r.calledNumber);
        return true;
    }
    case Q931_INFO_REQ: {
        const auto& r = static_cast<const Q931InfoReq&>(e);
        text.AppendFormat("InfoRequest NumberB[%s]", r.calledNumber ? r.calledNumber->digits : "");
        return true;
    }
    case Q931_CALL_PROC_REQ:
        text += "CallProcceedingRequest";
        return true;
    case Q931_ALERTING_REQ:
        text += "AlertingRequest";
        return true;
    case Q931_SETUP_RESP:
        text += "SetupResponse";
        return true;
    case Q931_DISC_REQ:
        text.AppendFormat("DisconnectRequest Cause[%3d]", FirstCause(static_cast<const Q931DiscReq&>(e)));
        return true;
    case Q931_RELEASE_REQ:
        text.AppendFormat("ReleaseRequest Cause[%3d]", FirstCause(static_cast<const Q931RelReq&>(e)));
        return true;
    case Q931_STATUS_ENQ_REQ:
        text += "StatusEnquiryRequest";
        return true;
    case Q931_SINGLE_STEP_TRANSFER_REQ: {
        const auto& r = static_cast<const SingleStepTransferReq&>(e);
        text.AppendFormat("SingleStepTransferRequest TransferredTo[%s] AwaitConnect[%s]",
                          r.destination ? r.destination->digits : "", Flag(r.awaitConnect != 0));
        return true;
    }
    case Q931_USER_INFO_REQ:
        UserUser(text, "UserInformationRequest", static_cast<const Q931UserInformationReq&>(e).userUser);
        return true;
    case Q931_PROGRESS_REQ: {
        const auto& r = static_cast<const Q931ProgressIndicationReq&>(e);
        text.AppendFormat("ProgressIndicationRequest ProgressIndicator[0x%X]",
                          r.progInd ? r.progInd->description : 0);
        return true;
    }
    case Q931_CALL_TRANSFER_REQ: {
        const auto& r = static_cast<const CallTransferReq&>(e);
        text.AppendFormat("CallTransferRequest PrimaryCall[%d] SecondaryCall[%d] Rerouteing[%s] Join[%s]",
                          static_cast<int>(r.primaryCallId), static_cast<int>(r.secondaryCallId),
                          Flag(r.rerouteing != 0), Flag(r.join != 0));
        return true;
    }
    // Nothing has been appended at this point, so the caller can still write the record in its own
    // form.
    default:
        return false;
    }
}

}  // namespace

// Appends to text and never clears it, which lets LogIsdnMessage put its own words in front.
void KISDNManager::MessageDecoder(const IsdnEvent* event, rozozi::kstring& text) {
    if (!event) {
        text += "Log NULL???";
        return;
    }
    if (CallRecord(text, *event)) {
        // This cast holds because CallRecord returns true just for call records. A case added
        // there must belong to a class derived from Q931Msg, or callId would be read from
        // something else.
        text.AppendFormat(" callid=%d", static_cast<int>(static_cast<const Q931Msg&>(*event).callId));
        return;
    }
    // All three formats take the same three values, so one call below serves them. An unknown type
    // is shown in hexadecimal, for example 10 as 0x0A.
    const char* format = event->msgType == ISDN_DL_ESTABLISHED ? "LINK_ESTABLISH_IND - MsgId[%d] Source[%d] Destiny[%d]"
                         : event->msgType == ISDN_DL_LOST      ? "LINK_DEACTIVATE_IND - MsgId[%d] Source[%d] Destiny[%d]"
                                                               : "Invalid Message MsgId[0x%02X] Source[%d] Destiny[%d]";
    text.AppendFormat(format, event->msgType, event->srcModule, event->dstModule);
}

void KISDNManager::LogIsdnMessage(int level, const char* text, const IsdnEvent* event) {
    // A level above klTrace has no KLogLevel to match and is logged as an error instead of being
    // lost.
    const KLogLevel at = level > klTrace ? klError : static_cast<KLogLevel>(level);
    // Asked before any text is built, so a silent level costs no formatting.
    if (!Logger().IsActive(at))
        return;
    // The record's text follows the caller's directly, so a separating space has to be part of the
    // caller's text.
    rozozi::kstring line(text);
    MessageDecoder(event, line);
    // The null event gets -1, which fails the range check below just as an unknown nai does. Both
    // are logged without device and link rather than used as an index into nais.
    const int nai = event ? event->nai : -1;
    if (nai >= 0 && nai < naiCount)
        Logger().LogLink(at, static_cast<int>(nais[nai].device), nais[nai].link, "%s", line.c_str());
    else
        Logger().Log(at, line);
}
