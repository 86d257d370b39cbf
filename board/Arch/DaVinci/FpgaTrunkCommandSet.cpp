#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"

#include <vector>

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/FpgaModelInstance.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint32_t kBatch = 2048;
constexpr uint8_t kFramerWrite = 0x69, kFramerRead = 0xE1, kFetch = 0x89, kCollisionCheck = 0xA9;
constexpr uint8_t kPageRegister = 0x00, kWindowRegister = 0x10;
constexpr uint8_t kTrunkControl = 0x49, kCpldRead = 0xC1, kClockLink = 0x0D, kClockRegister = 0x0E;
constexpr uint8_t kInterruptsRead = 0x9E, kStatusRead = 0x8E, kHdlcRead = 0xDF, kHdlcWrite = 0x5F;
constexpr uint8_t kFramerControl = 0x04, kBlockControl = 0x0E, kCpld = 0x0C;
constexpr uint8_t kLinkControlSend = 0x02;
constexpr int kDsp = 512;
// What the port driver carries in one vector transfer.
constexpr uint32_t kMaxPieces = 31, kMaxVectorBytes = 2048, kDriverDelay = 2;
constexpr uint32_t kMaxHdlcCount = 255;

uint8_t SetBits(uint8_t value, uint8_t bits, int on) {
    if (on == 0)
        return uint8_t(value & ~bits);
    if (on == 1)
        return uint8_t(value | bits);
    return value;
}

// One command with trace, its answers replied in place.
uint32_t TracedTransfer(uint8_t* command, uint32_t length) {
    const uint32_t status = FpgaBridge::Transfer(length, command, command, true);
    if (status != FpgaSuccess)
        FpgaStatus(status);
    return status;
}

uint32_t TracedCommand(std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> command(bytes);
    return FpgaSendCommand(uint32_t(command.size()), command.data(), true);
}

uint32_t HdlcTransfer(uint8_t command, int link, FpgaHdlcPiece* pieces, uint32_t count,
                      bool replies) {
    uint32_t bytes = 3;
    for (uint32_t i = 0; i < count; ++i)
        bytes += pieces[i].length;
    // The header counts the bytes that follow it in one byte: a longer
    // transfer would move only the count's bytes and leave the FPGA to read
    // the rest as commands. The callers cut their frames to fit it.
    if (count + 1 > kMaxPieces || bytes + kDriverDelay > kMaxVectorBytes ||
        bytes - 3 > kMaxHdlcCount) {
        DeviceLogFormat(FpgaCommandSet::error,
                        "HDLC transfer of link %d refused: %u pieces, %u bytes", link, count,
                        bytes);
        return FpgaTransferDataError;
    }
    uint8_t header[3] = {command, uint8_t(link << 4), uint8_t(bytes - 3)};
    std::vector<board::KMcaspVectorRecord> vectors;
    vectors.push_back({header, header, 3});
    for (uint32_t i = 0; i < count; ++i)
        vectors.push_back({pieces[i].data, replies ? pieces[i].data : nullptr, pieces[i].length});
    const uint32_t status =
        FpgaBridge::TransferVector(vectors.data(), uint32_t(vectors.size()), true);
    if (status != FpgaSuccess)
        FpgaStatus(status);
    return status;
}
}  // namespace

uint8_t FpgaTrunkCommandSet::FramerAddress(int link) {
    return uint8_t((hardware->SlotAddrOfDev(0, link) << 4) |
                   (hardware->SubDeviceAddrOf(0, link) & 0x0F));
}

int FpgaTrunkCommandSet::Block(int link) {
    return hardware->SlotAddrOfDev(0, link);
}

