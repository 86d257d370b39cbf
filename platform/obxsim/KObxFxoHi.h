#pragma once
// A high-impedance FXO chip (four monitored lines) on the simulated FPGA's
// analog chip bus, as the FXO-HI adapter drives it with MPI commands: the
// channel enable 0x4A before each command, the device start (0x06 with 16
// bytes, 0x46, 0x6C, 0xC8, 0x44), the channel start (0x02, 0x81 read of 2,
// 0x50, 0x54, 0x52, 0x70, 0x60, 0x40, 0x42, 0x0E with 4), the revision code
// 0x73, the signal register 0x55 (bit 5 clock fault, bit 6 channel ready)
// and the line status 0x53 of one channel, taken from its KObxFxoLine: bit 0
// not ringing, bit 1 not in use, bit 3 normal polarity, bit 4 feed. The
// control bit (0x04) of a channel's 0x52 writes is kept. Anything else is
// recorded in faults.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFxoLine.h"
#include "platform/obxsim/KObxMpiFrame.h"

namespace obxsim {

class KObxFxoHi {
public:
    static constexpr int Channels = 4;
    explicit KObxFxoHi(uint8_t address = 0) : address(address) {}

    void Byte(uint8_t byte);
    uint8_t Clock();

    KObxFxoLine lines[Channels];

    void SetRevision(uint8_t code);
    void SetClockFault(bool fault);
    // The last value written to 0x52 of a channel, and how many writes.
    uint8_t Control(int channel);
    int ControlWrites(int channel);
    std::vector<std::string> Faults();

private:
    void Command(uint8_t command);
    void Apply();
    uint8_t Status(int channel);
    int OneChannel();

    const uint8_t address;
    std::mutex lock;
    uint8_t revision = 30;
    bool clockFault = false;
    uint8_t control[Channels] = {};
    int controlWrites[Channels] = {};
    std::vector<std::string> faults;
    uint8_t enabled = 0xFF;
    KObxMpiFrame frame;
};

}  // namespace obxsim
