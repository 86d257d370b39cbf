/*
 * Encodes FPGA register accesses and audio routes as six-byte commands and uses them to connect
 * line, trunk, modem, CPU and DSP timeslots. Write, Read and Switch each send one command through
 * Transfer; the other routing methods come down to Switch calls, with slots taken from hardware or
 * from the fixed bases below. A route is one-way, so both directions need a Switch, and where
 * codings differ the way back uses the opposite codec. The routing loops do not look at the status
 * of single switches.
 */
#include "board/Arch/DaVinci/FpgaCommandSet.h"

#include "ROzozi/KHex.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/FpgaModelInstance.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint32_t kBatch = 2048;
constexpr uint8_t kWordWrite = 0x7D, kWordRead = 0xFD, kSetting = 0x4D;
constexpr uint8_t kRegisterSpace = 0x80, kWordLength = 0x02;
constexpr int kModemPcm = 448, kHdlc = 480, kDsp = 512, kCpuDsp = 632, kCpu = 768;
constexpr int kFxoGroupLines = 4;

bool Tracing() {
    return Monitor::Debug.logger->IsActive(Monitor::Debug.level);
}

rozozi::kstring Hex(const uint8_t* bytes, uint32_t length) {
    return rozozi::DataToHex(bytes, length, "");
}

// Indexed by ((from << 4) | to) - 0x11.
constexpr uint8_t kCodecs[52] = {0, 6, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // from 1
                                 7, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // from 2
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // from 3
                                 3, 5, 0, 0};                                     // from 4

void Progress(const char* format, int channel, const char* target, bool vec) {
    DeviceLogFormat(HardwareInit::trace, format, channel, target, vec ? ", with VEC" : "");
}
}  // namespace

const KLogChannel FpgaCommandSet::error{&Monitor::FpgaLogger, klError};
const KLogChannel FpgaCommandSet::warn{&Monitor::FpgaLogger, klWarning};
const KLogChannel FpgaCommandSet::info{&Monitor::FpgaLogger, klInfo};
const KLogChannel FpgaCommandSet::note{&Monitor::FpgaLogger, klNotice};
const KLogChannel FpgaCommandSet::trace{&Monitor::FpgaLogger, klTrace};

FpgaCommandSet& FpgaCommandSet::Ref() {
    return FpgaModelInstance<FpgaCommandSet>();
}

// Works on a local copy because the reply overwrites what was sent, while the caller's command
// must stay intact. The length must not exceed kBatch, or Append copies nothing.
uint32_t FpgaCommandSet::Transfer(const uint8_t* command, uint32_t length, uint8_t* answers) {
    uint8_t storage[kBatch];
    FpgaCommandBuffer batch(storage, kBatch);
    batch.Append(command, length);
    const uint32_t status = batch.Send();
    // The reply came in place.
    for (uint32_t i = 0; answers && i < length; ++i)
        answers[i] = batch.Answer(i);
    return status;
}

// Data 0xABCD for dst 0x123 goes out as 7D 81 23 02 AB CD: the low twelve bits of dst, with 0x80
// marking the register space.
uint32_t FpgaCommandSet::Write(uint16_t data, int dst) {
    const uint8_t command[] = {kWordWrite,         uint8_t(((dst >> 8) & 0x0F) | kRegisterSpace),
                               uint8_t(dst),       kWordLength,
                               uint8_t(data >> 8), uint8_t(data)};
    const uint32_t status = Transfer(command, sizeof command, nullptr);
    if (Tracing())
        DeviceLogFormat(Monitor::Debug, "WRITE (data=0x%04X, dst=0x%03X) (%s)", data, dst,
                        Hex(command, sizeof command).c_str());
    return status;
}

uint16_t FpgaCommandSet::Read(int dst) {
    const uint8_t command[] = {kWordRead,    uint8_t(((dst >> 8) & 0x0F) | kRegisterSpace),
                               uint8_t(dst), kWordLength,
                               kFpgaAnswer,  kFpgaAnswer};
    uint8_t answers[sizeof command];
    Transfer(command, sizeof command, answers);
    // The answers take the place of the two placeholders, high byte first. The trace below shows
    // the command as sent, still with CC there.
    const uint16_t value = uint16_t(answers[4] << 8 | answers[5]);
    if (Tracing())
        DeviceLogFormat(Monitor::Debug, "READ (data=0x%04X, dst=0x%03X) (%s)", value, dst,
                        Hex(command, sizeof command).c_str());
    return value;
}

