/*
 * Takes received facility contents apart and routes each component to the service that owns it.
 * The optional elements in front are stepped over, the component tag picks a handler, and the
 * handler reads the invoke id and, where needed, the opcode through a shared cursor. Explicit
 * transfer goes to the CTTransferring object linked from the call, single step transfer to
 * SsctRerouting. Contents that can't be decoded are mostly logged and dropped without an answer to
 * the peer. Requests from call control are passed straight on to the same two classes.
 */
#include "KIsdn/Qsig/QsigServices.h"

#include <cstring>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/Qsig/CTTransferring.h"
#include "KIsdn/Qsig/QsigSend.h"
#include "KIsdn/Qsig/SsctRerouting.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnTimer.h"

namespace {
constexpr const char* kCantDecode = "Can't decode facility i.e.";

void Log(KLogLevel level, const Q931Call& call, const char* text) {
    IsdnMgr_logCall(level, call.nai, call.callId, "%s", text);
}

CTTransferring* TransferOf(const Q931Call& call) {
    // Gives null both when the call has no transfer and when the linked object is of another kind,
    // so callers need only one test.
    return dynamic_cast<CTTransferring*>(call.transfer);
}

// The octets from at to the end of the component, as one element.
struct Component {
    const uint8_t* data;
    int size;  // the whole component
    int at;    // the next octet to read
    const uint8_t* Here() const { return data + at; }
    int Left() const { return size - at; }
    // Steps over an optional element. A missing element counts as success; false means that the
    // tag is there but its size could not be taken, and then at has not moved.
    bool SkipIf(uint8_t tag) {
        if (Left() < 2 || data[at] != tag)
            return true;
        const int n = Asn1ElementSize(Here(), Left());
        at += n;
        return n != 0;
    }
};

// The invoke id that opens every component.
bool ReadInvokeId(Q931Call& call, Component& c) {
    // Only the length of the id is used, to find what follows. Replies are told apart by their
    // opcode or by the state of the transfer, not by this value.
    Asn1Integer invokeId;
    const int n = invokeId.decode(c.Here(), c.Left());
    if (n == 0) {
        Log(klNotice, call, "Failed to decode invokeId");
        return false;
    }
    c.at += n;
    return true;
}

// ---- Invoke -----------------------------------------------------------------------

void Invoke(Q931Call& call, Component& c) {
    if (!ReadInvokeId(call, c))
        return;
    int n = 0;
    // In an invoke, [0] is the optional linked id. It has no use here but must be passed over to
    // reach the opcode.
    if (!c.SkipIf(0x80)) {
        Log(klNotice, call, kCantDecode);
        return;
    }
    // Only the tag and length are skipped, not the contents, so the next octet read is the tag of
    // the opcode inside the SEQUENCE.
    if (c.Left() >= 2 && c.Here()[0] == 0x30)
        c.at += 2;  // a SEQUENCE header around the opcode and argument
    int32_t opcode = 0;
    if (c.Left() >= 1 && c.Here()[0] == 0x02) {
        Asn1Integer code;
        if ((n = code.decode(c.Here(), c.Left())) == 0) {
            Log(klNotice, call, "ROSEInvoke: Failed to decode integer opcode");
            return;
        }
        opcode = code.value;
    } else if (c.Left() >= 1 && c.Here()[0] == 0x06) {
        Asn1ObjectId code;
        if ((n = code.decode(c.Here(), c.Left())) == 0) {
            Log(klNotice, call, "ROSEInvoke: Failed to decode object id opcode");
            return;
        }
        // A global opcode is narrowed to the same integer range as a local one, so that one switch
        // serves both forms.
        opcode = static_cast<int32_t>(code.value);
    } else {
        Log(klNotice, call, "ROSEInvoke: Failed to decode opcode");
        return;
    }
    c.at += n;
    // The argument is whatever follows the opcode up to the end of the component; it may be empty,
    // and each decoder has to refuse that itself.
    const uint8_t* argument = c.Here();
    const int left = c.Left();
    CTTransferring* transfer = TransferOf(call);
    switch (opcode) {
    case opPathReplacePropose:
        // The whole component is handed over, tag and invoke id included, and not just the
        // argument, because the transfer works on it as received.
        if (transfer)
            transfer->FacilityPRProposeInvoke(call, c.data, c.size);
        else
            IsdnMgr_logCall(klTrace, call.nai, call.callId, "Call->CTTransferrring = NULL, Call=%d",
                            call.callId);
        break;
    case opCallTransferActive: {
        // Decoded for the trace alone; neither the call nor a transfer changes.
        CTActiveArg arg;
        if (arg.decode(argument, left))
            IsdnMgr_logCall(klTrace, call.nai, call.callId,
                            "Received: ctActive.inv(connectedAddress[%s],screening[%d])",
                            arg.connectedAddress.addressScreened.partyNumber.number.value,
                            static_cast<int>(arg.connectedAddress.addressScreened.screeningIndicator.value));
        break;
    }
    case opCallTransferComplete: {
        CTCompleteArg arg;
        if (!arg.decode(argument, left)) {
            Log(klNotice, call, "Can't decode callTransferComplete");
            break;
        }
        const char* number = arg.redirectionNumber.numberScreened.partyNumber.number.value;
        IsdnMgr_logCall(klTrace, call.nai, call.callId,
                        "Received: ctComplete.inv(endDesignation[%d],redirectionNumber[%s],callStatus[%d])",
                        static_cast<int>(arg.endDesignation.value), number,
                        static_cast<int>(arg.callStatus.value));
        // Reported to the user whether or not this call has a transfer object of its own.
        Qsig_transferCompleted(call, number);
        break;
    }
    case opCallTransferUpdate: {
        CTUpdateArg arg;
        // An update counts only while the secondary call has still to answer. In a later state it
        // is dropped without a trace, and without a transfer it is only traced. The subaddress
        // case below keeps the same rule.
        if (transfer && transfer->State() == CTTransferring::ctWaitAnswer) {
            if (arg.decode(argument, left))
                transfer->FacilityUpdateInvoke(call, arg);
        } else if (!transfer) {
            IsdnMgr_logCall(klTrace, call.nai, call.callId, "Call[%d] received ctUpdate.inv",
                            call.callId);
        }
        break;
    }
    case opSubaddressTransfer: {
        SubaddressTransferArg arg;
        if (transfer && transfer->State() == CTTransferring::ctWaitAnswer) {
            if (arg.decode(argument, left))
                transfer->FacilitySubaddressInvoke(call, arg);
        } else if (!transfer) {
            IsdnMgr_logCall(klTrace, call.nai, call.callId,
                            "Call[%d] received subaddressTransfer.inv", call.callId);
        }
        break;
    }
    case opSsctInitiate:
        SsctRerouting::Received(call, argument, left);
        break;
    case opSsctSetup:
        SsctRerouting::SetupReceived(call, argument, left);
        break;
    default:
        IsdnMgr_logCall(klWarning, call.nai, call.callId,
                        "Invoke to service with opcode=%d not handled", opcode);
        break;
    }
}

// ---- Return result -------------------------------------------------------------------

void ReturnResult(Q931Call& call, Component& c) {
    if (!ReadInvokeId(call, c))
        return;
    // A result without operation, or one past the component, is refused.
    const int element = c.SkipIf(0x80) ? Asn1ElementSize(c.Here(), c.Left()) : 0;
    if (element == 0) {
        Log(klNotice, call, kCantDecode);
        return;
    }
    // The opcode is the first element of the result SEQUENCE; a shorter
    // element is taken for the opcode itself.
    Asn1Integer code;
    // Tried before the tag is examined, but its value stands only if the element is no SEQUENCE;
    // otherwise the branch below replaces both the opcode and resultAt.
    const bool plain = code.decode(c.Here(), c.Left()) != 0;
    int32_t opcode = code.value;
    int resultAt = c.at + element;
    if (c.Here()[0] == 0x30) {
        // An INTEGER takes at least three octets, so a smaller first element can't hold an opcode.
        // With 30 05 02 01 09 05 00, element is 7 and inner is 3; the opcode is octet 4, the last
        // of the INTEGER, which is 09, and the result starts at octet 5 with 05 00.
        const int inner = Asn1ElementSize(c.Here() + 2, element - 2);
        if (inner < 3) {
            Log(klNotice, call, kCantDecode);
            return;
        }
        opcode = c.Here()[2 + inner - 1];
        resultAt = c.at + 2 + inner;
    } else if (!plain) {
        opcode = c.Here()[element - 1];
    }
    CTTransferring* transfer = TransferOf(call);
    switch (opcode) {
    case opCallTransferInitiate:
        if (transfer)
            transfer->DisconnectInitiateReturnResult(call);
        break;
    case opCallTransferIdentify:
        if (transfer)
            transfer->FacilityIdentifyReturnResult(call, c.data + resultAt, c.size - resultAt);
        break;
    case opSsctInitiate:
        // Nothing to do for this result; the case keeps it out of the warning below.
        break;
    default:
        IsdnMgr_logCall(klWarning, call.nai, call.callId, "ReturnResult with opcode=%d not handled",
                        opcode);
        break;
    }
}

// ---- Return error and reject ------------------------------------------------------------

void ErrorToTransfer(CTTransferring& transfer, Q931Call& call, const Component& c) {
    // A return error and a reject are treated alike: the state tells which operation was
    // outstanding, so the component isn't decoded. Once path replacement has started, it is
    // relayed whole instead. In the remaining states there is nothing to fail and it is ignored.
    // The transfer may free itself inside these calls, so it must not be used after them.
    switch (transfer.State()) {
    case CTTransferring::ctIdentifySent:
        transfer.FacilityIdentifyRejectOrReturnError(call);
        break;
    case CTTransferring::ctInitiateSent:
        transfer.FacilityInitiateRejectOrReturnError(call);
        break;
    case CTTransferring::ctPathReplacement:
    case CTTransferring::ctRelaying:
        transfer.RelayFacility(call, c.data, c.size);
        break;
    default:
        break;
    }
}

void ReturnError(Q931Call& call, Component& c) {
    if (!ReadInvokeId(call, c))
        return;
    if (CTTransferring* transfer = TransferOf(call)) {
        ErrorToTransfer(*transfer, call, c);
        return;
    }
    // Without an explicit transfer the error is taken as the answer to a single step transfer, and
    // its code becomes the result for the user.
    Asn1Integer error;
    if (c.Left() < 2 || error.decode(c.Here(), c.Left()) == 0) {
        Log(klNotice, call, "Failed to decode errorCode");
        return;
    }
    // The timer is stopped before the result goes out, so the wait for an answer is over by the
    // time the user hears of it.
    IsdnTimer_stop(call.timer);
    Qsig_ssctResult(call, error.value);
}

void Reject(Q931Call& call, const Component& c) {
    if (CTTransferring* transfer = TransferOf(call))
        ErrorToTransfer(*transfer, call, c);
    else
        Log(klWarning, call, "Rose Reject component not handled ...");
}
}  // namespace

