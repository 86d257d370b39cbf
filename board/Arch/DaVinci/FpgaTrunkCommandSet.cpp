#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint32_t kBatch = 2048;
constexpr uint8_t kFramerWrite = 0x69, kFramerRead = 0xE1, kFetch = 0x89, kCollisionCheck = 0xA9;
constexpr uint8_t kPageRegister = 0x00, kWindowRegister = 0x10;
}  // namespace

uint8_t FpgaTrunkCommandSet::FramerAddress(int link) {
    return uint8_t((hardware->SlotAddrOfDev(0, link) << 4) |
                   (hardware->SubDeviceAddrOf(0, link) & 0x0F));
}

void FpgaTrunkCommandSet::AppendPageSelect(FpgaCommandBuffer& batch, int link, int page) {
    batch.Append({kFramerWrite, FramerAddress(link), kPageRegister, uint8_t(page & 0x0F)});
}

uint8_t FpgaTrunkCommandSet::ReadRegister(int link, int reg) {
    uint8_t send[kBatch], reply[kBatch];
    FpgaCommandBuffer batch(send, kBatch);
    batch.reply = reply;
    AppendPageSelect(batch, link, reg >> 4);
    const uint32_t fetch = batch.Length() + 6;
    batch.Append({kFramerRead, FramerAddress(link), uint8_t((reg & 0x0F) | kWindowRegister), 0, 0,
                  kFetch, kFpgaAnswer, kCollisionCheck, 0, kFpgaAnswer});
    const uint32_t trailer = batch.Length() - 1;
    if (batch.Send() != FpgaSuccess)
        return kFpgaAnswer;
    if (trailer >= batch.capacity || batch.Answer(trailer) != 0)
        DeviceLogFormat(error, "colisao! [%u]", batch.Answer(trailer));
    return batch.Answer(fetch);
}

FpgaTrunkCommandSet& FpgaTrunkV2CommandSet::Ref() {
    static FpgaTrunkCommandSet first(&BoardHardware());
    if (SystemInfo::Ref().TrunkVersion != 2)
        return first;
    static FpgaTrunkV2CommandSet me(&BoardHardware());
    return me;
}
