#include "board/Arch/DaVinci/FpgaVecTexasSlot.h"

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/HardwareSet.h"

namespace {
constexpr uint32_t kBatch = 2048;
constexpr uint8_t kMailbox = 0x2A, kHigh = 0x80;
constexpr uint8_t kIdle[17] = {};
constexpr uint32_t kLowDataByte = 21, kCheckAnswer = 41;

void AppendWord(FpgaCommandBuffer& batch, uint8_t reg, uint16_t word, bool check) {
    batch.Append({kMailbox, uint8_t((reg & 0x7F) | kHigh), uint8_t(word >> 8)});
    if (check)
        batch.Append({kFpgaAnswer});
    batch.Append(kIdle, 15);
    batch.Append({kMailbox, reg, uint8_t(word)});
    if (check)
        batch.Append({kFpgaAnswer});
}
}  // namespace

FpgaVecTexasSlot& FpgaVecTexasSlot::Ref() {
    static FpgaVecTexasSlot me(&BoardHardware());
    return me;
}

uint16_t FpgaVecTexasSlot::PutWord(uint8_t reg, uint16_t word) {
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    AppendWord(batch, reg, word, true);
    batch.Append(kIdle, 17);
    batch.Append({0x8A, 0x00, 0x0A, 0x00, kFpgaAnswer});
    batch.Send();
    return uint16_t(batch.Answer(kLowDataByte) << 8 | batch.Answer(kCheckAnswer));
}

uint32_t FpgaVecTexasSlot::PutWordNoCheck(uint8_t reg, uint16_t word) {
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    AppendWord(batch, reg, word, false);
    return batch.Send();
}
