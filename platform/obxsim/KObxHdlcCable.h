#pragma once
// The HDLC controllers' side of the E1 cable: a controller whose link is
// cabled hands every whole frame it has in its transmit FIFO to the far
// link's controller, whose receive queue then holds the same escaped stream
// with the frame's two check bytes after it, as a receiving controller hands
// them up (0xA0 doubled, 0xA0 0x00 after the check bytes). A frame can be
// marked bad: the far controller ends it with 0xA0 and the error code
// instead. A tap writes every frame that crosses to a pcap file of link type
// 203 (LAPD, the Q.921 frame as it is, without its check bytes), so that a
// LAPD/Q.931 dissector reads the D channel.

#include <pcap/pcap.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace obxsim {

class KObxHdlcCable {
public:
    static constexpr int kLinks = 6;
    static constexpr int LinkTypeLapd = 203;

    ~KObxHdlcCable();

    void Cable(int a, int b);
    // The next frame that leaves the link arrives with this error code.
    void MarkNextFrameBad(int link, uint8_t error);
    // Starts writing the frames that cross to a pcap file; false when it
    // cannot be opened.
    bool Tap(const std::string& path);
    void CloseTap();
    // Moves the whole frames of the link's transmit FIFO to its peer's
    // receive queue (nothing when the link is not cabled). Callers hold the
    // trunk's lock.
    void Carry(int link, std::vector<uint8_t>& transmit, std::deque<uint8_t> (&received)[kLinks]);
    uint64_t FramesCarried() const { return carried; }

private:
    void Dump(const std::vector<uint8_t>& frame);

    int peer[kLinks] = {-1, -1, -1, -1, -1, -1};
    int badError[kLinks] = {0, 0, 0, 0, 0, 0};
    pcap_t* dead = nullptr;
    pcap_dumper_t* dumper = nullptr;
    uint64_t carried = 0;
};

}  // namespace obxsim
