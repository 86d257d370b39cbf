// Datagrams that reach the STUN/ICE engine from the network: answers to the
// Binding client, as if from its server and for its outstanding
// transaction, and checks and answers to an ICE session with known
// credentials, on a virtual clock.
//
// The input's first byte picks the receiver and how the datagram is made:
//   bit 0   0: the Binding client, 1: the ICE session
//   bit 1   the outstanding request's transaction id replaces the input's
//   bit 2   (session) MESSAGE-INTEGRITY and FINGERPRINT are appended with
//           the key the session checks (its own password for a request,
//           the peer's for an answer), so that mutated attributes get past
//           the integrity check
//   bit 3   (session) the controlling role
//   bit 4   the datagram comes from another address than the one expected
// The second byte is the number of 100 ms steps the clock moves after it
// (retransmissions, timeouts, the refresh, the answer cache). The rest is
// the datagram.
//
// Invariants: the client reports at most once per datagram and only when
// OnPacket says the datagram answered it, and then the transaction is
// over; a success carries an IPv4 or IPv6 mapped address. The session
// sends only whole STUN messages (the header's length matches) and only to
// its remote candidate or to the address a datagram came from.

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "icekit/KIceSession.h"
#include "icekit/KStunBindingClient.h"

namespace {

using Bytes = std::vector<uint8_t>;
using icekit::KIceSession;
using icekit::KStunBindingClient;
using icekit::KTimerHeap;

constexpr uint32_t kCookie = 0x2112A442;
constexpr size_t kHeader = 20;
constexpr size_t kMaxDatagram = 1500;
const char* const kLocalUfrag = "ufragA";
const char* const kLocalPassword = "passwordAAAAAAAAAAAAAAAA";
const char* const kRemoteUfrag = "ufragB";
const char* const kRemotePassword = "passwordBBBBBBBBBBBBBBBB";

sockaddr_storage Ipv4(const char* host, uint16_t port) {
    sockaddr_storage out{};
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    inet_pton(AF_INET, host, &in->sin_addr);
    return out;
}

void Put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

void Put32(uint8_t* at, uint32_t v) {
    Put16(at, uint16_t(v >> 16));
    Put16(at + 2, uint16_t(v));
}

// A datagram of at least a header, its cookie and (when given) the
// outstanding transaction id in place.
Bytes Datagram(Bytes bytes, bool takeTransaction, const uint8_t* transaction) {
    if (bytes.size() > kMaxDatagram) bytes.resize(kMaxDatagram);
    if (takeTransaction && transaction) {
        if (bytes.size() < kHeader) bytes.resize(kHeader);
        Put32(bytes.data() + 4, kCookie);
        std::memcpy(bytes.data() + 8, transaction, 12);
    }
    return bytes;
}

// RFC 5389 15.4 and 15.5: the message's attributes padded to a 4-byte
// boundary, MESSAGE-INTEGRITY over the message with its length counting the
// attribute, FINGERPRINT the same way.
Bytes Seal(Bytes message, const std::string& key) {
    if (message.size() < kHeader) message.resize(kHeader);
    message.resize((message.size() + 3) & ~size_t(3));
    Put32(message.data() + 4, kCookie);
    const size_t integrityAt = message.size();
    Put16(message.data() + 2, uint16_t(integrityAt - kHeader + 24));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), message.data(), integrityAt, mac, &macLength);
    message.resize(integrityAt + 24);
    Put16(message.data() + integrityAt, 0x0008);
    Put16(message.data() + integrityAt + 2, 20);
    std::memcpy(message.data() + integrityAt + 4, mac, 20);
    const size_t fingerprintAt = message.size();
    Put16(message.data() + 2, uint16_t(fingerprintAt - kHeader + 8));
    const uint32_t crc = uint32_t(crc32(0L, message.data(), uInt(fingerprintAt)));
    message.resize(fingerprintAt + 8);
    Put16(message.data() + fingerprintAt, 0x8028);
    Put16(message.data() + fingerprintAt + 2, 4);
    Put32(message.data() + fingerprintAt + 4, crc ^ 0x5354554E);
    return message;
}