void QsigServices::processEncodedServiceData(Q931Call& call, const uint8_t* data, int size) {
    int at = 0;
    // A network facility extension, a network protocol profile and an
    // interpretation APDU may stand before the component.
    for (uint8_t tag : {uint8_t{0xAA}, uint8_t{0x92}, uint8_t{0x8B}}) {
        // Each of the three may be missing, but those present must come in this order, as each tag
        // is tried once. An extension of AA 06 and six octets moves at from 0 to 8, and the next
        // tag is then looked for at octet 8.
        if (at + 2 > size || data[at] != tag)
            continue;
        const int n = Asn1ElementSize(data + at, size - at);
        if (n == 0) {
            Log(klNotice, call, kCantDecode);
            return;
        }
        at += n;
    }
    // Reached with at still 0 when the contents are empty, so data isn't read in that case.
    if (at + 2 > size) {
        Log(klNotice, call, kCantDecode);
        return;
    }
    const int n = Asn1ElementSize(data + at, size - at);
    if (n == 0) {
        Log(klNotice, call, kCantDecode);
        return;
    }
    // The cursor starts at 2, behind the component's tag and length. Its size is that of this one
    // component, so octets after it are never taken for an argument.
    Component c{data + at, n, 2};
    switch (data[at]) {
    case rcInvoke:
        Invoke(call, c);
        break;
    case rcReturnResult:
        ReturnResult(call, c);
        break;
    case rcReturnError:
        ReturnError(call, c);
        break;
    case rcReject:
        Reject(call, c);
        break;
    default:
        IsdnMgr_logCall(klWarning, call.nai, call.callId,
                        "Failed to process facility i.e. contents. CallId[%d]-FacilityTag[0x%X]",
                        call.callId, data[at]);
        break;
    }
}

void QsigServices::ProcessFacility(Q931Call& call, const Q931Facility& facility) {
    processEncodedServiceData(call, facility.octets, facility.length);
}

void QsigServices::SingleStepTransfer(Q931Call& call, const SingleStepTransferReq& request) {
    SsctRerouting::Initiate(call, request);
}

void QsigServices::CallTransfer(Q931Call& call, const CallTransferReq& request) {
    CTTransferring::CallTransferInvokeRequest(call, request);
}

void QsigServices::ReroutedCallConnected(Q931Call& call) {
    SsctRerouting::Connected(call);
}

QsigServices& QsigServices_get() {
    // Built on the first call and shared from then on. The class has no fields; what a service has
    // to remember hangs on the call.
    static QsigServices services;
    return services;
}
