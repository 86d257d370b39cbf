#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"

#include <algorithm>
#include <vector>

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/FpgaModelInstance.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint8_t kControlWrite = 0x28, kControlRead = 0xA8, kUnitWrite = 0x6B, kUnitRead = 0xEB;
constexpr uint8_t kFifoRead = 0xFB, kFifoWrite = 0x7B, kSlotId = 0x98;
constexpr uint8_t kUartFifo = 0x00, kSimFifo = 0x10, kSecondBank = 0x80, kModemEnable = 0xA0;
constexpr uint8_t kUnitSetting = 0x08;
// A FIFO burst's count byte.
constexpr uint32_t kMaxBurst = 255;
constexpr int kDsp = 512;

uint32_t Checked(uint32_t status) {
    if (status != FpgaSuccess)
        FpgaStatus(status);
    return status;
}

// A command with trace, its answers replied in place.
uint32_t Exchange(uint8_t* command, uint32_t length, bool trace) {
    return Checked(FpgaBridge::Transfer(length, command, command, trace));
}

uint32_t Send(std::initializer_list<uint8_t> bytes, bool trace) {
    const std::vector<uint8_t> command(bytes);
    return FpgaSendCommand(uint32_t(command.size()), command.data(), trace);
}

// n bytes of a FIFO in bursts whose count byte holds their length exactly;
// a read exchanges the bytes in place, a write sends them without reply.
uint32_t FifoTransfer(uint8_t command, uint8_t fifo, int unit, uint32_t n, uint8_t* read,
                      const uint8_t* write, bool trace) {
    for (uint32_t done = 0; done < n;) {
        const uint32_t length = std::min(n - done, kMaxBurst);
        uint8_t header[4] = {command, fifo, uint8_t(unit), uint8_t(length)};
        board::KMcaspVectorRecord vectors[2] = {
            {header, read ? header : nullptr, 4},
            {read ? read + done : write + done, read ? read + done : nullptr, length}};
        const uint32_t status = Checked(FpgaBridge::TransferVector(vectors, 2, trace));
        if (status != FpgaSuccess)
            return status;
        done += length;
    }
    return FpgaSuccess;
}

int LinkByte(KGpioTxRx* link, uint8_t byte) {
    return link->Transfer(1, &byte);
}

int LinkBytes(KGpioTxRx* link, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> data(bytes);
    return link->Transfer(uint32_t(data.size()), data.data());
}

int ControlLine(KGpioTxRx* link, int line, bool high, int unit) {
    return LinkByte(link, uint8_t((high ? 0x40 : 0x00) | line << 4 | (unit & 0x0F)));
}

uint8_t ModularRegister(int modem, int line, bool g30) {
    const bool odd = (modem & 1) != 0;
    const int base = g30 ? (odd ? 0 : 8) : (odd ? 8 : 0);
    return uint8_t((base + line) | ((BoardHardware().SubDeviceAddrOf(3, modem) & 6) << 3));
}

uint32_t InitModularSlot(int modem, bool g30, std::initializer_list<int> lines) {
    std::vector<uint8_t> command;
    for (int line : lines)
        command.insert(
            command.end(),
            {kControlWrite, uint8_t(ModularRegister(modem, line, g30) | kSecondBank), 1});
    return FpgaSendCommand(uint32_t(command.size()), command.data(), true);
}

int ModularReadStatus(uint8_t reg) {
    uint8_t command[] = {kControlRead, reg, kFpgaAnswer};
    Exchange(command, sizeof command, true);
    return command[2] ^ 1;
}
}  // namespace

FpgaGsmCommandSet& FpgaGsmCommandSet::Ref() {
    return FpgaModelInstance<FpgaGsmCommandSet>();
}

uint32_t FpgaGsmCommandSet::EnableModem(int modem) {
    return Send({kControlWrite, uint8_t(modem | kModemEnable), 1}, true);
}

uint32_t FpgaGsmCommandSet::DisableModem(int modem) {
    return Send({kControlWrite, uint8_t(modem | kModemEnable), 0}, true);
}

uint8_t FpgaGsmCommandSet::ModemStatus(int modem) {
    if (simState != 0)
        return 1;
    uint8_t command[] = {kControlRead, uint8_t(modem), kFpgaAnswer};
    Exchange(command, sizeof command, true);
    return command[2];
}

