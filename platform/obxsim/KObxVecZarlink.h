#pragma once
// The Zarlink echo-canceller chips of the simulated board:
// - KObxVecZarlink, the register chip of an E1 trunk (on the framer bus)
//   and of the base board's FXS lines (in the external bus's window behind
//   /dev/kaemecu): 2048 byte registers, the identity FB 54 16 45 in the
//   read-only registers 8 to 11;
// - KObxVecZarlinkFxo, an FXO module's chip with downloaded firmware,
//   behind its chip select: a host interface of a status word (bit 3
//   busy), an address register, a data register and a command word
//   ([AA hi lo] the command word, [A9 hi lo] the address, [A4|AC|B4|BC] and
//   1 to 4 bytes the data, [89] the status, [83|8B|93|9B] 1 to 4 data bytes
//   read; a read's first byte clocked in is idle). A command word moves the
//   data: bit 0 write, bits 1-2 the size (2, 3 or 4 bytes), bit 8 program
//   memory. The chip keeps the boot dialogue: identity 0x5E01 in 0x403
//   after 0x7E01 to 0x402; 16 and 32 to 0x400 acknowledged with 1 in 0x403;
//   1024 and 2048 with 2 when the image and the configuration were loaded
//   whole (the program and data words the image header's values 11 and 13
//   count, the configuration words its value 2 counts); then register 480
//   reads 0x3368; 512 starts execution (0x400 reads 1) once both are in.
// Either can be absent (its bus floats: every read 0xFF), silent (reads 0,
// writes lost) or wrong (an identity one off).

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soc {
class KSoc;
}

namespace obxsim {

enum class KVecFault { None, Absent, Silent, Wrong };

class KObxVecZarlink {
public:
    uint8_t Read(int reg);
    void Write(int reg, uint8_t value);
    // The register as stored (a test's look or change, whatever the fault).
    uint8_t& operator[](int reg) { return registers[reg]; }
    KVecFault fault = KVecFault::None;
    // Puts the chip on the external bus's chip select: register i at
    // window offset 4 i.
    void WireToExternalBus(soc::KSoc& chip);

private:
    std::mutex lock;
    std::map<int, uint8_t> registers;
};

class KObxVecZarlinkFxo {
public:
    void Byte(uint8_t byte);
    uint8_t Clock();
    // Main (selector 0 and 1) and program memory.
    uint32_t Memory(uint32_t address);
    uint32_t Program(uint32_t address);
    KVecFault fault = KVecFault::None;
    std::vector<std::string> faults;

private:
    void Operation();
    void Execute(uint16_t word);
    void Written(uint32_t address, uint32_t value);

    std::vector<uint8_t> command;
    std::deque<uint8_t> out;
    uint16_t address = 0;
    uint32_t data = 0;
    std::map<uint32_t, uint32_t> memory, program;
    bool booting = false, configuring = false, imageLoaded = false, configured = false;
    uint32_t programWords = 0, dataWords = 0, configurationWords = 0;
};

}  // namespace obxsim
