/*
 * Builds one outgoing message on a handle and passes it to the stack. The constructor obtains the
 * handle, the Add methods append headers to it, and one of the send methods formats and sends it;
 * the destructor frees it. Callers must test the object first, since the other methods use the
 * handle without checking it.
 */
#include "gw/KGwOutgoing.h"

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"

namespace voip {

KGwOutgoing::KGwOutgoing(KGwCall& call, uint8_t messageId, const char* allocation) : call(call) {
    if (call.UserAgent)
        handle = ssc_alloc_handle();
    if (!handle) {
        call.Log.Notice("%s", allocation);
        return;
    }
    ssc_init_handle(handle, messageId);
}

ssc_header* KGwOutgoing::Add(uint16_t id, const char* failure) {
    ssc_header* h = ssc_alloc_header_id(handle, id, 1);
    if (!h)
        call.Log.Notice("%s", failure);
    return h;
}

bool KGwOutgoing::AddStatus(uint16_t code) {
    ssc_header* h = Add(sipkit::SSC_H_STATUS, "Failed to allocate return code header");
    if (!h)
        return false;
    h->number = code;
    h->text = KGwUserApplication::SipStatusCode2Text(code);
    return true;
}

bool KGwOutgoing::AddName(uint16_t id, const char* name, const char* failure) {
    ssc_header* h = Add(id, failure);
    if (!h)
        return false;
    (id == sipkit::SSC_H_SUBJECT ? h->text : h->name) = name;
    return true;
}

bool KGwOutgoing::AddBody(const char* type, const std::string& bytes, const char* bodyFailure) {
    if (!AddName(sipkit::SSC_H_CONTENT_TYPE, type, "Failed to allocate content type header"))
        return false;
    ssc_header* body = Add(sipkit::SSC_H_MESSAGE_BODY, bodyFailure);
    if (!body)
        return false;
    body->text = bytes;
    return true;
}

bool KGwOutgoing::AddSessionExpires(const char* refresher) {
    // With 1800 the first call adds the header and resets the value to -1, so a second call adds
    // nothing and still succeeds. If the header cannot be allocated, the value is kept.
    if (call.SessionExpires == -1)
        return true;
    ssc_header* h = Add(sipkit::SSC_H_SESSION_EXPIRES, "Failed to allocate session expires header");
    if (!h)
        return false;
    h->number = uint32_t(call.SessionExpires);
    h->name = refresher;
    call.SessionExpires = -1;
    return true;
}

void KGwOutgoing::CarryProfile() {
    handle->profile = call.Profile ? call.Profile->Id : sipkit::kNoProfile;
}

void KGwOutgoing::SendConsuming(const char* failure, int code) {
    Send(failure, code);
    // Cleared even if the stack did not take the message.
    call.HeaderExtensionsOut.clear();
}

void KGwOutgoing::Send(const char* failure, int code) {
    // The user agent can be used unchecked here, because without one the constructor leaves no
    // handle. Any result other than 2 counts as not taken.
    if (ssc_format_and_send_msg(call.UserAgent->Id, call.ConnId, 255, handle) != 2)
        GwLog().Notice(failure, code);
}

}  // namespace voip
