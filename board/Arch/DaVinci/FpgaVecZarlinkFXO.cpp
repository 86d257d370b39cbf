#include "board/Arch/DaVinci/FpgaVecZarlinkFXO.h"

#include <vector>

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/HardwareSet.h"

namespace {
constexpr uint32_t kBatch = 2048;
constexpr uint8_t kControlWrite = 0x28, kChipWrite = 0x2C, kChipRead = 0xA4, kChipFetch = 0x8C;
constexpr uint8_t kIdle[10] = {};
constexpr uint8_t kRegisterWrite = 0xAA, kRegisterRead = 0x89, kAddress = 0xA9;
constexpr uint8_t kWrites[] = {0xA4, 0xA4, 0xAC, 0xB4, 0xBC};
constexpr uint8_t kReads[] = {0x83, 0x83, 0x8B, 0x93, 0x9B};

// Chip select and module select registers of chips 12, 13 and 14.
int SlotOf(int chip) {
    return chip >= 12 && chip <= 14 ? chip - 12 : -1;
}

int Bytes(int n) {
    return n >= 1 && n <= 4 ? n : 1;
}
}  // namespace

FpgaVecZarlinkFXO& FpgaVecZarlinkFXO::Ref() {
    static FpgaVecZarlinkFXO me(&BoardHardware());
    return me;
}

int FpgaVecZarlinkFXO::Chip(int line) {
    return hardware->SlotAddrOfVec(1, line) & 0xFF;
}

void FpgaVecZarlinkFXO::ChipSelect(FpgaCommandBuffer& batch, int chip, bool on) {
    // A chip outside the three slots has no chip select: nothing is written
    // rather than a control register the byte would not name.
    const int slot = SlotOf(chip);
    if (slot >= 0)
        batch.Append({kControlWrite, uint8_t(0x02 + 0x10 * slot), uint8_t(on ? 0 : 1)});
    batch.Append(kIdle, sizeof kIdle);
}

void FpgaVecZarlinkFXO::SpiByte(FpgaCommandBuffer& batch, int chip, uint8_t byte) {
    batch.Append({kChipWrite, uint8_t(chip), byte});
    batch.Append(kIdle, sizeof kIdle);
}

uint32_t FpgaVecZarlinkFXO::SpiRead(FpgaCommandBuffer& batch, int chip, bool first) {
    batch.Append({kChipRead, uint8_t(chip), 0x00});
    batch.Append(kIdle, sizeof kIdle);
    uint32_t answer = 0;
    if (first) {
        batch.Append({kChipFetch});
    } else {
        batch.Append({kChipFetch, kFpgaAnswer});
        answer = batch.Length() - 1;
    }
    batch.Append(kIdle, sizeof kIdle);
    return answer;
}

uint32_t FpgaVecZarlinkFXO::Operation(int line, std::initializer_list<uint8_t> bytes, int reads,
                                      bool idleFirst, uint8_t* answers) {
    const int chip = Chip(line);
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    ChipSelect(batch, chip, true);
    if (idleFirst)
        batch.Append(kIdle, sizeof kIdle);
    for (uint8_t byte : bytes)
        SpiByte(batch, chip, byte);
    std::vector<uint32_t> positions;
    for (int i = 0; i < reads; ++i)
        positions.push_back(SpiRead(batch, chip, i == 0));
    ChipSelect(batch, chip, false);
    const uint32_t status = batch.Send();
    for (int i = 1; i < reads; ++i)
        answers[i - 1] = batch.Answer(positions[size_t(i)]);
    return status;
}

uint32_t FpgaVecZarlinkFXO::SelectModule(int line) {
    const int slot = SlotOf(Chip(line));
    const uint8_t command[] = {kControlWrite, uint8_t(slot >= 0 ? 0x82 + 0x10 * slot : 0x00), 0x01};
    return FpgaSendCommand(sizeof command, command, true);
}

uint32_t FpgaVecZarlinkFXO::WriteRegister(int line, uint16_t word) {
    return Operation(line, {kRegisterWrite, uint8_t(word >> 8), uint8_t(word)}, 0, false, nullptr);
}

uint32_t FpgaVecZarlinkFXO::WriteRegisters(int line, int n, uint32_t value) {
    const int count = Bytes(n);
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                          uint8_t(value)};
    const uint8_t* low = b + 4 - count;
    switch (count) {
        case 1:
            return Operation(line, {kWrites[1], low[0]}, 0, true, nullptr);
        case 2:
            return Operation(line, {kWrites[2], low[0], low[1]}, 0, true, nullptr);
        case 3:
            return Operation(line, {kWrites[3], low[0], low[1], low[2]}, 0, true, nullptr);
    }
    return Operation(line, {kWrites[4], low[0], low[1], low[2], low[3]}, 0, true, nullptr);
}

uint32_t FpgaVecZarlinkFXO::ReadRegisters(int line, int n) {
    const int count = Bytes(n);
    uint8_t answers[4] = {};
    Operation(line, {kReads[count]}, count + 1, false, answers);
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | answers[i];
    return count == 4 ? value : value & ((1u << (8 * count)) - 1);
}

uint16_t FpgaVecZarlinkFXO::ReadRegister(int line) {
    uint8_t answers[2] = {};
    Operation(line, {kRegisterRead}, 3, false, answers);
    return uint16_t(answers[0] << 8 | answers[1]);
}

uint32_t FpgaVecZarlinkFXO::SetAddress(int line, uint16_t address) {
    return Operation(line, {kAddress, uint8_t(address >> 8), uint8_t(address)}, 0, false, nullptr);
}
