#pragma once
// One session-control message the gateway sends for a call: its handle,
// the headers the senders add with the notice that names a failure, and the
// send for the call's session (user agent id, connection id, context 255).

#include <cstdint>

#include "sipkit/KSscHandle.h"

namespace voip {

class KGwCall;

class KGwOutgoing {
public:
    // The handle for the message id; none, with `allocation` logged in the
    // call's context, when it cannot be had or the call has no user agent.
    KGwOutgoing(KGwCall& call, uint8_t messageId, const char* allocation);
    ~KGwOutgoing() { ssc_free_handle(handle); }
    KGwOutgoing(const KGwOutgoing&) = delete;
    KGwOutgoing& operator=(const KGwOutgoing&) = delete;

    explicit operator bool() const { return handle != nullptr; }
    ssc_handle* Handle() const { return handle; }

    // A header of that id; none, with `failure` logged in the call's
    // context, when it cannot be had.
    ssc_header* Add(uint16_t id, const char* failure);
    // The status header: the code and its reason phrase.
    bool AddStatus(uint16_t code);
    // Text headers of the kit: Require, Accept, Event (name), Subject (text).
    bool AddName(uint16_t id, const char* name, const char* failure);
    // A Content-Type and the body bytes after it.
    bool AddBody(const char* type, const std::string& bytes, const char* bodyFailure);

    // Session-Expires (RFC 4028) with the call's SessionExpires and the
    // refresher, which it consumes; nothing while it is -1.
    bool AddSessionExpires(const char* refresher);
    // The handle names the call's profile (sessions of REGISTER, SUBSCRIBE
    // and OPTIONS).
    void CarryProfile();

    // Hands the message to the stack; one the stack did not take is only
    // logged with `failure` (an optional "%d" takes `code`).
    void Send(const char* failure, int code = 0);
    // Sends, then empties the call's outgoing extension headers, which the
    // message consumed.
    void SendConsuming(const char* failure, int code = 0);

private:
    KGwCall& call;
    ssc_handle* handle = nullptr;
};

}  // namespace voip
