/*
 * Tracks the connections peers opened, closes those that stay idle, and remembers the peers of
 * closed ones. Each link has one timer: traffic only stamps a time, and Expired compares that
 * stamp with the clock to wait on or release. Holds live apart in a mutex-guarded map shared
 * between threads, and Expired consults it before closing.
 */
#include "sipkit/KSipIdleLinks.h"

#include <mutex>
#include <string>
#include <tuple>

#include "ROzozi/KClock.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipHooks.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSslTransport.h"

namespace sipkit {

namespace {
std::mutex holdLock;
std::map<std::tuple<char, uint16_t, std::string, uint16_t>, int> holds;
// The peer is part of the key, so a hold does not carry over to another peer that gets the same
// connection id.
auto HoldKey(char transport, uint16_t ces, const KSipAddr& peer) {
    return std::make_tuple(transport, ces, peer.Text(), peer.port);
}
}  // namespace

void HoldConnection(const KSipRoute& route, bool hold) {
    if (route.connection == kNoConnection || route.transport == 'U')
        return;
    std::lock_guard<std::mutex> guard(holdLock);
    const auto key = HoldKey(route.transport, route.connection, route.addr);
    // The entry goes when its count reaches zero, because ConnectionHeld only tests for presence.
    // Two holds need two releases; a release without a hold changes nothing.
    if (hold)
        ++holds[key];
    else if (auto found = holds.find(key); found != holds.end() && --found->second <= 0)
        holds.erase(found);
}

bool ConnectionHeld(char transport, uint16_t ces, const KSipAddr& peer) {
    std::lock_guard<std::mutex> guard(holdLock);
    return holds.count(HoldKey(transport, ces, peer)) != 0;
}

void ClearConnectionHolds() {
    std::lock_guard<std::mutex> guard(holdLock);
    holds.clear();
}

void KSipIdleLinks::Accepted(char transport, uint16_t ces, uint16_t nai, const KSipAddr& peer) {
    const KKey key{transport, ces};
    Closed(transport, ces);  // a connection id the transport gave out again
    // Must follow Closed, which files the old peer under this same key.
    gone.erase(key);
    KLink& link = links[key];
    link.nai = nai;
    link.peer = peer;
    link.last = rozozi::KClock::Current().NowMs();
    Arm(key, link, kIdleConnectionMs);
}

void KSipIdleLinks::Closed(char transport, uint16_t ces) {
    auto found = links.find({transport, ces});
    if (found == links.end())
        return;
    StopTimer(found->second.timer);
    gone[found->first] = found->second.peer;
    links.erase(found);
}

// The running timer is left alone; Expired works out the remaining time from the stamp.
void KSipIdleLinks::Used(char transport, uint16_t ces) {
    auto found = links.find({transport, ces});
    if (found != links.end())
        found->second.last = rozozi::KClock::Current().NowMs();
}

void KSipIdleLinks::UsedTowards(char transport, const KSipAddr& peer) {
    for (auto& [key, link] : links)
        if (key.first == transport && link.peer == peer)
            link.last = rozozi::KClock::Current().NowMs();
}

void KSipIdleLinks::Expired(uint32_t id, uint32_t reference, const InUse& inUse) {
    const KKey key{char(reference >> 16), uint16_t(reference)};
    auto found = links.find(key);
    // An expiry already under way when its timer was stopped or replaced carries an old id and
    // must not touch the present link.
    if (found == links.end() || found->second.timer != id)
        return;  // closed, or checked again since
    KLink& link = found->second;
    link.timer = 0;
    const uint64_t idle = rozozi::KClock::Current().NowMs() - link.last;
    // Waits only for the rest of the period. With traffic 50 s after arming, the expiry at 120 s
    // finds 70000 ms idle and arms 50000 ms more.
    if (idle < kIdleConnectionMs)
        return Arm(key, link, uint32_t(kIdleConnectionMs - idle));
    // Busy or held connections get a whole new period, without their stamp being changed.
    if (inUse(key.first, key.second, link.peer) || ConnectionHeld(key.first, key.second, link.peer))
        return Arm(key, link, kIdleConnectionMs);
    Log(klNotice, "SIP: %s connection %d from %s:%d closed after %u s without traffic",
        key.first == 'L' ? "TLS" : "TCP", key.second, link.peer.Text().c_str(), link.peer.port,
        kIdleConnectionMs / 1000);
    Release(key, link);
    // Copy the peer before the erase: link refers into the map entry.
    gone[key] = link.peer;
    links.erase(found);
}

// True either when the id was closed with this peer on it, or when it now belongs to a different
// peer.
bool KSipIdleLinks::Gone(char transport, uint16_t ces, const KSipAddr& peer) const {
    if (auto closed = gone.find({transport, ces}); closed != gone.end() && closed->second == peer)
        return true;
    auto found = links.find({transport, ces});
    return found != links.end() && !(found->second.peer == peer);
}

bool KSipIdleLinks::Peer(char transport, uint16_t ces, KSipAddr& out) const {
    auto found = links.find({transport, ces});
    if (found == links.end())
        return false;
    out = found->second.peer;
    return true;
}

void KSipIdleLinks::Clear() {
    for (auto& [key, link] : links)
        StopTimer(link.timer);
    links.clear();
    gone.clear();
}

void KSipIdleLinks::Arm(const KKey& key, KLink& link, uint32_t ms) {
    // Packs kind, transport and id so that Expired can rebuild the key: 'T' (0x54) with id 7 gives
    // 0x04540007, whose bits 16-23 are the transport and low 16 bits the id.
    const uint32_t reference = kIdleTimerKind << 24 | uint32_t(uint8_t(key.first)) << 16 | key.second;
    link.timer = StartTimer(kEntitySip, ms, key.second, reference);
}

// TLS and TCP connections belong to different entities, each with its own release request.
void KSipIdleLinks::Release(const KKey& key, const KLink& link) {
    const bool tls = key.first == 'L';
    if (message* msg = NewMessage(kEntitySip, tls ? kEntitySsl : kEntityIp,
                                  tls ? uint8_t(SSL_REL_RQ) : IP_TCP_RELEASE_RQ, link.nai, key.second))
        o_send_message(msg);
}

}  // namespace sipkit
