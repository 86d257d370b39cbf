// Session control: the application's registrations (RFC 3261 10.2). A
// granted one stays a session that the kit refreshes at half its expiry;
// the application's next REGISTER changes or removes the binding.
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "sipkit/KSscSessions.h"

namespace sipkit::ssc {
namespace {

// The expires parameter of a Contact ("expires=600"); -1 without one.
int ContactExpires(const KSipAddress& contact) {
    for (size_t at = 0; at < contact.params.size();) {
        size_t end = contact.params.find(';', at);
        if (end == std::string::npos)
            end = contact.params.size();
        if (strncasecmp(contact.params.c_str() + at, "expires=", 8) == 0 && at + 8 < end) {
            char* stop = nullptr;
            const unsigned long value = strtoul(contact.params.c_str() + at + 8, &stop, 10);
            return stop == contact.params.c_str() + end && value <= 0x7FFFFFFF ? int(value) : -1;
        }
        at = end + 1;
    }
    return -1;
}

// RFC 3261 10.2.4: the expiry a registrar granted for the Contact asked
// for (the expires parameter of its binding, else the Expires header),
// else the one asked for; 0 when none.
int GrantedExpiry(const KSipText& request, const KSipText& answer) {
    if (request.expires == 0)
        return 0;  // a removal: whatever other bindings the answer lists are not this one
    const KSipAddress* binding = answer.contact.empty() ? nullptr : &answer.contact.front();
    for (const KSipAddress& c : answer.contact)
        if (!request.contact.empty() && c.uri.host == request.contact.front().uri.host &&
            c.uri.port == request.contact.front().uri.port && c.uri.user == request.contact.front().uri.user)
            binding = &c;
    for (int value : {binding ? ContactExpires(*binding) : -1, answer.expires, request.expires})
        if (value >= 0)
            return value;
    return 0;
}

}  // namespace

// RFC 3261 10.2: a registration of a registered binding (changed, or
// removed with expiry 0) keeps the Call-ID and takes the next CSeq.
void KSscSessions::Reregister(KSession& s, const KKey& key, uint16_t profile, const KHeaders& headers) {
    const std::string callId = s.request.callId;
    const uint32_t cseq = s.localCseq + 1;
    pendingParams[key] = std::move(s.params);
    Erase(s);
    NewOutgoing(key, kRegister, profile, headers, callId, cseq);
}

// A granted registration stays a session: the kit refreshes it at half
// its expiry (RFC 3261 10.2.4), each answer reported like the first.
bool KSscSessions::KeepRegistration(KSession& s, const KSipText& answer) {
    const int expiry = answer.status < 300 ? GrantedExpiry(s.request, answer) : 0;
    if (expiry <= 0)
        return false;
    Forget(s, s.tx);
    s.tx = 0;
    s.registerRefresh =
        Arm(s, kRegisterRefresh, uint32_t(std::min<uint64_t>(uint64_t(expiry) * 500u, 0xFFFFFFFFu)));
    return true;
}

void KSscSessions::RefreshRegistration(KSession& s) {
    KSipText& r = s.request;
    r.cseq = ++s.localCseq;
    s.answeredRealms.clear();  // the registrar may challenge each refresh with a new nonce
    s.tx = NewTx();
    Track(s, s.tx);
    s.last = r;
    ToSip(kRegister, s.ua, s.tx, s.route, r);
}

}  // namespace sipkit::ssc
