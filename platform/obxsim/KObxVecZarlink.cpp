/*
 * Simulates two kinds of echo-canceller chip, one a plain register map, the other a serial command
 * interface over two memories. In the second, Byte gathers a command and Operation sets the
 * address, the data or the reply that Clock gives out; Execute moves data to or from memory, and
 * Written plays the boot dialogue on top. A memory write therefore needs its address and data sent
 * before the command word. The register chip locks in Read and Write, while the FXO chip has no
 * lock and needs its calls made one at a time.
 */
#include "platform/obxsim/KObxVecZarlink.h"

#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/soc/KSoc.h"

namespace obxsim {

namespace {
constexpr uint8_t kIdentity[4] = {0xFB, 0x54, 0x16, 0x45};
constexpr uint8_t kCommandWord = 0xAA, kAddress = 0xA9, kStatus = 0x89;
constexpr uint16_t kFxoIdentity = 0x5E01;
constexpr uint32_t kControl = 0x400, kIdentityAsk = 0x402, kAcknowledge = 0x403, kGpio = 480;

// Data bytes of a data write or read command; 0 when the byte is neither.
int DataBytes(uint8_t byte, bool read) {
    // The place in the table gives the count: 0xA4 carries 1 data byte, 0xBC carries 4.
    const uint8_t writes[] = {0xA4, 0xAC, 0xB4, 0xBC}, reads[] = {0x83, 0x8B, 0x93, 0x9B};
    for (int n = 0; n < 4; ++n)
        if (byte == (read ? reads[n] : writes[n]))
            return n + 1;
    return 0;
}
}  // namespace

void KObxVecZarlink::WireToExternalBus(soc::KSoc& chip) {
    // The division folds a register's four offsets into one: 32 to 35 all reach register 8.
    chip.aemifRead = [this](size_t offset) { return Read(int(offset / 4)); };
    chip.aemifWrite = [this](size_t offset, uint8_t value) { Write(int(offset / 4), value); };
}

uint8_t KObxVecZarlink::Read(int reg) {
    std::lock_guard<std::mutex> hold(lock);
    if (fault == KVecFault::Absent)
        return 0xFF;
    if (fault == KVecFault::Silent)
        return 0x00;
    if (reg >= 8 && reg <= 11) {
        // A wrong chip differs in the last byte alone, 0x44 instead of 0x45. A write to these
        // registers is stored but does not show in a read.
        const uint8_t value = kIdentity[reg - 8];
        return fault == KVecFault::Wrong && reg == 11 ? uint8_t(value - 1) : value;
    }
    return registers[reg];
}

void KObxVecZarlink::Write(int reg, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    if (fault == KVecFault::None || fault == KVecFault::Wrong)
        registers[reg] = value;
}

uint32_t KObxVecZarlinkFxo::Memory(uint32_t at) {
    // Ignores the fault setting. An address not yet written reads 0 and gains an entry in the map.
    return memory[at];
}

uint32_t KObxVecZarlinkFxo::Program(uint32_t at) {
    return program[at];
}

void KObxVecZarlinkFxo::Byte(uint8_t byte) {
    if (fault == KVecFault::Absent || fault == KVecFault::Silent)
        return;
    command.push_back(byte);
    // The first byte alone fixes the length: 0xAC waits for two more bytes, while a read command
    // is complete at once. After an unknown byte the next one starts a new command.
    const uint8_t first = command[0];
    size_t length = 0;
    if (first == kCommandWord || first == kAddress)
        length = 3;
    else if (int n = DataBytes(first, false))
        length = size_t(n) + 1;
    else if (first == kStatus || DataBytes(first, true))
        length = 1;
    if (length == 0) {
        faults.push_back("FXO canceller command byte " + Hex({first}));
        command.clear();
        return;
    }
    if (command.size() == length)
        Operation();
}

uint8_t KObxVecZarlinkFxo::Clock() {
    if (fault == KVecFault::Absent)
        return 0xFF;
    if (fault == KVecFault::Silent)
        return 0x00;
    if (out.empty()) {
        faults.push_back("FXO canceller clocked with nothing to give");
        return 0xFF;
    }
    const uint8_t byte = out.front();
    out.pop_front();
    return byte;
}

void KObxVecZarlinkFxo::Operation() {
    const std::vector<uint8_t> whole = std::move(command);
    // A moved-from vector has unspecified contents, so it is cleared for the next command to start
    // empty.
    command.clear();
    const uint8_t first = whole[0];
    if (first == kCommandWord) {
        Execute(uint16_t(whole[1] << 8 | whole[2]));
        return;
    }
    if (first == kAddress) {
        address = uint16_t(whole[1] << 8 | whole[2]);
        return;
    }
    // A read clocks one idle byte in before the answer.
    out.clear();
    if (first == kStatus) {
        // A status of 0 keeps the busy bit clear, as operations here finish at once.
        out.insert(out.end(), {0x00, 0x00, 0x00});
        return;
    }
    if (int n = DataBytes(first, true)) {
        out.push_back(0x00);
        // The high byte goes first: data 0x5E01 read with 0x8B gives 00 5E 01.
        for (int k = n - 1; k >= 0; --k)
            out.push_back(uint8_t(data >> (8 * k)));
        return;
    }
    // Starting from 0 keeps a short write from leaving high bytes of the earlier data behind.
    data = 0;
    for (size_t k = 1; k < whole.size(); ++k)
        data = data << 8 | whole[k];
}

void KObxVecZarlinkFxo::Execute(uint16_t word) {
    const bool write = word & 1;
    const uint32_t size = (word >> 1) & 3;
    const bool programMemory = word & 0x100;
    // Bit 3 must be set and the bits outside the fields clear. 0x000B writes 2 bytes to main
    // memory, 0x010D writes 3 to program memory.
    if ((word & ~0x107u) != 8 || size == 0) {
        faults.push_back("FXO canceller command word " + std::to_string(word));
        return;
    }
    const uint32_t mask = size == 1 ? 0xFFFF : size == 2 ? 0xFFFFFF : 0xFFFFFFFF;
    if (!write) {
        // The result stays in data until a data read command fetches it. The address does not
        // advance by itself.
        data = (programMemory ? program[address] : memory[address]) & mask;
        return;
    }
    if (programMemory) {
        program[address] = data & mask;
        // Adds 1 during an image load and 0 otherwise; a repeated write to one address counts
        // again.
        programWords += booting;
        return;
    }
    Written(address, data & mask);
}

void KObxVecZarlinkFxo::Written(uint32_t at, uint32_t value) {
    memory[at] = value;
    if (at == kIdentityAsk && value == 0x7E01) {
        memory[kAcknowledge] = fault == KVecFault::Wrong ? kFxoIdentity - 1 : kFxoIdentity;
        return;
    }
    // Header registers 0x404-0x41B; anything else during a load is a word.
    const bool header = at >= 0x404 && at <= 0x41B;
    if (at != kControl) {
        if (!header && at != kAcknowledge && booting)
            ++dataWords;
        if (!header && at != kAcknowledge && configuring)
            ++configurationWords;
        return;
    }
    switch (value) {
        case 16:
            booting = true;
            programWords = dataWords = 0;
            memory[kAcknowledge] = 1;
            return;
        case 1024:
            booting = false;
            // The header registers must hold the expected counts by now. If 47 program words came
            // where 48 were announced, the image is refused and 0x403 reads 0.
            imageLoaded = programWords == memory[0x406] && dataWords == memory[0x408];
            memory[kAcknowledge] = imageLoaded ? 2 : 0;
            return;
        case 32:
            configuring = true;
            configurationWords = 0;
            memory[kAcknowledge] = 1;
            return;
        case 2048:
            configuring = false;
            configured = configurationWords == memory[0x40D];
            memory[kAcknowledge] = configured ? 2 : 0;
            if (configured)
                memory[kGpio] = 0x3368;
            return;
        case 512:
            // Unless both loads were accepted, 0x400 keeps the 512 stored above, which shows the
            // host that execution has not started.
            if (imageLoaded && configured)
                memory[kControl] = 1;
            return;
    }
}

}  // namespace obxsim