void RunBindingClient(uint8_t flags, uint32_t steps, const Bytes& rest) {
    KTimerHeap timers;
    uint64_t now = 0;
    const sockaddr_storage server = Ipv4("192.0.2.1", 3478);
    Bytes request;
    int reports = 0;
    icekit::KBindingResult last;
    KStunBindingClient client(
        timers, server,
        [&](const uint8_t* bytes, size_t length, const sockaddr_storage&) { request.assign(bytes, bytes + length); },
        [&](const icekit::KBindingResult& result) {
            ++reports;
            last = result;
        },
        icekit::KBindingSchedule{100, 3, 4, 500});
    if (!client.Start(now) || request.size() < kHeader) abort();
    const Bytes datagram = Datagram(rest, flags & 2, request.data() + 8);
    const sockaddr_storage from = (flags & 16) ? Ipv4("192.0.2.1", 3479) : server;
    const bool answered =
        client.OnPacket(datagram.data(), datagram.size(), reinterpret_cast<const sockaddr*>(&from), now);
    if (reports != (answered ? 1 : 0)) abort();
    if (answered && client.Outstanding()) abort();
    if (answered && last.Outcome == icekit::KBindingOutcome::Success && last.Mapped.ss_family != AF_INET &&
        last.Mapped.ss_family != AF_INET6)
        abort();
    for (uint32_t i = 0; i < steps; ++i) {
        now += 100;
        timers.Poll(now);
    }
    client.Stop();
}

void RunIceSession(uint8_t flags, uint32_t steps, const Bytes& rest) {
    KTimerHeap timers;
    uint64_t now = 0;
    const sockaddr_storage host = Ipv4("127.0.0.1", 10000);
    const sockaddr_storage peer = Ipv4("127.0.0.1", 11000);
    const sockaddr_storage from = (flags & 16) ? Ipv4("127.0.0.2", 11002) : peer;
    Bytes lastCheck;
    KIceSession::Callbacks callbacks;
    callbacks.Send = [&](uint32_t, uint32_t, const uint8_t* bytes, size_t length, const sockaddr_storage& to) {
        if (length < kHeader || size_t((bytes[2] << 8 | bytes[3]) + kHeader) != length) abort();
        if (!KIceSession::SameAddress(to, peer) && !KIceSession::SameAddress(to, from)) abort();
        // A request of this session: the check whose answer a datagram may be.
        if ((bytes[0] & 0x01) == 0 && (bytes[1] & 0x10) == 0) lastCheck.assign(bytes, bytes + length);
    };
    callbacks.Complete = [](int) {};
    KIceSession session(timers, [&] { return now; }, flags & 8, 1, kLocalUfrag, kLocalPassword, callbacks);
    if (session.AddLocalCandidate(1, 1, icekit::KIceCandidateType::Host, 65535, host, host, nullptr) < 0) abort();
    icekit::KIceCandidateInfo remote;
    remote.Component = 1;
    remote.Foundation = "1";
    remote.Priority = KIceSession::Priority(icekit::KIceCandidateType::Host, 65535, 1);
    remote.Address = remote.Base = peer;
    if (session.CreateCheckList(kRemoteUfrag, kRemotePassword, {remote}) != KIceSession::kSuccess) abort();
    session.StartCheck();
    // The first check leaves on the pace timer.
    for (int i = 0; i < 10 && lastCheck.empty(); ++i) {
        now += 10;
        timers.Poll(now);
    }
    if (lastCheck.size() < kHeader) abort();
    Bytes datagram = Datagram(rest, flags & 2, lastCheck.data() + 8);
    if (flags & 4) {
        const bool request = datagram.size() >= 2 && (datagram[0] & 0x01) == 0 && (datagram[1] & 0x10) == 0;
        datagram = Seal(std::move(datagram), request ? kLocalPassword : kRemotePassword);
    }
    session.OnRxPacket(1, 1, datagram.empty() ? nullptr : datagram.data(), datagram.size(), from);
    // The same datagram again: a retransmitted check is answered from the cache.
    session.OnRxPacket(1, 1, datagram.empty() ? nullptr : datagram.data(), datagram.size(), from);
    for (uint32_t i = 0; i < steps; ++i) {
        now += 100;
        timers.Poll(now);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint32_t steps = input.Byte() % 64;
    const Bytes rest = input.Rest();
    if (flags & 1)
        RunIceSession(flags, steps, rest);
    else
        RunBindingClient(flags, steps, rest);
    return 0;
}
