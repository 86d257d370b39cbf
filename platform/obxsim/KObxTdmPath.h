#pragma once
// The board's TDM sample path: the samples of the serial audio port's
// slots, through the FPGA's switch memory, the DSP, the framers' timeslots
// and the line cable, and back. Every 125 us frame:
// - the port's transmit slots enter the switch at the CPU timeslots: each
//   slot's word is shifted out most significant byte first and the EDMA
//   keeps it little-endian, so byte b of slot s (w bytes wide) is timeslot
//   768 + s * w + (w - 1 - b) (the XOR mask of the CPU channels);
// - the DSP passes each channel's voice on: what the switch gives the DSP
//   side of CPU channel n (632 + n) leaves on DSP channel n (512 + n) in the
//   next frame, and the other way round;
// - a framer sends in timeslots 1 to 31 of its link what the switch gives
//   the link's timeslots (its first switch timeslot + k); with its cable
//   plugged the far framer receives them in the next frame at the same
//   timeslots of its link (timeslot 0 is the framers' own alignment word);
//   with the cable out it receives silence;
// - a timeslot of the echo cancellers (1024 and above) that the switch
//   both feeds and reads from gives back in the next frame what it was
//   given: with no echo on the line there is nothing to take away;
// - each destination of the switch memory that was written takes the
//   sample of its source through its codec: 2 and 3 (to and from the DSP
//   side, which carries A-law here) and 0 leave it, 6 and 5 turn A-law into
//   mu-law, 7 and 4 mu-law into A-law;
// - the port's receive slots take the CPU timeslots' destinations.
// Whatever no source drives carries A-law silence. The switch memory and
// the cable are looked at once every 32 frames (4 ms), as a block of audio
// is long.

#include <cstdint>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"

namespace soc {
class KMcasp;
}

namespace obxsim {

class KObxTrunk;

class KObxTdmPath {
public:
    static constexpr uint16_t kDspLine = 512, kDspCpu = 632, kCpu = 768, kCancellers = 1024;
    static constexpr unsigned kDspChannels = 120, kLinkTimeslots = 32;
    static constexpr uint8_t kSilence = 0xD5;
    static constexpr unsigned kLookFrames = 32;

    KObxTdmPath(KObxFpgaCore& core, KObxTrunk& trunk);

    // The framer at an address sends and receives the 32 timeslots of its
    // link from the switch timeslot tdmBase on.
    void AddLink(uint8_t framer, uint16_t tdmBase);
    // Becomes the far end of the audio port.
    void Wire(soc::KMcasp& mcasp);
    // One frame: the port's transmit slots of the frame before in, its
    // receive slots of this frame out (as the port's frame hook).
    void Frame(uint64_t frame, unsigned width, const std::vector<uint8_t>& sent,
               std::vector<uint8_t>& received);

private:
    struct KLink {
        uint8_t framer;
        uint16_t base;
        int peerBase;  // the far link's first timeslot, -1: nothing arrives
    };
    void Look();
    static uint16_t CpuTimeslot(size_t byte, unsigned width);

    KObxFpgaCore& core;
    KObxTrunk& trunk;
    std::vector<KLink> links;
    std::vector<std::pair<uint16_t, KObxFpgaCore::KSwitchEntry>> routes;
    std::vector<uint16_t> cancellers;
    std::vector<uint8_t> source, destination;
    bool looked = false;
};

}  // namespace obxsim
