// The frames the audio daemon's ARP exchange reads on its interface while
// it asks for the media server's MAC: the whole exchange (KArpResolver::
// GetMAC) on the process's virtual clock, over a link whose frames, times
// and packet types come from the input.
//
// The input is a series of frames, each [flags][delay][n][n bytes]:
//   flags & 3    the packet type: host, broadcast, multicast, other host
//   flags & 4    the n bytes overlay a reply of the server to this module
//                from offset flags >> 3 (else they are the frame)
//   delay        the frame arrives delay * 25 ms after the one before
//
// Invariants: the exchange ends within its timeout and a second's listening
// of virtual time; it answers 1 only when a frame was the server's reply to
// this module (a 28-byte RFC 826 reply of Ethernet and IPv4 addresses, to
// this module's MAC, from the server's address, for this host), and then
// the server's MAC is the sender MAC of the first such reply; the module's
// own MAC is the interface's; only whole requests are sent.

#include <arpa/inet.h>
#include <linux/if_packet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KLogger.h"
#include "board/voxd/KArpResolver.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kOwnMac = {0x0A, 0x5C, 0x71, 0x00, 0x04, 0xD2};
const Bytes kServerMac = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
const uint32_t kLocal = inet_addr("10.0.0.7");
const uint32_t kServer = inet_addr("10.0.0.1");
constexpr int kTypes[] = {PACKET_HOST, PACKET_BROADCAST, PACKET_MULTICAST, PACKET_OTHERHOST};

void Require(bool ok) {
    if (!ok) std::abort();
}

void Put(Bytes& frame, const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    frame.insert(frame.end(), b, b + n);
}

// The server's RFC 826 reply to this module.
Bytes Reply() {
    Bytes frame = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
    Put(frame, kServerMac.data(), 6);
    Put(frame, &kServer, 4);
    Put(frame, kOwnMac.data(), 6);
    Put(frame, &kLocal, 4);
    return frame;
}

struct KFrame {
    uint64_t at;
    Bytes bytes;
    int type;
};

// Whether the exchange may take the frame as the server's answer.
bool Answers(const KFrame& frame) {
    const Bytes& b = frame.bytes;
    static const uint8_t kHead[] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
    return frame.type != PACKET_OTHERHOST && b.size() >= 28 && std::equal(kHead, kHead + 8, b.begin()) &&
           std::memcmp(b.data() + 14, &kServer, 4) == 0 && std::equal(kOwnMac.begin(), kOwnMac.end(), b.begin() + 18);
}

class KFuzzPort : public voxd::KArpPort {
public:
    KFuzzPort(rozozi::KVirtualClock& clock, std::deque<KFrame> frames) : clock(clock), frames(std::move(frames)) {
        address = kOwnMac;
    }
    bool Send(const uint8_t* frame, size_t length) override {
        Require(length == 28 && frame[7] == 1 && std::equal(kOwnMac.begin(), kOwnMac.end(), frame + 8));
        return true;
    }
    bool Wait(uint32_t ms) override {
        const uint64_t now = clock.NowMs();
        if (!frames.empty() && frames.front().at <= now + ms) {
            if (frames.front().at > now) clock.Advance(frames.front().at - now);
            return true;
        }
        clock.Advance(ms);
        return false;
    }
    long Receive(uint8_t* frame, size_t capacity, int& type) override {
        if (frames.empty() || frames.front().at > clock.NowMs()) return -1;
        const KFrame next = std::move(frames.front());
        frames.pop_front();
        const size_t length = std::min(capacity, next.bytes.size());
        if (length) std::memcpy(frame, next.bytes.data(), length);
        type = next.type;
        return long(length);
    }

private:
    rozozi::KVirtualClock& clock;
    std::deque<KFrame> frames;
};

class KFuzzResolver : public voxd::KArpResolver {
public:
    std::unique_ptr<voxd::KArpPort> Open(const char*, KLogger&, int) override { return std::move(port); }
    std::unique_ptr<KFuzzPort> port;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rozozi::KVirtualClock* clock = [] {
        auto* c = new rozozi::KVirtualClock(100000);
        rozozi::KClock::Install(c);
        return c;
    }();
    static KLogger* logger = new KLogger(klsMedia, 2, "VOXD", "fw_voxd");

    fuzz::FuzzInput input(data, size);
    const uint64_t start = clock->NowMs();
    std::deque<KFrame> frames;
    uint64_t at = start;
    std::optional<Bytes> expected;
    bool anyAnswer = false;
    while (input.Left() > 0) {
        const uint8_t flags = input.Byte();
        at += uint64_t(input.Byte()) * 25;
        Bytes bytes = input.Bytes(input.Byte());
        if (flags & 4) {
            Bytes frame = Reply();
            const size_t offset = std::min<size_t>(flags >> 3, frame.size());
            if (offset + bytes.size() > frame.size()) frame.resize(offset + bytes.size());
            std::copy(bytes.begin(), bytes.end(), frame.begin() + offset);
            bytes = std::move(frame);
        }
        frames.push_back({at, std::move(bytes), kTypes[flags & 3]});
    }
    // The first frame that can count, and whether it comes in time (the
    // exchange reads every frame that arrived before it gives up).
    for (const KFrame& frame : frames)
        if (Answers(frame)) {
            anyAnswer = true;
            if (frame.at - start <= voxd::KArpResolver::TimeoutMs)
                expected = Bytes(frame.bytes.begin() + 8, frame.bytes.begin() + 14);
            break;
        }

    KFuzzResolver resolver;
    resolver.port = std::make_unique<KFuzzPort>(*clock, std::move(frames));
    uint8_t own[6], server[6];
    std::memset(server, 0xEE, sizeof server);
    const int result = resolver.GetMAC(own, server, kLocal, kServer, "eth0", *logger, 2);
    Require(result == 0 || result == 1);
    Require(std::equal(kOwnMac.begin(), kOwnMac.end(), own));
    const uint64_t spent = clock->NowMs() - start;
    Require(spent <= voxd::KArpResolver::TimeoutMs + 2 * voxd::KArpResolver::WaitMs);
    if (expected) {
        Require(result == 1 && std::equal(expected->begin(), expected->end(), server));
    } else if (result == 1) {
        // A first answer in the last wait after the timeout.
        Require(anyAnswer && spent > voxd::KArpResolver::TimeoutMs);
    }
    return 0;
}
