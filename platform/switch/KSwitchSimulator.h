#pragma once
// The chassis switch as the switch tools see it: answers remote-management
// (RMU) requests from 02:00:00:FF:FF:55 with the switch's identity, its
// register command lists (port registers, the VLAN table's operations, the
// EEPROM command), and its per-port counter dumps. It models what the tools
// use and records every frame; anything else it refuses to answer, loudly.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "swmgr/marvell.h"

namespace platform::sw {

using Frame = std::vector<uint8_t>;

class KSwitchSimulator {
public:
    static constexpr uint8_t kMac[6] = {0x02, 0x00, 0x00, 0xFF, 0xFF, 0x55};

    struct VtuEntry {
        uint16_t data02 = 0;  // bit 12 and bits 4-0
        uint16_t ports0to3 = 0;
        uint16_t ports4to6 = 0;
        uint16_t data09 = 0;
    };

    KSwitchSimulator();

    // The answer to one frame as it came off the wire, or none (not a
    // request for us, or the simulator was told to keep quiet).
    std::optional<Frame> Handle(const uint8_t* frame, size_t length);

    // An in-process transport for marvell_open (see marvell_set_transport).
    const marvell_transport_t* Transport();

    // State a test sets or reads.
    uint16_t identity = 0x1712;
    bool silent = false;
    // Frames answered for another request before the real answer (a test
    // of the receive side's matching).
    int strayAnswersFirst = 0;
    uint16_t& Register(uint32_t device, uint32_t reg) { return registers[device][reg & 0x1F]; }
    std::map<uint16_t, VtuEntry> vtu;
    std::array<uint16_t, 256> eeprom{};
    bool eepromWritable = true;
    std::array<std::array<uint32_t, 37>, 11> mibs{};

    // Every frame in either direction, in order.
    struct Recorded {
        bool fromHost;
        Frame frame;
    };
    std::vector<Recorded> frames;
    // Anything the simulator does not model, for tests to assert absent.
    std::vector<std::string> protocolErrors;

private:
    Frame Answer(const uint8_t* request, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> RegisterList(const uint8_t* payload, size_t length);
    std::vector<uint8_t> MibDump(const uint8_t* payload, size_t length);
    void Write(uint32_t device, uint32_t reg, uint16_t value);
    uint16_t Read(uint32_t device, uint32_t reg);
    void VtuOperation(uint16_t value);

    std::map<uint32_t, std::array<uint16_t, 32>> registers;
    marvell_transport_t transport{};
    std::deque<Frame> answers;
    Frame taken;
};

}  // namespace platform::sw
