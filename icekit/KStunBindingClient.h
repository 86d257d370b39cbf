#pragma once
// A STUN Binding client (RFC 5389) without I/O: it builds requests on
// libnice's STUN agent, hands them to its sender, retransmits and times out
// on the engine's timer heap, and takes answers that the owner reads from
// the network. After a success it refreshes the binding on its own.
//
// An answer counts only when it comes from the server address and port the
// request went to and carries the 96-bit transaction id of the outstanding
// request; the id comes from the kernel's random source, so an off-path
// sender cannot forge a mapping.

#include <netinet/in.h>
#include <stun/stunagent.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>

#include "icekit/KTimerHeap.h"

namespace icekit {

struct KBindingSchedule {
    // RFC 5389 7.2.1: RTO, Rc requests, the last waited for Rm * RTO.
    uint32_t RtoMs = 300;
    uint32_t Requests = 7;
    uint32_t LastWaitFactor = 16;
    // Interval from a success to the next request; 0 for none.
    uint32_t RefreshMs = 15000;
};

enum class KBindingOutcome : uint32_t {
    Success = 0,
    Timeout = 1,
    ErrorResponse = 2,
    NoMappedAddress = 3,
};
const char* BindingOutcomeName(KBindingOutcome outcome);

struct KBindingResult {
    KBindingOutcome Outcome = KBindingOutcome::Timeout;
    // Valid on success: XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS.
    sockaddr_storage Mapped{};
    // The error response's code (RFC 5389 15.6), 0 otherwise.
    int ErrorCode = 0;
};

class KStunBindingClient {
public:
    using Sender = std::function<void(const uint8_t* bytes, size_t length, const sockaddr_storage& to)>;
    using Reporter = std::function<void(const KBindingResult& result)>;

    static constexpr const char* kSoftware = "PELMO";

    KStunBindingClient(KTimerHeap& timers, const sockaddr_storage& server, Sender sender,
                       Reporter reporter, KBindingSchedule schedule = {});
    ~KStunBindingClient();
    KStunBindingClient(const KStunBindingClient&) = delete;
    KStunBindingClient& operator=(const KStunBindingClient&) = delete;

    // Sends a new request at nowMs; false while one is outstanding or when
    // no request can be built.
    bool Start(uint64_t nowMs);
    // True when the bytes answered the outstanding request (the result is
    // reported before it returns); anything else is left alone.
    bool OnPacket(const uint8_t* bytes, size_t length, const sockaddr* from, uint64_t nowMs);
    // Ends the transaction and the refresh without a report.
    void Stop();

    bool Outstanding() const { return outstanding; }
    uint32_t RequestsSent() const { return requestsSent; }
    const sockaddr_storage& Server() const { return server; }

    // Whether two socket addresses name the same IP address and port.
    static bool SameAddress(const sockaddr* a, const sockaddr* b);

private:
    void Transmit();
    void OnTimer(uint64_t dueMs);
    void Finish(const KBindingResult& result, uint64_t nowMs);
    void CancelTimer();

    KTimerHeap& timers;
    sockaddr_storage server;
    Sender sender;
    Reporter reporter;
    KBindingSchedule schedule;
    StunAgent agent{};
    uint8_t request[576]{};
    size_t requestLength = 0;
    uint8_t transaction[12]{};
    // The same id as libnice keeps it (cookie included).
    StunTransactionId agentTransaction{};
    bool outstanding = false;
    uint32_t transmissions = 0;
    uint32_t requestsSent = 0;
    KTimerHeap::Handle timer = KTimerHeap::kNone;
};

}  // namespace icekit
