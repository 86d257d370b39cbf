#pragma once
// The lifetime of the connections that peers opened to the kit (RFC 3261
// 18.3 leaves it to the two ends): an accepted TCP ('T') or TLS ('L')
// connection that carried nothing, not even a CR LF keep-alive (RFC 5626
// 4.4.1), for kIdleConnectionMs and that no transaction waits on and no
// session holds is released, so that silent peers do not hold the listener's connections,
// which its count caps, for ever. A peer opens a new connection for its next
// request; the kit opens one to the peer's address for its own.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "sipkit/KSipConfig.h"
#include "sipkit/KSipRoute.h"

namespace sipkit {

constexpr uint32_t kIdleConnectionMs = 120000;
// The timer kind of the idle checks (bits 24-31 of the timer's reference);
// the SIP entity's transaction timers use 1 to 3.
constexpr uint32_t kIdleTimerKind = 4;

// Connections that carry a session of session control (its thread holds
// them, the SIP entity's reads them): such a connection is never closed for
// being idle, however long a call lasts without a request (RFC 3261 18.3).
// A hold is counted, by the connection's transport, id and peer.
void HoldConnection(const KSipRoute& route, bool hold);
bool ConnectionHeld(char transport, uint16_t ces, const KSipAddr& peer);
void ClearConnectionHolds();

class KSipIdleLinks {
public:
    // A connection of the transport that a peer opened, on the access (TCP)
    // or the local address (TLS nai).
    void Accepted(char transport, uint16_t ces, uint16_t nai, const KSipAddr& peer);
    void Closed(char transport, uint16_t ces);
    // Something crossed the connection.
    void Used(char transport, uint16_t ces);
    // A message went out without a connection: the transport puts it on the
    // one it has to the peer.
    void UsedTowards(char transport, const KSipAddr& peer);
    // Whether a transaction waits on the connection (by its ces or, for one
    // sent without a connection, the peer's address).
    using InUse = std::function<bool(char transport, uint16_t ces, const KSipAddr& peer)>;
    // An expiry of an idle timer (its id and reference): the connection is
    // released when it stayed idle and unused, else checked again later.
    void Expired(uint32_t id, uint32_t reference, const InUse& inUse);
    // Whether a connection a peer opened from `peer` is gone: closed since,
    // its id maybe given out again to another. False for connections not
    // known as opened by a peer (the kit's own).
    bool Gone(char transport, uint16_t ces, const KSipAddr& peer) const;
    // The peer of a connection it opened; false for none.
    bool Peer(char transport, uint16_t ces, KSipAddr& out) const;
    void Clear();

private:
    struct KLink {
        uint16_t nai = 0;
        KSipAddr peer;
        uint64_t last = 0;  // ms of the clock
        uint32_t timer = 0;
    };
    using KKey = std::pair<char, uint16_t>;
    void Arm(const KKey& key, KLink& link, uint32_t ms);
    static void Release(const KKey& key, const KLink& link);

    std::map<KKey, KLink> links;
    std::map<KKey, KSipAddr> gone;  // the peers of closed ones, until the id comes back
};

}  // namespace sipkit