// The word is addressed by the destination and names its source: codec 2 from 0x300 to 0x278 goes
// out as 7D 02 78 02 23 00. The codec shares a byte with the top four bits of the source, so it
// must lie in 0 to 15.
uint32_t FpgaCommandSet::Switch(int codec, int src, int dst) {
    // Only the twelve address bits go out, so that no destination can reach
    // the register space.
    const uint8_t command[] = {kWordWrite,
                               uint8_t((dst >> 8) & 0x0F),
                               uint8_t(dst),
                               kWordLength,
                               uint8_t((codec << 4) | ((src >> 8) & 0x0F)),
                               uint8_t(src)};
    const uint32_t status = Transfer(command, sizeof command, nullptr);
    if (Tracing())
        DeviceLogFormat(Monitor::Debug, "SWITCH (src=0x%03X, dst=0x%03X, codec=%d) (%s)", src, dst,
                        codec, Hex(command, sizeof command).c_str());
    return status;
}

uint32_t FpgaCommandSet::SwitchReverse(int codec, int a, int b) {
    return Switch(codec, b, a);
}

void FpgaCommandSet::SwitchBoth(int codec, int a, int b) {
    Switch(codec, a, b);
    Switch(codec, b, a);
}

// From 1 to 4 gives index 0x14 - 0x11 = 3 and codec 2; from 4 to 1 gives index 48 and codec 3.
// Equal codings and pairs without an entry give 0. A "to" above 15 is refused because its bits
// would run into those of "from" and pick another row.
int FpgaCommandSet::GetCodec(int from, int to) {
    const int index = ((from << 4) | to) - 0x11;
    if (from < 0 || to < 0 || to > 0x0F || index < 0 || index >= int(sizeof kCodecs))
        return 0;
    return kCodecs[index];
}

// Both values are single bytes, so count must lie in 1 to 253; a count of 32 sends 1F and 22.
uint32_t FpgaCommandSet::SetTdmLimits(int count) {
    const uint8_t command[] = {kSetting, 0x00, uint8_t(count - 1),
                               kSetting, 0x80, uint8_t(count + 2)};
    return FpgaSendCommand(sizeof command, command, true);
}

void FpgaCommandSet::SwitchCpuChannelToDsp(int count) {
    // The XOR reverses the CPU slots within pairs or groups of four: with 40 channels, channels 0
    // and 1 use slots 769 and 768; with 128, channels 0 to 3 use 771 down to 768. The DSP side
    // stays in order.
    const int mask = count > 64 ? 3 : count > 32 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: cpu channel %d to dsp", i);
        const int cpu = (i ^ mask) + kCpu, dsp = kCpuDsp + i;
        Switch(2, cpu, dsp);
        Switch(3, dsp, cpu);
    }
}

// The kind becomes part of a format string, so it must not contain a percent sign.
void FpgaCommandSet::SwitchLineToDsp(const char* kind, int type, int i, bool vec) {
    rozozi::kstring format = "Switching audio: ";
    format += kind;
    format += " channel %d to %s%s";
    Progress(format.c_str(), i, "dsp", vec);
    const int line = hardware->TdmChanToTS(type, 0, i);
    const int dsp = kDsp + hardware->ChannelTypeOffset(type) + i;
    if (!vec) {
        Switch(0, line, dsp);
        Switch(0, dsp, line);
        return;
    }
    // With VEC each direction takes two hops: line to vin to dsp, and dsp to vout to line. Codec 3
    // leads into the VEC slots and 2 out of them, so by kCodecs the audio is in coding 1 there and
    // in coding 4 on either side.
    const int vin = hardware->VecSChanToTS(type, 0, i), vout = hardware->VecRChanToTS(type, 0, i);
    Switch(3, line, vin);
    Switch(2, vout, line);
    Switch(2, vin, dsp);
    Switch(3, dsp, vout);
}

// Trunks are left to SwitchTrunkAudio. VEC is looked up once for type 2 but line by line for type
// 1, and type 3 goes without.
void FpgaCommandSet::SwitchAllAudio() {
    const int cpuChannels = hardware->CpuChannelCount();
    for (int i = 0; i < cpuChannels; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: cpu channel %d to dsp", i);
        const int cpu = hardware->CpuChanToTS(i), dsp = kCpuDsp + i;
        Switch(2, cpu, dsp);
        Switch(3, dsp, cpu);
    }
    const int fxs = hardware->TdmCount(2);
    for (int i = 0; i < fxs; ++i)
        SwitchLineToDsp("fxs", 2, i, hardware->TypeHasVec(2) != 0);
    const int fxo = hardware->TdmCount(1);
    for (int i = 0; i < fxo; ++i)
        SwitchLineToDsp("fxo", 1, i, hardware->LineHasVec(1, i) != 0);
    const int modems = hardware->TdmCount(3);
    for (int i = 0; i < modems; ++i)
        SwitchLineToDsp("gsm", 3, i, false);
}

