#include "icekit/KStunBindingClient.h"

#include <stun/usages/bind.h>
#include <sys/random.h>

#include <cstring>

namespace icekit {

namespace {

// RFC 5389 6: the 96-bit transaction id follows the 4-byte header and the
// cookie. (libnice's own id type spans the cookie too.)
constexpr size_t kTransactionOffset = 8;

bool RandomTransaction(uint8_t (&id)[12]) {
    size_t filled = 0;
    while (filled < sizeof(id)) {
        const ssize_t got = getrandom(id + filled, sizeof(id) - filled, 0);
        if (got <= 0)
            return false;
        filled += size_t(got);
    }
    return true;
}

}  // namespace

const char* BindingOutcomeName(KBindingOutcome outcome) {
    switch (outcome) {
    case KBindingOutcome::Success: return "success";
    case KBindingOutcome::Timeout: return "timeout";
    case KBindingOutcome::ErrorResponse: return "error response";
    case KBindingOutcome::NoMappedAddress: return "no mapped address";
    }
    return "UNKNOWN";
}

KStunBindingClient::KStunBindingClient(KTimerHeap& timers, const sockaddr_storage& server,
                                       Sender sender, Reporter reporter, KBindingSchedule schedule)
    : timers(timers), server(server), sender(std::move(sender)), reporter(std::move(reporter)),
      schedule(schedule) {
    // No FINGERPRINT, no credentials: a plain Binding of RFC 5389.
    stun_agent_init(&agent, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389,
                    STUN_AGENT_USAGE_ADD_SOFTWARE);
    stun_agent_set_software(&agent, kSoftware);
}

KStunBindingClient::~KStunBindingClient() { CancelTimer(); }

bool KStunBindingClient::SameAddress(const sockaddr* a, const sockaddr* b) {
    if (!a || !b || a->sa_family != b->sa_family)
        return false;
    if (a->sa_family == AF_INET) {
        auto x = reinterpret_cast<const sockaddr_in*>(a);
        auto y = reinterpret_cast<const sockaddr_in*>(b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        auto x = reinterpret_cast<const sockaddr_in6*>(a);
        auto y = reinterpret_cast<const sockaddr_in6*>(b);
        return x->sin6_port == y->sin6_port &&
               std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}

bool KStunBindingClient::Start(uint64_t nowMs) {
    if (outstanding)
        return false;
    CancelTimer();  // a refresh that is due anyway
    uint8_t id[12];
    StunMessage msg;
    if (!RandomTransaction(id) ||
        !stun_agent_init_request(&agent, &msg, request, sizeof(request), STUN_BINDING))
        return false;
    // The agent's own id is replaced before the message is finished, so the
    // agent remembers ours for matching.
    std::memcpy(request + kTransactionOffset, id, sizeof(id));
    requestLength = stun_agent_finish_message(&agent, &msg, nullptr, 0);
    if (requestLength == 0)
        return false;
    std::memcpy(transaction, id, sizeof(id));
    stun_message_id(&msg, agentTransaction);
    outstanding = true;
    transmissions = 0;
    Transmit();
    timer = timers.Schedule(nowMs + schedule.RtoMs, [this](uint64_t due) { OnTimer(due); });
    return true;
}

void KStunBindingClient::Transmit() {
    ++transmissions;
    ++requestsSent;
    sender(request, requestLength, server);
}

void KStunBindingClient::OnTimer(uint64_t dueMs) {
    timer = KTimerHeap::kNone;
    if (!outstanding) {  // the refresh
        Start(dueMs);
        return;
    }
    if (transmissions >= schedule.Requests) {
        KBindingResult result;
        result.Outcome = KBindingOutcome::Timeout;
        Finish(result, dueMs);
        return;
    }
    Transmit();
    // RFC 5389 7.2.1: the interval doubles; after the last request the
    // client waits Rm * RTO.
    const uint64_t wait = transmissions >= schedule.Requests
                              ? uint64_t(schedule.RtoMs) * schedule.LastWaitFactor
                              : uint64_t(schedule.RtoMs) << (transmissions - 1);
    timer = timers.Schedule(dueMs + wait, [this](uint64_t due) { OnTimer(due); });
}

bool KStunBindingClient::OnPacket(const uint8_t* bytes, size_t length, const sockaddr* from,
                                  uint64_t nowMs) {
    if (!outstanding || !bytes || length < 20 ||
        !SameAddress(from, reinterpret_cast<const sockaddr*>(&server)))
        return false;
    if (std::memcmp(bytes + kTransactionOffset, transaction, sizeof(transaction)) != 0)
        return false;
    StunMessage msg;
    if (stun_agent_validate(&agent, &msg, bytes, length, nullptr, nullptr) != STUN_VALIDATION_SUCCESS ||
        stun_message_get_method(&msg) != STUN_BINDING)
        return false;
    KBindingResult result;
    const StunClass kind = stun_message_get_class(&msg);
    if (kind == STUN_ERROR) {
        result.Outcome = KBindingOutcome::ErrorResponse;
        if (stun_message_find_error(&msg, &result.ErrorCode) != STUN_MESSAGE_RETURN_SUCCESS)
            result.ErrorCode = 0;
    } else if (kind == STUN_RESPONSE) {
        sockaddr_storage* mapped = &result.Mapped;
        socklen_t size = sizeof(result.Mapped);
        bool found = stun_message_find_xor_addr(&msg, STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, mapped,
                                                &size) == STUN_MESSAGE_RETURN_SUCCESS;
        if (!found) {
            size = sizeof(result.Mapped);
            found = stun_message_find_addr(&msg, STUN_ATTRIBUTE_MAPPED_ADDRESS, mapped, &size) ==
                    STUN_MESSAGE_RETURN_SUCCESS;
        }
        result.Outcome = found ? KBindingOutcome::Success : KBindingOutcome::NoMappedAddress;
    } else {
        return false;
    }
    Finish(result, nowMs);
    return true;
}

void KStunBindingClient::Finish(const KBindingResult& result, uint64_t nowMs) {
    CancelTimer();
    outstanding = false;
    stun_agent_forget_transaction(&agent, agentTransaction);
    if (result.Outcome == KBindingOutcome::Success && schedule.RefreshMs)
        timer = timers.Schedule(nowMs + schedule.RefreshMs, [this](uint64_t due) { OnTimer(due); });
    // Last: the reporter may delete the client.
    reporter(result);
}

void KStunBindingClient::Stop() {
    CancelTimer();
    if (outstanding)
        stun_agent_forget_transaction(&agent, agentTransaction);
    outstanding = false;
}

void KStunBindingClient::CancelTimer() {
    if (timer != KTimerHeap::kNone)
        timers.Cancel(timer);
    timer = KTimerHeap::kNone;
}

}  // namespace icekit
