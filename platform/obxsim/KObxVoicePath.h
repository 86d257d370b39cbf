#pragma once
// The serial devices behind the simulated FPGA's analog chip commands
// ([2C c b] sends byte b to chip c, [A4 c 00] clocks one byte in from it,
// [8C CC] fetches that byte; the FPGA core checks the ten idle bytes after
// each) and the slot echo canceller's mailbox:
// - VoicePath line chips (MPI): every byte sent is kept, each byte clocked
//   in comes from the chip's reply queue;
// - ProSLIC / DAA register chips: a control byte (0x20 write, 0x60 read;
//   0xA0 and 0xE0 for every line), the register, then the value or one byte
//   clocked in; register 4 bit 0 is the RAM busy bit, register 5 written
//   twice (high address bits, then the low byte) starts a RAM access:
//   a write when registers 6 to 9 were written in between, else a read that
//   loads them;
// - the FXO echo cancellers, chips 12 to 14, which take SPI bytes only while
//   their chip select (module control register 0x02, 0x12 or 0x22) is 0;
// - the TI slot canceller's mailbox: [2A (0x80 | r) hi CC] and [2A r lo CC]
//   write mailbox word r, the low write answering the high byte at its data
//   byte; [8A 00 0A 00 CC] answers the low byte of the last word after 8A.
// A byte for a chip that is not there or not selected, a reply queue run dry
// and a control byte out of turn are recorded in faults.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxDaa.h"
#include "platform/obxsim/KObxFxoHi.h"
#include "platform/obxsim/KObxVecZarlink.h"
#include "platform/obxsim/KObxVp880.h"

namespace obxsim {

class KObxControl;

class KObxAnalog : public KObxFpgaDevice {
public:
    explicit KObxAnalog(KObxControl& control) : control(control) {}
    void Attach(KObxFpgaCore& core) { core.Attach(KObxBus::AnalogChip, this); }
    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override;
    void Complete(const std::vector<uint8_t>& command) override;

    struct KSerialChip {
        std::vector<uint8_t> written;
        std::deque<uint8_t> replies;
    };
    struct KRegisterChip {
        uint8_t registers[256] = {};
        // Every register write, as (register, value), in order.
        std::vector<std::pair<int, uint8_t>> writes;
        std::map<uint32_t, uint32_t> ram;
        bool busyStuck = false;
        int busyReads = 0;
        // Protocol state: the access in progress.
        int state = 0, reg = 0;
        bool writing = false, addressPending = false, dataWritten = false;
        uint8_t addressHigh = 0;
    };
    // The chip at an address, of the kind a test declares.
    KSerialChip& Mpi(uint8_t chip);
    KRegisterChip& Registers(uint8_t chip);
    // The FXO echo canceller chip (12 to 14): bytes kept, or the chip
    // model fitted there.
    KSerialChip& Canceller(uint8_t chip);
    KObxVecZarlinkFxo& FxoCanceller(uint8_t chip);
    // A Vp880 FXS chip at an address.
    KObxVp880& Vp880(uint8_t chip);
    // A high-impedance FXO chip at an address.
    KObxFxoHi& FxoHi(uint8_t chip);
    // A Vp890 FXO chip at an address.
    KObxVp890& Vp890(uint8_t chip);
    // A DAA chip of an FXO module at an address.
    KObxDaa& Daa(uint8_t chip);

    std::vector<std::string> faults;
    std::mutex lock;

private:
    void Byte(uint8_t chip, uint8_t byte);
    uint8_t Clock(uint8_t chip);
    void RegisterByte(KRegisterChip& chip, uint8_t byte);
    uint8_t RegisterClock(KRegisterChip& chip);
    uint8_t FromQueue(KSerialChip& chip, uint8_t address);
    bool Selected(uint8_t chip);

    KObxControl& control;
    std::map<uint8_t, KSerialChip> mpi, cancellers;
    std::map<uint8_t, KObxVecZarlinkFxo> fxoCancellers;
    std::map<uint8_t, KRegisterChip> registerChips;
    std::map<uint8_t, KObxVp880> vp880s;
    std::map<uint8_t, KObxDaa> daas;
    std::map<uint8_t, KObxVp890> vp890s;
    std::map<uint8_t, KObxFxoHi> fxoHis;
    uint8_t fetched = 0xFF;
};

class KObxMailbox : public KObxFpgaDevice {
public:
    void Attach(KObxFpgaCore& core) { core.Attach(KObxBus::Mailbox, this); }
    uint8_t Answer(const std::vector<uint8_t>& command, size_t at) override;
    void Complete(const std::vector<uint8_t>& command) override;

    std::map<uint8_t, uint16_t> words;
    std::vector<std::pair<uint8_t, uint16_t>> written;
    std::mutex lock;

private:
    std::map<uint8_t, uint8_t> high;
    uint16_t last = 0;
};

}  // namespace obxsim