void FpgaCommandSet::SwitchTrunkAudio(int link, int mode) {
    const int coding = mode == 2 || mode == 3 ? FpgaCodingT1 : FpgaCodingE1;
    const int count = mode == 2 ? 23 : hardware->LinkChannelCount(link);
    const bool vec = hardware->LinkHasVec(link) != 0;
    for (int i = 0; i < count; ++i) {
        const int t = hardware->TdmChanToTS(0, link, i);
        const int dsp = kDsp + hardware->ChannelOffset(0, link) + i;
        DeviceLogFormat(HardwareInit::trace, "Switching audio: trunk %d channel %d to %s%s", link,
                        i, "dsp", vec ? ", with VEC" : "");
        if (!vec) {
            Switch(GetCodec(coding, FpgaCodingDsp), t, dsp);
            Switch(GetCodec(FpgaCodingDsp, coding), dsp, t);
            continue;
        }
        const int vin = hardware->VecSChanToTS(0, link, i);
        const int vout = hardware->VecRChanToTS(0, link, i);
        // The VEC slots carry E1 coding whatever the link uses: T1 is converted on the way in and
        // out, E1 gets codec 0. That is why the two hops to the DSP below can use fixed codecs.
        Switch(GetCodec(coding, FpgaCodingE1), t, vin);
        Switch(GetCodec(FpgaCodingE1, coding), vout, t);
        Switch(2, vin, dsp);
        Switch(3, dsp, vout);
    }
}

// With TType 1, channel 14 ends up one slot lower and channel 15 two slots lower than TdmChanToTS
// says.
void FpgaCommandSet::SetLinkTimeslot(int link, int channel) {
    int t = hardware->TdmChanToTS(0, link, channel);
    // On E1 the channel numbering skips timeslot 0 and timeslot 16.
    if (KEmbeddedBoard::TType == 1)
        t -= channel <= 14 ? 1 : 2;
    SwitchBoth(0, kHdlc + link, t);
}

void FpgaCommandSet::SwitchFxsLinesToCpu() {
    const int lines = hardware->TdmCount(2);
    for (int i = 0; i < lines; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: fxs channel %d to cpu", i);
        const int line = hardware->TdmChanToTS(2, 0, i);
        const int cpu = hardware->CpuChanToTS(i + hardware->ChannelOffset(2, i));
        Switch(2, cpu, line);
        Switch(3, line, cpu);
    }
}

// Slots come straight from the bases, so count must not exceed 32: modem index 32 would already be
// kHdlc.
void FpgaCommandSet::SwitchGsmModemsToCpu(int count) {
    for (int i = 0; i < count; ++i) {
        DeviceLogFormat(HardwareInit::trace, "Switching audio: gsm channel %d to cpu", i);
        Switch(2, kCpu + i, kModemPcm + i);
        Switch(3, kModemPcm + i, kCpu + i);
    }
}

template <typename Route>
void FpgaCommandSet::ForFxoGroup(int group, Route route) {
    for (int i = kFxoGroupLines * group; i < kFxoGroupLines * (group + 1); ++i)
        route(i, hardware->TdmChanToTS(1, 0, i));
}

// Makes just the hops between line and VEC; those between VEC and DSP, which SwitchLineToDsp also
// makes, are not touched.
void FpgaCommandSet::SwitchFxoGroupToVec(int group) {
    ForFxoGroup(group, [this](int i, int line) {
        Switch(3, line, hardware->VecSChanToTS(1, 0, i));
        Switch(2, hardware->VecRChanToTS(1, 0, i), line);
    });
}

void FpgaCommandSet::SwitchFxoGroupToCpu(int group) {
    ForFxoGroup(group, [this](int i, int line) {
        const int cpu = hardware->CpuChanToTS(i + hardware->ChannelOffset(1, i));
        Switch(3, line, cpu);
        Switch(2, cpu, line);
    });
}

void FpgaCommandSet::SwitchFxoLinesToDsp() {
    const int lines = hardware->TdmCount(1);
    for (int i = 0; i < lines; ++i)
        SwitchBoth(0, hardware->TdmChanToTS(1, 0, i), kDsp + hardware->ChannelTypeOffset(1) + i);
}

void FpgaCommandSet::SwitchFxoGroupToDsp(int group) {
    ForFxoGroup(group, [this](int i, int line) {
        SwitchBoth(0, line, kDsp + hardware->ChannelTypeOffset(1) + i);
    });
}

// The index numbers the CPU side, counted from the link's channel offset, and may differ from the
// trunk channel.
void FpgaCommandSet::SwitchTrunkChannelToCpu(int link, int channel, int index) {
    SwitchBoth(0, hardware->TdmChanToTS(0, link, channel),
               hardware->CpuChanToTS(index + hardware->ChannelOffset(0, link)));
}

void FpgaCommandSet::SwitchTrunkLinkToCpu(int link) {
    const int channels = hardware->LinkChannelCount(link);
    for (int i = 0; i < channels; ++i)
        SwitchTrunkChannelToCpu(link, i, i);
}

void FpgaCommandSet::SwitchAllTrunksToCpu() {
    const int links = int(GetLinkCount());
    for (int link = 0; link < links; ++link)
        SwitchTrunkLinkToCpu(link);
}