uint32_t FpgaGsmCommandSet::SimSelect(int n, int value) {
    simState = uint32_t(value);
    return Send({kControlWrite, uint8_t((n & 0x7F) | kSecondBank), uint8_t(value)}, true);
}

uint32_t FpgaGsmCommandSet::SimPowerOn(int reg) {
    return simState == 1 ? Send({kControlWrite, uint8_t(reg), 1}, true) : FpgaSuccess;
}

uint32_t FpgaGsmCommandSet::SimPowerOff(int reg) {
    return simState == 1 ? Send({kControlWrite, uint8_t(reg), 0}, true) : FpgaSuccess;
}

uint32_t FpgaGsmCommandSet::SimConfigure(int n, int value) {
    return Send({kUnitWrite, 0x18, uint8_t(n), uint8_t(value)}, false);
}

uint32_t FpgaGsmCommandSet::SimReset(int n) {
    return Send({kUnitWrite, 0x12, uint8_t(n), 0, kUnitWrite, 0x13, uint8_t(n), 0}, false);
}

uint8_t FpgaGsmCommandSet::ReadSimRegister(int reg, int n) {
    uint8_t command[] = {kUnitRead, uint8_t(reg), uint8_t(n), kFpgaAnswer};
    Exchange(command, sizeof command, false);
    return command[3];
}

int FpgaGsmCommandSet::SimReadFlag28(int n) {
    return ReadSimRegister(0x1C, n) & 1;
}

int FpgaGsmCommandSet::SimReadFlag27(int n) {
    return ReadSimRegister(0x1B, n) & 1;
}

uint32_t FpgaGsmCommandSet::SimReadStatus(int n, int& out) {
    uint8_t command[] = {kUnitRead, 0x19, uint8_t(n), kFpgaAnswer,
                         kUnitRead, 0x17, uint8_t(n), kFpgaAnswer};
    const uint32_t status = Exchange(command, sizeof command, false);
    out = (command[3] & 1) | (command[7] & 1) << 1;
    return status;
}

uint8_t FpgaGsmCommandSet::SimReadCounters(int n, int& out) {
    uint8_t command[] = {kUnitRead,  0x12,        uint8_t(n), kFpgaAnswer, kUnitRead,  0x18,
                         uint8_t(n), kFpgaAnswer, kUnitRead,  0x16,        uint8_t(n), kFpgaAnswer};
    Exchange(command, sizeof command, false);
    out = (command[7] & 1) | (command[11] & 1) << 1;
    return command[3];
}

uint32_t FpgaGsmCommandSet::SimRead(int n, uint32_t length, uint8_t* buffer) {
    return FifoTransfer(kFifoRead, kSimFifo, n, length, buffer, nullptr, false);
}

uint32_t FpgaGsmCommandSet::SimWrite(int n, uint32_t length, const uint8_t* data) {
    return FifoTransfer(kFifoWrite, kSimFifo, n, length, nullptr, data, false);
}

