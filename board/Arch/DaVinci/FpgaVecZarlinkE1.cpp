#include "board/Arch/DaVinci/FpgaVecZarlinkE1.h"

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"

namespace {
constexpr uint8_t kPage = 0x09, kWrite = 0x69, kRead = 0xE1, kFetch = 0x89;

uint8_t Page(int address) {
    return uint8_t((address & 0x7E0) >> 5);
}
}  // namespace

FpgaVecZarlinkE1& FpgaVecZarlinkE1::Ref() {
    static FpgaVecZarlinkE1 me(&BoardHardware());
    return me;
}

uint8_t FpgaVecZarlinkE1::CancellerAddress(int link) {
    return uint8_t((hardware->SlotAddrOfVec(0, link) << 4) | 0x08 |
                   (hardware->SubDeviceAddrOf(0, link) & 0x0F));
}

uint32_t FpgaVecZarlinkE1::MapChannel(int link, int address, uint8_t value) {
    const uint8_t command[] = {
        kPage, Page(address), kWrite, CancellerAddress(link), uint8_t(address & 0x1F),
        value, 0x00,          0x00};
    return FpgaSendCommand(sizeof command, command, true);
}

uint8_t FpgaVecZarlinkE1::ReadChannel(int link, int address) {
    // The idle byte gives the canceller its time before the fetch.
    uint8_t command[] = {kPage,
                         Page(address),
                         kRead,
                         CancellerAddress(link),
                         uint8_t(address & 0x1F),
                         0x00,
                         0x00,
                         0x00,
                         kFetch,
                         kFpgaAnswer};
    if (const uint32_t status = FpgaBridge::Transfer(sizeof command, command, command, true))
        FpgaStatus(status);
    return command[9];
}
