#pragma once
// The trunk modules behind the simulated FPGA, on its buses:
// - framers on the framer bus, each at its address (block << 4) | framer:
//   [69 f 00 p] selects the page, [69 f (0x10 | o) v] writes offset o of it,
//   [E1 f r 00 00] starts a read that [89 CC] fetches; register 0x3F (page
//   3, offset 15) is the framer's identification, which writes leave;
// - the E1 echo cancellers on the framer bus, at addresses with bit 3 set:
//   [09 p] selects the page, [69 a o v] and [E1 a o 00 00] write and read
//   register (p << 5) | o (KObxVecZarlink: identity FB 54 16 45);
// - the trunk control registers [49 a v 00 00]: framer control (f | 0x04)
//   and block control ((block << 4) | 0x0E), the last value kept;
// - each block's CPLD [C1 a 00 00 89 CC 00 00] (relay presence bits);
// - the second generation's clock selection [0D v], framer control bytes
//   [0E v], framer interrupt register 3 [1E 03 b1 b2 b3] / [9E 03 CC CC CC]
//   and the framer status byte [8E CC], whose low nibble counts the reads
//   (the PLL's lock counter);
// - one HDLC controller per link: [5F (l << 4) n] and n bytes enter its
//   1024-byte transmit FIFO, [DF (l << 4) n] takes n bytes of its receive
//   queue, [DF (l << 4) | r 02 CC CC] reads register 2 (fill level of the
//   transmit FIFO) or 3 (bytes received).
// Framers on a line: a cable joins two framers' line sides. While it is
// plugged, the transmit CAS registers 0x50-0x6F of one framer are read in the
// receive CAS registers 0x90-0xAF of the other; while it is unplugged (or the framer has no cable) the line has no signal: loss
// of signal in the latched status 0x42 bit 4 and the status 0x31 bit 4, and
// with it frame and multiframe loss in 0x30 bits 7 and 6. Frame loss,
// multiframe loss, AIS and remote alarm can be injected per framer. Every
// register write a framer takes is recorded in order.
// What the stand-in cannot take (an overflowing FIFO, a read of an empty
// receive queue, an unknown register) is recorded in faults.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxHdlcCable.h"
#include "platform/obxsim/KObxVecZarlink.h"

namespace obxsim {

class KObxTrunk : public KObxFpgaDevice {
public:
    static constexpr size_t kTransmitFifo = 1024;
    static constexpr int kLinks = 6;

    // Attaches to the trunk buses of the core.
    void Attach(KObxFpgaCore& core);

    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override;
    void Complete(const std::vector<uint8_t>& command) override;

    struct KFramer {
        uint8_t page = 0;
        uint8_t registers[256] = {};
        uint8_t identification = 0;
        // (register, value) of every write, in order.
        std::vector<std::pair<uint8_t, uint8_t>> writes;
    };

    // A framer's line side.
    struct KLine {
        int peer = -1;  // framer address at the cable's other end
        bool plugged = false;
        bool frameLoss = false;
        bool multiframeLoss = false;
        bool ais = false;
        bool remoteAlarm = false;
    };
    static constexpr uint8_t kWorkingFramer = 0x78;

    // Cables the two framers (plugged) and gives both the identification of
    // a working chip.
    void Cable(uint8_t a, uint8_t b);
    // Plugs or unplugs the cable at the framer: both ends see it.
    void Plug(uint8_t address, bool plugged);
    // The framer at the other end of the framer's plugged cable; -1 when
    // its line has no cable or the cable is out.
    int LinePeer(uint8_t address);
    // Changes the framer's line faults under the stand-in's lock.
    template <typename Change>
    void Inject(uint8_t address, Change change) {
        std::lock_guard<std::mutex> hold(lock);
        change(lines[address]);
    }
    // Sets a register as the chip would (a counter, an identification).
    void SetRegister(uint8_t address, uint8_t reg, uint8_t value);
    // The writes of a framer since the last call.
    std::vector<std::pair<uint8_t, uint8_t>> TakeWrites(uint8_t address);

    // The framer at an address, created on first use.
    KFramer& Framer(uint8_t address);
    std::map<uint8_t, uint8_t> control;  // trunk control register -> value
    std::vector<std::pair<uint8_t, uint8_t>> controlWrites;
    std::map<uint8_t, uint8_t> cpld;  // CPLD register address -> value
    std::vector<uint8_t> clockSelections;
    std::vector<uint8_t> framerControlBytes;
    uint32_t interrupts = 0;
    uint8_t pllStatus = 0;
    // What waits in each transmit FIFO; a test takes it to send it on.
    std::vector<uint8_t> transmitFifo[kLinks];
    std::deque<uint8_t> received[kLinks];
    // The HDLC controllers' cable: whole frames written to a cabled link's
    // transmit FIFO leave it for the far link's receive queue.
    KObxHdlcCable hdlcCable;
    // Each E1 canceller chip, at its address on the framer bus.
    std::map<uint8_t, KObxVecZarlink> cancellers;
    std::vector<std::string> faults;
    std::mutex lock;

private:
    int CancellerRegister(uint8_t offset) const;
    uint8_t FramerAnswer(const std::vector<uint8_t>& command, size_t at);
    uint8_t HdlcAnswer(const std::vector<uint8_t>& command, size_t at);
    // The paged register of a framer: its index in the framer's space.
    int Index(uint8_t address, uint8_t reg);
    uint8_t Read(uint8_t address, uint8_t reg);
    void Write(uint8_t address, uint8_t reg, uint8_t value);

    // The value a framer on a line shows in a status or receive register.
    uint8_t LineRead(uint8_t address, int index, uint8_t stored);

    std::map<uint8_t, KFramer> framers;
    std::map<uint8_t, KLine> lines;
    uint8_t fetched = 0xFF;
    uint8_t pllCount = 0;
    uint8_t cancellerPage = 0;
};

}  // namespace obxsim
