#include "board/Arch/DaVinci/FpgaVoicePathCommandSet.h"

#include <vector>

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Arch/DaVinci/FpgaModelInstance.h"
#include "board/Core/HardwareInit.h"

namespace {
constexpr uint32_t kBatch = 2048;
constexpr uint8_t kChipWrite = 0x2C, kChipRead = 0xA4, kChipFetch = 0x8C;
constexpr uint8_t kIdle[10] = {};
constexpr uint8_t kChannelEnable = 0x4A, kNoChannelEnable = 0x4B;
constexpr int kAllLines = 255;
constexpr uint8_t kBusyRegister = 4, kAddressRegister = 5;
constexpr int kBusyPauses = 10;
constexpr uint32_t kBusyPauseMs = 100;
constexpr int kDsp = 512;

uint8_t WriteControl(int line) {
    return line == kAllLines ? 0xA0 : 0x20;
}

uint8_t ReadControl(int line) {
    return line == kAllLines ? 0xE0 : 0x60;
}
}  // namespace

uint32_t FpgaVoicePathCommandSet::AppendRead(FpgaCommandBuffer& batch, int chip) {
    batch.Append({kChipRead, uint8_t(chip), 0x00});
    batch.Append(kIdle, sizeof kIdle);
    batch.Append({kChipFetch, kFpgaAnswer});
    return batch.Length() - 1;
}

void FpgaVoicePathCommandSet::AppendWrite(FpgaCommandBuffer& batch, int chip, uint8_t byte) {
    batch.Append({kChipWrite, uint8_t(chip), byte});
    batch.Append(kIdle, sizeof kIdle);
}

uint32_t FpgaVoicePathCommandSet::MpiCommand(int line, uint8_t ec, uint8_t command, uint32_t length,
                                             uint8_t* data) {
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    if (command != kNoChannelEnable) {
        AppendWriteByte(batch, line, kChannelEnable);
        AppendWriteByte(batch, line, ec);
    }
    AppendWriteByte(batch, line, command);
    const bool read = (command & 1) != 0;
    std::vector<uint32_t> answers;
    for (uint32_t i = 0; i < length; ++i) {
        if (read)
            answers.push_back(AppendReadByte(batch, line));
        else
            AppendWriteByte(batch, line, data[i]);
    }
    const uint32_t status = batch.Send();
    for (uint32_t i = 0; i < answers.size(); ++i)
        data[i] = batch.Answer(answers[i]);
    return status;
}

uint32_t FpgaVoicePathCommandSet::SendByte(int line, uint8_t byte) {
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    AppendWriteByte(batch, line, byte);
    return batch.Send();
}

uint8_t FpgaVoicePathCommandSet::ReceiveByte(int line) {
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    const uint32_t answer = AppendReadByte(batch, line);
    batch.Send();
    return batch.Answer(answer);
}

void FpgaVoicePathCommandSet::WriteRegister(int line, uint8_t reg, uint8_t value) {
    SendByte(line, WriteControl(line));
    SendByte(line, reg);
    SendByte(line, value);
}

uint8_t FpgaVoicePathCommandSet::ReadRegister(int line, uint8_t reg) {
    SendByte(line, ReadControl(line));
    SendByte(line, reg);
    return ReceiveByte(line);
}

void FpgaVoicePathCommandSet::WaitWhileBusy(int line, int& pauses) {
    // A busy bit that never clears costs its pauses, then the access goes on
    // whatever the bit says.
    if (pauses >= kBusyPauses)
        return;
    while (ReadRegister(line, kBusyRegister) & 1) {
        board::KModuleSystem::Current().Sleep(kBusyPauseMs);
        if (++pauses >= kBusyPauses)
            return;
    }
}

void FpgaVoicePathCommandSet::WriteRam(int line, uint32_t address, uint32_t value) {
    int pauses = 0;
    WaitWhileBusy(line, pauses);
    WriteRegister(line, kAddressRegister, uint8_t((address >> 3) & 0xE0));
    WriteRegister(line, 6, uint8_t((value << 3) & 0xF8));
    WriteRegister(line, 7, uint8_t(value >> 5));
    WriteRegister(line, 8, uint8_t(value >> 13));
    WriteRegister(line, 9, uint8_t(value >> 21));
    WriteRegister(line, kAddressRegister, uint8_t(address));
}

uint32_t FpgaVoicePathCommandSet::ReadRam(int line, uint32_t address) {
    int pauses = 0;
    WaitWhileBusy(line, pauses);
    WriteRegister(line, kAddressRegister, uint8_t((address >> 3) & 0xE0));
    WriteRegister(line, kAddressRegister, uint8_t(address));
    WaitWhileBusy(line, pauses);
    const uint32_t r6 = ReadRegister(line, 6), r7 = ReadRegister(line, 7);
    const uint32_t r8 = ReadRegister(line, 8), r9 = ReadRegister(line, 9);
    return ((r6 >> 3) | (r7 << 5) | (r8 << 13) | (r9 << 21)) & 0x1FFFFFFF;
}

FpgaFxsCommandSet& FpgaFxsCommandSet::Ref() {
    return FpgaModelInstance<FpgaFxsCommandSet>();
}

void FpgaFxsCommandSet::SwitchVecToDsp() {
    const int lines = hardware->TdmCount(2);
    for (int i = 0; i < lines; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: VEC channel %d to dsp", i);
        const int dsp = kDsp + hardware->ChannelTypeOffset(2) + i;
        Switch(2, hardware->VecSChanToTS(2, 0, i), dsp);
        Switch(3, dsp, hardware->VecRChanToTS(2, 0, i));
    }
}

void FpgaFxsCommandSet::SwitchLinesToVec() {
    const int lines = hardware->TdmCount(2);
    for (int i = 0; i < lines; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: fxs channel %d to VEC", i);
        const int line = hardware->TdmChanToTS(2, 0, i);
        Switch(3, line, hardware->VecSChanToTS(2, 0, i));
        Switch(2, hardware->VecRChanToTS(2, 0, i), line);
    }
}

void FpgaFxsCommandSet::SwitchLinesToDsp() {
    const int lines = hardware->TdmCount(2);
    for (int i = 0; i < lines; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: fxs channel %d to dsp", i);
        SwitchBoth(0, hardware->TdmChanToTS(2, 0, i), kDsp + hardware->ChannelTypeOffset(2) + i);
    }
}

FpgaFxoCommandSet& FpgaFxoCommandSet::Ref() {
    return FpgaModelInstance<FpgaFxoCommandSet>();
}

FpgaFxoHiCommandSet& FpgaFxoHiCommandSet::Ref() {
    return FpgaModelInstance<FpgaFxoHiCommandSet>();
}

uint32_t FpgaFxoHiCommandSet::InitModules() {
    const uint8_t command[] = {0x28, 0x80, 0x01, 0x28, 0x81, 0x01, 0x28, 0x82,
                               0x01, 0x28, 0x83, 0x01, 0x28, 0x00, 0x00, 0x28,
                               0x01, 0x00, 0x28, 0x02, 0x00, 0x28, 0x03, 0x00};
    return FpgaSendCommand(sizeof command, command, false);
}

void FpgaFxoHiCommandSet::SwitchLinesToDsp() {
    const int lines = hardware->TdmCount(1);
    for (int i = 0; i < lines; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: fxo channel %d to dsp", i);
        const int line = hardware->TdmChanToTS(1, 0, i);
        const int dsp = kDsp + hardware->ChannelTypeOffset(1) + i;
        Switch(2, line, dsp);
        Switch(3, dsp, line);
    }
}