bool FpgaTrunkCommandSet::LinkKnown(int link, const char* operation) {
    if (link >= 0 && link < kFpgaTrunkLinks)
        return true;
    DeviceLogFormat(error, "%s of link %d refused: trunks have links 0 to 5", operation, link);
    return false;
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

uint32_t FpgaTrunkCommandSet::ControlWrite(uint8_t address, uint8_t value, bool trace) {
    const uint8_t command[] = {kTrunkControl, address, value, 0, 0};
    return FpgaSendCommand(sizeof command, command, trace);
}

uint32_t FpgaTrunkCommandSet::SetLineMode(int link, int mode) {
    if (!LinkKnown(link, "line mode"))
        return FpgaUnknownError;
    uint8_t v = framerControl[link] | 0xA0;
    if (mode == 0)
        v &= 0xAF;
    else if (mode == 1)
        v = (v | 0x10) & 0xBF;
    else if (mode == 2)
        v |= 0x50;
    framerControl[link] = v;
    return ControlWrite(FramerAddress(link) | kFramerControl, v, true);
}

uint32_t FpgaTrunkCommandSet::SetClockMode(int link, int which, int on) {
    if (!LinkKnown(link, "clock mode"))
        return FpgaUnknownError;
    uint8_t v = framerControl[link];
    if (which == 0 || which == 1) {
        const uint8_t enable = which == 0 ? 0x08 : 0x02, state = which == 0 ? 0x04 : 0x01;
        v |= enable;
        v = SetBits(v, state, on);
    }
    framerControl[link] = v;
    return ControlWrite(FramerAddress(link) | kFramerControl, v, false);
}

uint32_t FpgaTrunkCommandSet::BlockWrite(int link, uint8_t sendBit) {
    return ControlWrite(uint8_t(Block(link) << 4) | kBlockControl, blockControl[link] | sendBit,
                        true);
}

uint32_t FpgaTrunkCommandSet::SetByPass(int link, int on) {
    if (!LinkKnown(link, "by-pass"))
        return FpgaUnknownError;
    const KBlockBits bits = BlockBits();
    blockControl[link] = SetBits(blockControl[link], bits.byPass, on);
    return BlockWrite(link, bits.byPassSend);
}

int FpgaTrunkCommandSet::GetByPass(int link) {
    if (!LinkKnown(link, "by-pass state"))
        return 0;
    return (blockControl[link] & BlockBits().byPass) ? 1 : 0;
}

uint32_t FpgaTrunkCommandSet::SetImpedance(int link, int type) {
    if (!LinkKnown(link, "impedance"))
        return FpgaUnknownError;
    const KBlockBits bits = BlockBits();
    uint8_t v = uint8_t(blockControl[link] & ~(bits.impedanceHigh | bits.impedanceLow));
    if (type == 1)
        v |= bits.impedanceHigh | bits.impedanceLow;
    else if (type == 2)
        v |= bits.impedanceLow;
    else if (type == 3)
        v |= bits.impedanceHigh;
    blockControl[link] = v;
    return BlockWrite(link, bits.impedanceSend);
}

uint32_t FpgaTrunkCommandSet::SetLinkControlBit(int link, int on) {
    if (!LinkKnown(link, "link control"))
        return FpgaUnknownError;
    blockControl[link] = SetBits(blockControl[link], 0x01, on);
    return BlockWrite(link, kLinkControlSend);
}

uint8_t FpgaTrunkCommandSet::ReadCpld(int link) {
    if (link < 0 || uint32_t(link) >= SystemInfo::Ref().LinkCount)
        return 0;
    uint8_t command[] = {
        kCpldRead, uint8_t((Block(link) << 4) | kCpld), 0, 0, kFetch, kFpgaAnswer, 0, 0};
    TracedTransfer(command, sizeof command);
    DeviceLogFormat(Monitor::Debug, "READ_CPLD: 0x%02X", command[5]);
    return command[5];
}

bool FpgaTrunkCommandSet::HasByPassRelay(int link) {
    const uint8_t cpld = ReadCpld(link);
    return (cpld & 0xE0) != 0 && (cpld & 0x10) != 0;
}

void FpgaTrunkCommandSet::InitializeLinks(bool withControlBit) {
    // Through the virtual operations, so each generation's bits apply.
    const int links = int(SystemInfo::Ref().LinkCount);
    for (int l = 0; l < links; ++l) {
        SetByPass(l, 1);
        if (withControlBit)
            SetLinkControlBit(l, 0);
        SetLineMode(l, 2);
        SetImpedance(l, 1);
        SetClockMode(l, 1, 1);
        SetClockMode(l, 0, 1);
    }
}

void FpgaTrunkCommandSet::InitializeLinks() {
    InitializeLinks(true);
}

void FpgaTrunkCommandSet::ConnectChannel(int link, int channel, int index) {
    const int t = hardware->TdmChanToTS(0, link, channel);
    const int vin = hardware->VecSChanToTS(0, link, index);
    const int vout = hardware->VecRChanToTS(0, link, index);
    // T1 goes to and from the canceller's E1 coding.
    const bool e1 = KEmbeddedBoard::TType == 1;
    Switch(e1 ? 0 : GetCodec(FpgaCodingT1, FpgaCodingE1), t, vin);
    Switch(e1 ? 0 : GetCodec(FpgaCodingE1, FpgaCodingT1), vout, t);
}

void FpgaTrunkCommandSet::ConnectLink(int link) {
    const int channels = hardware->LinkChannelCount(link);
    for (int i = 0; i < channels; ++i)
        ConnectChannel(link, i, i);
}

void FpgaTrunkCommandSet::PresetAllLines(uint8_t value) {
    uint8_t command[5 * kFpgaTrunkLinks];
    for (int l = 0; l < kFpgaTrunkLinks; ++l) {
        const uint8_t write[] = {kTrunkControl, uint8_t(FramerAddress(l) | kFramerControl), value,
                                 0, 0};
        std::copy(write, write + 5, command + 5 * l);
    }
    FpgaSendCommand(sizeof command, command, true);
}

void FpgaTrunkCommandSet::PresetAllLinesHigh() {
    PresetAllLines(0xF0);
}

void FpgaTrunkCommandSet::PresetAllLinesLow() {
    PresetAllLines(0xA0);
}

FpgaTrunkCommandSet& FpgaTrunkV2CommandSet::Ref() {
    if (SystemInfo::Ref().TrunkVersion != 2)
        return FpgaModelInstance<FpgaTrunkCommandSet>();
    return FpgaModelInstance<FpgaTrunkV2CommandSet>();
}

bool FpgaTrunkV2CommandSet::HasByPassRelay(int link) {
    return (ReadCpld(link) & 0x04) != 0;
}

void FpgaTrunkV2CommandSet::InitializeLinks() {
    FpgaTrunkCommandSet::InitializeLinks(false);
}

void FpgaTrunkV2CommandSet::ConnectChannel(int link, int channel, int index) {
    const int t = hardware->TdmChanToTS(0, link, channel);
    const int d = index + kDsp + hardware->ChannelOffset(0, link);
    Switch(2, t, d);
    Switch(3, d, t);
}

void FpgaTrunkV2CommandSet::ConnectAllLinks() {
    const int links = int(GetLinkCount());
    for (int l = 0; l < links; ++l)
        ConnectLink(l);
}

uint32_t FpgaTrunkV2CommandSet::SelectClockLink(int link) {
    if (link < 0 || link >= kFpgaTrunkLinks)
        return FpgaSuccess;
    return TracedCommand({kClockLink, uint8_t(1 << link)});
}

uint32_t FpgaTrunkV2CommandSet::SetClockRegisters(int mode, int first) {
    return TracedCommand({kClockRegister, uint8_t(first), kClockRegister, uint8_t(mode)});
}

uint32_t FpgaTrunkV2CommandSet::ReadFramerInterrupts() {
    uint8_t command[] = {kInterruptsRead, 0x03, kFpgaAnswer, kFpgaAnswer, kFpgaAnswer};
    TracedTransfer(command, sizeof command);
    return (uint32_t(command[2]) << 16) + (uint32_t(command[3]) << 8) + command[4];
}

uint8_t FpgaTrunkV2CommandSet::ReadFramerStatus() {
    uint8_t command[] = {kStatusRead, kFpgaAnswer};
    TracedTransfer(command, sizeof command);
    return command[1];
}

uint16_t FpgaTrunkV2CommandSet::ReadHdlcStatus(int link, int reg) {
    uint8_t command[] = {kHdlcRead, uint8_t((link << 4) | reg), 0x02, kFpgaAnswer, kFpgaAnswer};
    const uint32_t status = FpgaBridge::Transfer(sizeof command, command, command, false);
    if (status != FpgaSuccess)
        FpgaStatus(status);
    return uint16_t(command[3] << 8 | command[4]);
}

uint16_t FpgaTrunkV2CommandSet::ReadHdlcTxStatus(int link) {
    return ReadHdlcStatus(link, 2);
}

uint16_t FpgaTrunkV2CommandSet::ReadHdlcRxStatus(int link) {
    return ReadHdlcStatus(link, 3);
}

uint32_t FpgaTrunkV2CommandSet::InitFramerInterrupts() {
    return TracedCommand({0x1E, 0x03, 0x20, 0x66, 0x66, kClockRegister, 0x03});
}

uint32_t FpgaTrunkV2CommandSet::ResetClockSelection() {
    return TracedCommand({kClockLink, 0x01, kClockRegister, 0x11, kClockRegister, 0x00});
}

uint32_t FpgaHdlcGet(int link, FpgaHdlcPiece* pieces, uint32_t count) {
    return HdlcTransfer(kHdlcWrite, link, pieces, count, false);
}

uint32_t FpgaHdlcPut(int link, FpgaHdlcPiece* pieces, uint32_t count) {
    return HdlcTransfer(kHdlcRead, link, pieces, count, true);
}
