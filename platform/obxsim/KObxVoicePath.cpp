/*
 * Carries finished FPGA commands to the simulated serial chips: Complete passes a byte to the
 * addressed chip or clocks one out of it, and Answer returns the clocked byte in a later command.
 * Apart from the cancellers, a chip exists once an accessor has created it; Byte and Clock look
 * the address up kind by kind and record a fault when nothing matches. Complete holds the lock for
 * the whole step, so the private helpers rely on it and do not lock again. The mailbox device
 * joins separate high and low byte writes into words through the same pair of calls.
 */
#include "platform/obxsim/KObxVoicePath.h"

#include "platform/obxsim/KObxControl.h"

namespace obxsim {

namespace {
constexpr uint8_t kFirstCanceller = 12, kLastCanceller = 14;
constexpr uint8_t kBusyRegister = 4, kAddressRegister = 5, kFirstData = 6, kLastData = 9;
// 29 bits: the upper five of register 6 plus eight each from registers 7, 8 and 9.
constexpr uint32_t kRamMask = 0x1FFFFFFF;

bool IsCanceller(uint8_t chip) {
    return chip >= kFirstCanceller && chip <= kLastCanceller;
}
}  // namespace

// Creates the chip on first use and returns the same one afterwards. The reference outlives the
// lock because inserting into a std::map does not move its elements. Calling this with the lock
// already held would deadlock, as a std::mutex is not recursive.
KObxAnalog::KSerialChip& KObxAnalog::Mpi(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return mpi[chip];
}

KObxAnalog::KRegisterChip& KObxAnalog::Registers(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return registerChips[chip];
}

KObxAnalog::KSerialChip& KObxAnalog::Canceller(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return cancellers[chip];
}

// From the first call on, Byte and Clock send this address to the model instead of the kept bytes
// and reply queue of Canceller.
KObxVecZarlinkFxo& KObxAnalog::FxoCanceller(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return fxoCancellers[chip];
}

KObxVp880& KObxAnalog::Vp880(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    // The first argument is the map key, the second the address for the constructor. The chip is
    // built in place because its mutex rules out copying and moving.
    return vp880s.try_emplace(chip, chip).first->second;
}

KObxFxoHi& KObxAnalog::FxoHi(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return fxoHis.try_emplace(chip, chip).first->second;
}

KObxVp890& KObxAnalog::Vp890(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return vp890s.try_emplace(chip, chip).first->second;
}

KObxDaa& KObxAnalog::Daa(uint8_t chip) {
    std::lock_guard<std::mutex> hold(lock);
    return daas.try_emplace(chip, chip).first->second;
}

// Expects a chip from 12 to 14: chip 13 gives register 0x02 + 0x10 * 1 = 0x12.
bool KObxAnalog::Selected(uint8_t chip) {
    return control.Value(uint8_t(0x02 + 0x10 * (chip - kFirstCanceller))) == 0;
}

uint8_t KObxAnalog::FromQueue(KSerialChip& chip, uint8_t address) {
    if (chip.replies.empty()) {
        faults.push_back("analog chip " + std::to_string(address) + " has no byte to give");
        return 0xFF;
    }
    const uint8_t byte = chip.replies.front();
    chip.replies.pop_front();
    return byte;
}

// State 0 waits for a control byte, 1 for the register number, 2 for the value to write and 3 for
// RegisterClock to fetch a read.
void KObxAnalog::RegisterByte(KRegisterChip& chip, uint8_t byte) {
    if (chip.state == 0) {
        if (byte != 0x20 && byte != 0x60 && byte != 0xA0 && byte != 0xE0) {
            faults.push_back("register chip control byte " + Hex({byte}) + " out of turn");
            return;
        }
        // Bit 0x40 gives the direction: clear in 0x20 and 0xA0, set in 0x60 and 0xE0.
        chip.writing = (byte & 0x40) == 0;
        chip.state = 1;
        return;
    }
    if (chip.state == 1) {
        chip.reg = byte;
        chip.state = chip.writing ? 2 : 3;
        return;
    }
    // This is state 3. The byte is dropped and the state kept, so the waiting read can still be
    // clocked.
    if (chip.state != 2) {
        faults.push_back("register chip byte " + Hex({byte}) + " sent while a read waits");
        return;
    }
    chip.state = 0;
    chip.writes.emplace_back(chip.reg, byte);
    if (chip.reg >= kFirstData && chip.reg <= kLastData)
        chip.dataWritten = true;
    // Values for register 5 drive the RAM access below and are not stored in registers.
    if (chip.reg != kAddressRegister) {
        chip.registers[chip.reg] = byte;
        return;
    }
    if (!chip.addressPending) {
        chip.addressHigh = byte;
        chip.addressPending = true;
        // Data counts from here: registers 6 to 9 written before the high address byte do not make
        // the access a RAM write.
        chip.dataWritten = false;
        return;
    }
    chip.addressPending = false;
    // The top three bits of the first byte become address bits 8 to 10: 0x20 then 0x34 gives 0x100
    // | 0x34 = 0x134.
    const uint32_t address = uint32_t(chip.addressHigh & 0xE0) << 3 | byte;
    uint8_t* r = chip.registers;
    if (chip.dataWritten) {
        // The low three bits of register 6 are dropped. With 0x08 in register 6, 0x01 in register
        // 7 and 0 in the others, the word is 0x01 | 0x20 = 0x21.
        chip.ram[address] = (uint32_t(r[6]) >> 3 | uint32_t(r[7]) << 5 | uint32_t(r[8]) << 13 |
                             uint32_t(r[9]) << 21) &
                            kRamMask;
        return;
    }
    // An address not written before reads as 0, since the map creates the entry. The shifts undo
    // the packing: 0x21 gives 0x08 and 0x01 back.
    const uint32_t value = chip.ram[address];
    r[6] = uint8_t(value << 3 & 0xF8);
    r[7] = uint8_t(value >> 5);
    r[8] = uint8_t(value >> 13);
    r[9] = uint8_t(value >> 21);
}

uint8_t KObxAnalog::RegisterClock(KRegisterChip& chip) {
    if (chip.state != 3) {
        faults.push_back("register chip clocked without a read");
        return 0xFF;
    }
    chip.state = 0;
    if (chip.reg == kBusyRegister) {
        // The answer comes from busyStuck, whatever was written to register 4.
        ++chip.busyReads;
        return chip.busyStuck ? 0x01 : 0x00;
    }
    return chip.registers[chip.reg];
}

// If one address was declared as several kinds, the first match takes the byte. Clock searches in
// the same order, so a reply comes from the chip that got the command.
void KObxAnalog::Byte(uint8_t chip, uint8_t byte) {
    if (IsCanceller(chip)) {
        if (!Selected(chip))
            faults.push_back("byte " + Hex({byte}) + " to FXO canceller " + std::to_string(chip) +
                             " without its chip select");
        else if (auto model = fxoCancellers.find(chip); model != fxoCancellers.end())
            model->second.Byte(byte);
        else
            cancellers[chip].written.push_back(byte);
        return;
    }
    // Using find instead of [] keeps a stray byte from creating a chip that was not declared.
    if (auto found = mpi.find(chip); found != mpi.end()) {
        found->second.written.push_back(byte);
        return;
    }
    if (auto found = vp880s.find(chip); found != vp880s.end()) {
        found->second.Byte(byte);
        return;
    }
    if (auto found = registerChips.find(chip); found != registerChips.end()) {
        RegisterByte(found->second, byte);
        return;
    }
    if (auto found = daas.find(chip); found != daas.end()) {
        found->second.Byte(byte);
        return;
    }
    if (auto found = vp890s.find(chip); found != vp890s.end()) {
        found->second.Byte(byte);
        return;
    }
    if (auto found = fxoHis.find(chip); found != fxoHis.end()) {
        found->second.Byte(byte);
        return;
    }
    faults.push_back("no analog chip " + std::to_string(chip));
}

uint8_t KObxAnalog::Clock(uint8_t chip) {
    if (IsCanceller(chip)) {
        if (!Selected(chip)) {
            faults.push_back("FXO canceller " + std::to_string(chip) +
                             " clocked without its chip select");
            return 0xFF;
        }
        if (auto model = fxoCancellers.find(chip); model != fxoCancellers.end())
            return model->second.Clock();
        // Creates the canceller entry if there is none yet; its empty queue then gives a fault and
        // 0xFF.
        return FromQueue(cancellers[chip], chip);
    }
    if (auto found = mpi.find(chip); found != mpi.end())
        return FromQueue(found->second, chip);
    if (auto found = vp880s.find(chip); found != vp880s.end())
        return found->second.Clock();
    if (auto found = registerChips.find(chip); found != registerChips.end())
        return RegisterClock(found->second);
    if (auto found = daas.find(chip); found != daas.end())
        return found->second.Clock();
    if (auto found = vp890s.find(chip); found != vp890s.end())
        return found->second.Clock();
    if (auto found = fxoHis.find(chip); found != fxoHis.end())
        return found->second.Clock();
    faults.push_back("no analog chip " + std::to_string(chip));
    return 0xFF;
}

// A fetched byte stays until the next A4 command, so a repeated 8C returns it again.
uint8_t KObxAnalog::Answer(const std::vector<uint8_t>& command, size_t at) {
    std::lock_guard<std::mutex> hold(lock);
    return command[0] == 0x8C && at == 1 ? fetched : 0xFF;
}

void KObxAnalog::Complete(const std::vector<uint8_t>& command) {
    std::lock_guard<std::mutex> hold(lock);
    if (command[0] == 0x2C)
        Byte(command[1], command[2]);
    else if (command[0] == 0xA4)
        fetched = Clock(command[1]);
}

uint8_t KObxMailbox::Answer(const std::vector<uint8_t>& command, size_t at) {
    std::lock_guard<std::mutex> hold(lock);
    if (command[0] == 0x2A && at == 2 && !(command[1] & 0x80))
        return high[command[1]];
    if (command[0] == 0x8A && at == 1)
        return uint8_t(last);
    if (command[0] == 0x8A && at == 4)
        return 0x00;
    return 0xFF;
}

void KObxMailbox::Complete(const std::vector<uint8_t>& command) {
    std::lock_guard<std::mutex> hold(lock);
    if (command[0] != 0x2A)
        return;
    const uint8_t reg = command[1] & 0x7F;
    if (command[1] & 0x80) {
        high[reg] = command[2];
        return;
    }
    // 2A 83 12 followed by 2A 03 34 makes word 3 0x1234. The high byte stays stored, so a further
    // low write reuses it; with no high write before, it is 0.
    last = uint16_t(high[reg] << 8 | command[2]);
    words[reg] = last;
    written.emplace_back(reg, last);
}

}  // namespace obxsim
