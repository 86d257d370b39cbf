#include "platform/obxsim/KObxHdlcCable.h"

#include <sys/time.h>

#include "platform/KHdlcFcs.h"

namespace obxsim {

namespace {

constexpr uint8_t kEscape = 0xA0;

}  // namespace

KObxHdlcCable::~KObxHdlcCable() {
    CloseTap();
}

void KObxHdlcCable::Cable(int a, int b) {
    if (a < 0 || b < 0 || a >= kLinks || b >= kLinks)
        return;
    peer[a] = b;
    peer[b] = a;
}

void KObxHdlcCable::MarkNextFrameBad(int link, uint8_t error) {
    if (link >= 0 && link < kLinks)
        badError[link] = error == 0 ? 1 : error;
}

bool KObxHdlcCable::Tap(const std::string& path) {
    CloseTap();
    dead = pcap_open_dead(LinkTypeLapd, 65535);
    if (!dead)
        return false;
    dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) {
        pcap_close(dead);
        dead = nullptr;
        return false;
    }
    return true;
}

void KObxHdlcCable::CloseTap() {
    if (dumper)
        pcap_dump_close(dumper);
    if (dead)
        pcap_close(dead);
    dumper = nullptr;
    dead = nullptr;
}

void KObxHdlcCable::Dump(const std::vector<uint8_t>& frame) {
    if (!dumper)
        return;
    pcap_pkthdr header{};
    gettimeofday(&header.ts, nullptr);
    header.caplen = header.len = uint32_t(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    pcap_dump_flush(dumper);
}

void KObxHdlcCable::Carry(int link, std::vector<uint8_t>& transmit,
                          std::deque<uint8_t> (&received)[kLinks]) {
    if (link < 0 || link >= kLinks || peer[link] < 0)
        return;
    std::deque<uint8_t>& far = received[peer[link]];
    size_t start = 0;
    std::vector<uint8_t> frame;
    bool escape = false;
    for (size_t i = 0; i < transmit.size(); ++i) {
        const uint8_t b = transmit[i];
        if (!escape) {
            if (b == kEscape)
                escape = true;
            else
                frame.push_back(b);
            continue;
        }
        escape = false;
        if (b == kEscape) {
            frame.push_back(kEscape);
            continue;
        }
        // The end of a frame: it crosses whole, marked bad when asked; the
        // receiving controller hands its check bytes up after it.
        far.insert(far.end(), transmit.begin() + long(start), transmit.begin() + long(i - 1));
        const uint16_t fcs = platform::HdlcFcs16(frame.data(), frame.size());
        for (const uint8_t check : {uint8_t(fcs & 0xFF), uint8_t(fcs >> 8)}) {
            far.push_back(check);
            if (check == kEscape)
                far.push_back(kEscape);
        }
        far.push_back(kEscape);
        const uint8_t end = badError[link] != 0 ? uint8_t(badError[link]) : b;
        badError[link] = 0;
        far.push_back(end);
        if (end == 0)
            Dump(frame);
        ++carried;
        frame.clear();
        start = i + 1;
    }
    transmit.erase(transmit.begin(), transmit.begin() + long(start));
}

}  // namespace obxsim