void FpgaGsmCommandSet::SwitchModemsToDsp(int count) {
    if (SystemInfo::Ref().BaseBoard != 2 || count > hardware->CpuChannelCount()) {
        DeviceLogFormat(HardwareInit::trace, "Was not possible switch %d channels to dsp", count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: gsm channel %d to dsp", i);
        SwitchBoth(0, hardware->TdmChanToTS(3, 0, i), kDsp + hardware->ChannelTypeOffset(3) + i);
    }
}

uint8_t GsmReadUartStatus(int modem) {
    uint8_t command[] = {kUnitRead, 0x02, uint8_t(modem), kFpgaAnswer};
    Exchange(command, sizeof command, false);
    return command[3];
}

uint8_t GsmReadUartRegister3(int modem) {
    uint8_t command[] = {kUnitRead, 0x03, uint8_t(modem), kFpgaAnswer};
    Exchange(command, sizeof command, false);
    return command[3];
}

uint32_t GsmReadData(int modem, uint32_t n, uint8_t* buffer) {
    return FifoTransfer(kFifoRead, kUartFifo, modem, n, buffer, nullptr, true);
}

uint32_t GsmWriteData(int modem, uint32_t n, const uint8_t* data) {
    return FifoTransfer(kFifoWrite, kUartFifo, modem, n, nullptr, data, true);
}

uint32_t FpgaFillRegisters(uint8_t value, int first, int count) {
    std::vector<uint8_t> command;
    for (int unit = first; unit < first + count; ++unit)
        command.insert(command.end(), {kUnitWrite, kUnitSetting, uint8_t(unit), value});
    if (command.empty())
        return FpgaSuccess;
    return FpgaSendCommand(uint32_t(command.size()), command.data(), true);
}

uint32_t ReadSlotId(int slot) {
    uint8_t command[] = {
        uint8_t(kSlotId | slot), 0x04, kFpgaAnswer, kFpgaAnswer, kFpgaAnswer, kFpgaAnswer};
    Exchange(command, sizeof command, true);
    return uint32_t(command[2]) << 24 | uint32_t(command[3]) << 16 | uint32_t(command[4]) << 8 |
           command[5];
}

int GsmCtrlLine0Low(KGpioTxRx* link, int unit) {
    return ControlLine(link, 0, false, unit);
}
int GsmCtrlLine0High(KGpioTxRx* link, int unit) {
    return ControlLine(link, 0, true, unit);
}
int GsmCtrlLine1Low(KGpioTxRx* link, int unit) {
    return ControlLine(link, 1, false, unit);
}
int GsmCtrlLine1High(KGpioTxRx* link, int unit) {
    return ControlLine(link, 1, true, unit);
}
int GsmCtrlLine2Low(KGpioTxRx* link, int unit) {
    return ControlLine(link, 2, false, unit);
}
int GsmCtrlLine2High(KGpioTxRx* link, int unit) {
    return ControlLine(link, 2, true, unit);
}
int GsmCtrlSetup1(KGpioTxRx* link) {
    return LinkBytes(link, {0x79, 0x3A, 0x78});
}
int GsmCtrlSetup2(KGpioTxRx* link) {
    return LinkBytes(link, {0x79, 0x7A, 0x78});
}
int GsmCtrlSetup3(KGpioTxRx* link) {
    return LinkBytes(link, {0x39, 0x7A, 0x78});
}
int GsmCtrlSetup4(KGpioTxRx* link) {
    return LinkBytes(link, {0x79, 0x3A, 0x78});
}
int GsmCtrlSetup5(KGpioTxRx* link) {
    return LinkBytes(link, {0x7B, 0x7C, 0x3D, 0x3E, 0x3F});
}

void KGpioTxRx::Acquire(KGpioTxRx*& handle) {
    handle = &GpioTxRx();
}

void KGpioTxRx::Release(KGpioTxRx*&) {}

uint8_t G30ModularRegister(int modem, int line) {
    return ModularRegister(modem, line, true);
}

uint8_t LeonModularRegister(int modem, int line) {
    return ModularRegister(modem, line, false);
}

uint32_t InitG30ModularSlot(int modem) {
    return InitModularSlot(modem, true, {0, 2, 7});
}

uint32_t InitLeonModularSlot(int modem) {
    return InitModularSlot(modem, false, {0, 1, 2, 3, 4, 5});
}

uint32_t InitTelitModularSlot(int modem) {
    return InitModularSlot(modem, false, {0, 1, 2, 3, 4, 5});
}

uint32_t ModularCtrlSet(uint8_t reg, uint8_t value) {
    return Send({kControlWrite, reg, value}, true);
}

uint32_t ModularCtrlClear(uint8_t reg, uint8_t value) {
    return Send({kControlWrite, uint8_t((reg & 0x7F) | kSecondBank), value}, true);
}

uint32_t G30ModularCtrlSet(uint8_t reg, uint8_t value) {
    return ModularCtrlSet(reg, value);
}
uint32_t G30ModularCtrlClear(uint8_t reg, uint8_t value) {
    return ModularCtrlClear(reg, value);
}
uint32_t LeonModularCtrlSet(uint8_t reg, uint8_t value) {
    return ModularCtrlSet(reg, value);
}
uint32_t LeonModularCtrlClear(uint8_t reg, uint8_t value) {
    return ModularCtrlClear(reg, value);
}

int TelitModularReadStatus(uint8_t reg) {
    return ModularReadStatus(reg);
}

int LeonModularReadStatus(uint8_t reg) {
    return ModularReadStatus(reg);
}
