// The TI echo-canceller DSPs: the channel bits, the boot over TI's AIS host
// protocol, the two ways to reach a DSP (a trunk slot's FPGA mailbox, the
// CPU-side GPIO SPI link) and the cancellers of the trunks and the analog
// lines on them.
#include <cstdio>
#include <cstring>

#include "ROzozi/kstring.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/FpgaVecTexasSlot.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/EchoCancellers.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

const KLogChannel EchoCancellerTexas::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerTexas::error{&Monitor::MonitorLogger, klError};

namespace {

constexpr const char* kImageFile = "vec_texas.ais";
// 8 groups of 8 channel bits make room for 64, of which the DSP uses 60; the last group has 4 bits
// in use.
constexpr uint32_t kGroups = 8;
constexpr uint32_t kChannels = 60;
// A DSP's timeslots from DataBase on are 60 to send, 60 to receive and then the 8 group words,
// which therefore start at 120.
constexpr uint32_t kResponseGroupOffset = 120;
// Keeps one bit of each doubled pair, which is enough to recover the channel bit.
constexpr uint32_t kCheckMask = 0x5555;
constexpr uint32_t kPauseMs = 100;
constexpr uint32_t kCommandRetryMs = 5;
constexpr int kCommandTries = 100;
constexpr int kPingTries = 5;
constexpr uint32_t kSequence = 5;

// TI's AIS host boot: the start word and its answer, the ping opcode, the
// command opcodes (0x585359nn) and their answers (0x525359nn).
constexpr uint16_t kStartWord = 0x5853, kStartAnswer = 0x5253;
constexpr uint32_t kMagic = 0x41504954;
// An answer keeps the command's low 16 bits and changes the upper half: 0x58535901 is answered by
// 0x52535901.
constexpr uint32_t kOpcodeBase = 0x58535900, kAnswerBase = 0x52530000;
constexpr uint32_t kPing = 0x5853590B;
enum AisCommand : uint8_t {
    kSectionLoad = 0x01,
    kRequestCrc = 0x02,
    kEnableCrc = 0x03,
    kDisableCrc = 0x04,
    kJump = 0x05,
    kJumpClose = 0x06,
    kSet = 0x07,
    kStartOver = 0x08,
    kSectionFill = 0x0A,
    kSequentialRead = 0x0C,
};

void Pause(uint32_t ms) {
    board::KModuleSystem::Current().Sleep(ms);
}

// The image's 32-bit words, in the file's (little-endian) order; false with
// the error logged when it cannot be used.
bool ReadImage(std::vector<uint32_t>& words) {
    const std::string path = board::KModuleSystem::Current().Path(kImageFile);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        DeviceLog(EchoCancellerTexas::error, "Bad texas firmware file!");
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::rewind(file);
    // Rounded down, so one to three trailing bytes are ignored; a failed length query (negative)
    // counts as zero and ends in the empty-file error.
    const size_t total = length > 0 ? size_t(length) / 4 : 0;
    // A longer file would be loaded cut: it is refused whole.
    if (total > EchoCancellerTexas::kMaxImageWords) {
        std::fclose(file);
        DeviceLogFormat(EchoCancellerTexas::error,
                        "Texas boot error (file is too large): index=%d, size=%d",
                        int(EchoCancellerTexas::kMaxImageWords), int(total));
        return false;
    }
    uint8_t bytes[4];
    while (words.size() < total && std::fread(bytes, 1, 4, file) == 4)
        words.push_back(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                        uint32_t(bytes[3]) << 24);
    std::fclose(file);
    if (words.empty()) {
        DeviceLog(EchoCancellerTexas::error, "Texas firmware file is empty");
        return false;
    }
    return true;
}

// The parameter words that follow a command in the file; -1 for a command
// the loader does not send.
long Parameters(uint8_t command, const std::vector<uint32_t>& words, size_t at) {
    switch (command) {
        // A byte count of 10 gives 2 + (10 + 3) / 4 = 5 words, summed in 64 bits so that a huge
        // count cannot wrap. If the file ends before the count, the answer 2 still reaches past
        // the end, and LoadImage refuses the command.
        case kSectionLoad:
            // Address, byte count, then the bytes in whole words.
            return at + 2 < words.size() ? long(2 + (uint64_t(words[at + 2]) + 3) / 4) : 2;
        case kSectionFill:
        case kSet:
            return 4;
        case kRequestCrc:
            return 2;
        case kJump:
        case kJumpClose:
            return 1;
        case kEnableCrc:
        case kDisableCrc:
        case kStartOver:
        case kSequentialRead:
            return 0;
    }
    // Reached by codes such as 0x09 or 0x0D, which pass LoadImage's range check but have no known
    // length, so the next command could not be found.
    return -1;
}

}  // namespace

// Every channel bit fills two neighbouring bits of the group word: mask 0x05 (channels 0 and 2)
// becomes 0x33.
uint16_t EchoCancellerTexas::DoubledWord(uint8_t mask) {
    uint16_t word = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1u << bit))
            word |= uint16_t(3u << (2 * bit));
    return word;
}

// A group word carries 8 channels at once, so ChannelBits remembers the neighbours' state and the
// whole word is rewritten. Bit 13 is group 1, mask 0x20; alone in its group it is written as
// 0x0C00. Before a successful boot the request is dropped, not kept for later.
void EchoCancellerTexas::SwitchChannel(uint32_t bit, bool enable) {
    if (bit >= kChannels || !Started)
        return;
    const uint32_t group = bit / 8;
    const uint8_t mask = uint8_t(1u << (bit % 8));
    ChannelBits[group] =
        enable ? uint8_t(ChannelBits[group] | mask) : uint8_t(ChannelBits[group] & ~mask);
    WriteGroupWord(DoubledWord(ChannelBits[group]), group);
}

void EchoCancellerTexas::DownloadFirmwareFiles() {
    // Shared by all DSP objects, so the image is requested once per process, whichever of them
    // asks first.
    static bool Downloaded = false;
    if (Downloaded)
        return;
    Downloaded = true;
    GetPacket(kImageFile);
}

void EchoCancellerTexas::WriteGroupWord(uint16_t word, uint32_t group) {
    FpgaCommandSet::Ref().Write(word, int(ControlBase + group));
}

uint16_t EchoCancellerTexas::ReadGroupWord(uint32_t group) {
    // Reads at the timeslots to which SwitchControlTimeslots routes the control words, so the
    // result means something after that switch.
    return FpgaCommandSet::Ref().Read(int(DataBase + group + kResponseGroupOffset));
}

void EchoCancellerTexas::SwitchGroups(uint32_t source, uint32_t destination) {
    for (uint32_t group = 0; group < kGroups; ++group) {
        DeviceLogFormat(HardwareInit::trace, "Switching control: texas channel group (%d)",
                        int(group));
        FpgaCommandSet::Ref().Switch(0, int(source + group), int(destination + group));
    }
}

// The link carries 16-bit words, low half first: the ping 0x5853590B goes out as 0x590B, then
// 0x5853. ReadLong expects the same order.
void EchoCancellerTexas::WriteLong(uint32_t value) {
    WriteWord(uint16_t(value));
    WriteWord(uint16_t(value >> 16));
}

uint32_t EchoCancellerTexas::ReadLong() {
    // A statement of its own fixes the order: two reads inside one expression could run in either
    // order and swap the halves.
    const uint32_t low = ReadWord();
    return low | uint32_t(ReadWord()) << 16;
}

bool EchoCancellerTexas::Boot() {
    const bool wasStarted = Started;
    // The image is read before the reset, so an unusable file leaves a running DSP working and
    // Started as it was.
    std::vector<uint32_t> words;
    if (!ReadImage(words))
        return false;
    Reset();
    // Cleared once the reset has wiped the DSP's program state from use; it turns true again at
    // the end of ValidateSerialCommunication, so a failure in between leaves channel switching
    // blocked.
    Started = false;
    if (!Synchronize(wasStarted)) {
        DeviceLog(error, "Texas VEC : Signature FAIL");
        return false;
    }
    if (!LoadImage(words)) {
        DeviceLog(error, "Texas VEC : LoadImage FAIL");
        return false;
    }
    if (!ValidateSerialCommunication()) {
        DeviceLog(error, "Texas VEC : ValidateSerialCommunication FAIL");
        return false;
    }
    return true;
}

// Three stages, each needed for the next: the 16-bit start word until it is answered, the 32-bit
// ping until it is answered, then a count and the numbers 1 to that count, each echoed back.
// wasStarted serves the failure message alone.
bool EchoCancellerTexas::Synchronize(bool wasStarted) {
    bool pingReceived = false, synchronized = false;
    for (int i = 0; i < kPingTries && !pingReceived; ++i) {
        WriteWord(kStartWord);
        pingReceived = ReadWord() == kStartAnswer;
    }
    for (int i = 0; i < kPingTries && pingReceived && !synchronized; ++i) {
        WriteLong(kPing);
        // The expected answer is 0x5253590B, the ping's low half under the answer's upper half.
        synchronized = ReadLong() == ((kPing & 0xFFFF) | kAnswerBase);
    }
    bool ok = synchronized;
    if (ok) {
        WriteLong(kSequence);
        const uint32_t found = ReadLong();
        if (found != kSequence) {
            DeviceLogFormat(note, "Texas initial synchronism failed: found:%08X, expexted:%08X",
                            found, kSequence);
            ok = false;
        }
        // With kSequence 5 the numbers 1 to 5 must come back unchanged; the first wrong echo ends
        // the loop and fails the boot.
        for (uint32_t index = 1; ok && index <= kSequence; ++index) {
            WriteLong(index);
            const uint32_t echoed = ReadLong();
            if (echoed != index) {
                DeviceLogFormat(note,
                                "Texas sequential synchronism failed: index=%d, found=%08X, "
                                "expexted=%08X",
                                int(index), echoed, index);
                ok = false;
            }
        }
    }
    if (!ok)
        DeviceLogFormat(note, "Texas communication failed: wasStarted=%u, pingReceived=%u, synchronized=%u",
                        unsigned(wasStarted), unsigned(pingReceived), unsigned(synchronized));
    return ok;
}

// The opcode is sent again on every try until its answer arrives. With 100 tries and no pause
// after the last, a silent DSP costs 99 × 5 = 495 ms of waiting before the boot fails.
bool EchoCancellerTexas::SendCommand(uint32_t command) {
    const uint32_t answer = (command & 0xFFFF) | kAnswerBase;
    for (int count = 1; count <= kCommandTries; ++count) {
        WriteLong(command);
        if (ReadLong() == answer)
            return true;
        if (count < kCommandTries)
            Pause(kCommandRetryMs);
    }
    DeviceLogFormat(error, "Texas is not ready, count = %d", kCommandTries);
    return false;
}

bool EchoCancellerTexas::LoadImage(const std::vector<uint32_t>& words) {
    // Needs at least one word, which ReadImage guarantees by refusing an empty file.
    if (words[0] != kMagic) {
        DeviceLog(error, "Texas magic word does not match!");
        return false;
    }
    const size_t size = words.size();
    size_t at = 1;
    while (at < size) {
        const uint32_t command = words[at];
        const uint8_t code = uint8_t(command & 0xFF);
        // The upper 24 bits must match the opcode base and the low byte lie in 1 to 0x0F. A
        // mismatch mostly shows that the walk has lost its place, so nothing further is sent.
        if ((command & 0xFFFFFF00) != kOpcodeBase || code == 0 || code > 0x0F) {
            DeviceLogFormat(error, "Texas receive a invalid command = %08X", command);
            return false;
        }
        const long parameters = Parameters(code, words, at);
        if (parameters < 0) {
            DeviceLogFormat(error, "Texas receive a not implemented command = %08X", command);
            return false;
        }
        // Index of the next command: one opcode word plus its parameters. A fill at index 1 has 4
        // parameters, so end is 6.
        const size_t end = at + 1 + size_t(parameters);
        // The loader stops at the file's end: a command cut by it is not sent.
        if (end > size) {
            DeviceLogFormat(error, "Texas firmware file ends inside command = %08X", command);
            return false;
        }
        // Whatever follows the jump and close would never reach the DSP.
        if (code == kJumpClose && end != size) {
            DeviceLogFormat(error, "Texas boot error (file is too large): index=%d, size=%d",
                            int(at), int(size));
            return false;
        }
        if (!SendCommand(command))
            return false;
        // Parameters follow without an answer of their own; the answer to the next opcode is what
        // shows that the DSP kept up.
        for (size_t i = at + 1; i < end; ++i)
            WriteLong(words[i]);
        // The one successful way out: an image without this command is refused even if all its
        // other commands were accepted.
        if (code == kJumpClose)
            return true;
        at = end;
    }
    DeviceLog(error, "Texas firmware file ends before its jump and close command");
    return false;
}

// Checks the loaded program through the channel control path, not the boot link: a different
// pattern per group is written, routed and read back. Success leaves all channels off and opens
// SwitchChannel.
bool EchoCancellerTexas::ValidateSerialCommunication() {
    uint16_t expected[kGroups], found[kGroups];
    for (uint32_t group = 0; group < kGroups; ++group) {
        // The group number itself is the pattern, group 5 giving 0x33, so groups that arrive in
        // each other's place are noticed.
        expected[group] = DoubledWord(uint8_t(group));
        WriteGroupWord(expected[group], group);
    }
    SwitchControlTimeslots();
    Pause(kPauseMs);
    bool ok = true;
    for (uint32_t group = 0; group < kGroups; ++group) {
        // The loop runs through all groups even after a mismatch, because the message below prints
        // every found word.
        found[group] = ReadGroupWord(group);
        ok = ok && (found[group] & kCheckMask) == (expected[group] & kCheckMask);
    }
    if (!ok) {
        rozozi::kstring text("Texas dsp pcm communication fail! ( found=0x");
        for (uint16_t word : found)
            text += rozozi::kstring().Format("%02X ", word);
        text += "expected=0x";
        for (uint16_t word : expected)
            text += rozozi::kstring().Format("%02X ", word);
        text += ")";
        DeviceLog(note, text);
        return false;
    }
    // The patterns were real channel bits, so they are cleared along with ChannelBits before
    // Started lets callers switch channels on top of them.
    for (uint32_t group = 0; group < kGroups; ++group)
        WriteGroupWord(0, group);
    std::memset(ChannelBits, 0, sizeof ChannelBits);
    Started = true;
    return true;
}

EchoCancellerTexasSlot::EchoCancellerTexasSlot(uint32_t slot) {
    Index = slot;
    // The slots lie 128 timeslots apart, exactly the 60 + 60 + 8 a DSP uses: slot 0 ends at 1151
    // and slot 1 starts at 1152.
    DataBase = slot == 0 ? 1024 : 1152;
    ControlBase = slot == 0 ? 3344 : 3360;
}

void EchoCancellerTexasSlot::WriteWord(uint16_t word) {
    FpgaVecTexasSlot::Ref().PutWordNoCheck(uint8_t(Index), word);
}

uint16_t EchoCancellerTexasSlot::ReadWord() {
    // Reading means sending a zero word and taking the word that comes back.
    return FpgaVecTexasSlot::Ref().PutWord(uint8_t(Index), 0);
}

void EchoCancellerTexasSlot::SwitchControlTimeslots() {
    SwitchGroups(ControlBase, DataBase + kResponseGroupOffset);
}

EchoCancellerTexasCpu& EchoCancellerTexasCpu::Ref() {
    // Lives to the end of the process: its reset pin is never released
    // while the device nodes go away at the exit.
    static EchoCancellerTexasCpu* me = new EchoCancellerTexasCpu();
    return *me;
}

EchoCancellerTexasCpu::EchoCancellerTexasCpu() {
    DataBase = 2944;
    ControlBase = 3328;
}

EchoCancellerTexasCpu::~EchoCancellerTexasCpu() {
    delete reset;
}

void EchoCancellerTexasCpu::BootOnce() {
    if (Index != 0)
        return;
    // Index doubles as the mark that a boot was tried. It is set first, so later callers do not
    // boot again even after a failure; Started tells the outcome.
    Index = 1;
    Boot();
    ReportInitStep("VEC.cpu", Started);
}

void EchoCancellerTexasCpu::WriteWord(uint16_t word) {
    // Transfer works in place on the parameter's own copy, so what comes back during a write is
    // dropped; ReadWord sends zero and returns it.
    KGpioSpi::GpioSpi().Transfer(1, &word);
}

uint16_t EchoCancellerTexasCpu::ReadWord() {
    uint16_t word = 0;
    KGpioSpi::GpioSpi().Transfer(1, &word);
    return word;
}

void EchoCancellerTexasCpu::Reset() {
    if (!reset)
        reset = new KGpioBasic(KGpioBasic::CpuSpi_RST);
    // The pin is held cleared for 100 ms, and another 100 ms pass after its release before
    // Synchronize sends the first word.
    reset->Clear();
    Pause(kPauseMs);
    reset->Set();
    Pause(kPauseMs);
}

void EchoCancellerTexasCpu::SwitchControlTimeslots() {
    SwitchGroups(ControlBase, DataBase + kResponseGroupOffset);
    Pause(kPauseMs);
    // The FPGA's word 13064, low byte first: the CPU-side DSP's control
    // timeslots go live.
    const uint8_t command[] = {0x08, 0x33};
    FpgaSendCommand(sizeof command, command, true);
}

EchoCancellerTexasE1Slot::EchoCancellerTexasE1Slot() {
    for (uint32_t slot = 0; slot < 2; ++slot)
        slots[slot] = std::make_unique<EchoCancellerTexasSlot>(slot);
}

// Devices 0 and 1 share slot 0, 2 and 3 slot 1. Clearing the low bit gives the slot's first link:
// with LinkCount 3 device 3 still finds its slot, with LinkCount 2 it gets null.
EchoCancellerTexas* EchoCancellerTexasE1Slot::Slot(uint32_t device) const {
    // A slot serves two links; it exists when the board has its first link.
    if (device / 2 >= 2 || (device & ~1u) >= SystemInfo::Ref().LinkCount)
        return nullptr;
    return slots[device / 2].get();
}

void EchoCancellerTexasE1Slot::InitializeDevice(uint32_t device) {
    // An odd device is the second link of a DSP that its even neighbour boots; booting again here
    // would reset the first link's channels.
    EchoCancellerTexas* dsp = device % 2 == 0 ? Slot(device) : nullptr;
    if (!dsp)
        return;
    int attempts = 1;
    dsp->Boot();
    // At most 10 boots in all, with the trunk module prepared anew before each retry when a
    // hardware set exists.
    while (!dsp->Started && attempts < 10) {
        DeviceLogFormat(EchoCancellerTexas::note, "Retry vec initialization for trunk %u", device);
        if (HardwareSet* hardware = KEmbeddedBoard::Hardware)
            hardware->PrepareTrunkModule(int(device));
        dsp->Boot();
        ++attempts;
    }
    if (dsp->Started && attempts > 1)
        DeviceLogFormat(EchoCancellerTexas::note, "Vec texas on trunk %u retried init for %d time(s)",
                        device, attempts);
    ReportInitStep(rozozi::kstring().Format("VEC.slot[%d]", int(device / 2)), dsp->Started);
}

int EchoCancellerTexasE1Slot::IsDeviceActive(uint32_t device) {
    EchoCancellerTexas* dsp = Slot(device);
    return dsp && dsp->Started ? 1 : 0;
}

void EchoCancellerTexasE1Slot::Mode(uint32_t device, uint32_t channel, bool enable) {
    // The second link of a slot takes the upper 30 bits: device 1, channel 4 is bit 34.
    if (EchoCancellerTexas* dsp = Slot(device))
        dsp->SwitchChannel(channel + 30 * (device % 2), enable);
}

uint32_t EchoCancellerTexasE1Slot::DeviceSendTimeslot(uint32_t device, uint32_t channel) {
    EchoCancellerTexas* dsp = Slot(device);
    return dsp ? channel + dsp->DataBase + 30 * (device % 2) : kNoVecTimeslot;
}

uint32_t EchoCancellerTexasE1Slot::DeviceReceiveTimeslot(uint32_t device, uint32_t channel) {
    EchoCancellerTexas* dsp = Slot(device);
    // The receive side lies 60 above the send side: device 3, channel 2 sends at 1152 + 30 + 2 =
    // 1184 and receives at 1244.
    return dsp ? channel + dsp->DataBase + 30 * (device % 2) + 60 : kNoVecTimeslot;
}

void EchoCancellerTexasCpuChannels::BootOnce() {
    if (auto* cpu = dynamic_cast<EchoCancellerTexasCpu*>(&dsp)) {
        cpu->BootOnce();
        return;
    }
    // A DSP of another form (a test's) boots once the same way.
    if (dsp.Index != 0)
        return;
    dsp.Index = 1;
    dsp.Boot();
    ReportInitStep("VEC.cpu", dsp.Started);
}

// Maps a line to its bit on the shared DSP, 0 to 59. Timeslots and switching both go through it,
// so they agree on the channel and both depend on a completed boot.
uint32_t EchoCancellerTexasCpuChannels::AddrR(uint32_t kind, uint32_t device, uint32_t channel) {
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
    const int total = hardware ? hardware->CpuChannelCount() : 0;
    if (kind == 0 && total > int(kChannels)) {
        DeviceLogFormat(EchoCancellerTexas::note,
                        "AddrR: invalid configuration for E1 device %u channel %u", device, channel);
        return kNoVecTimeslot;
    }
    // Stays negative without a hardware set or for an unknown kind, so the range check below
    // refuses these cases too.
    int64_t result = -1;
    if (hardware && kind == 0)
        result = int64_t(hardware->ChannelOffset(0, int(device))) + channel;
    else if (hardware && kind == 1)
        result = int64_t(hardware->ChannelTypeOffset(1)) + 4 * int64_t(device) + channel;
    else if (hardware && kind == 2)
        result = int64_t(hardware->ChannelTypeOffset(2)) + channel;
    // Beyond 60 channels the DSP serves the part after the first 60: an FXS offset of 60 and
    // channel 3 give 63 - 60 = 3.
    if (total > int(kChannels))
        result -= kChannels;
    if (result < 0 || result >= int64_t(kChannels) || !dsp.Started) {
        DeviceLogFormat(EchoCancellerTexas::note, "AddrR: there is no vec for channel %lld (%u:%u:%u)",
                        static_cast<long long>(result), kind, device, channel);
        return kNoVecTimeslot;
    }
    return uint32_t(result);
}

void EchoCancellerTexasCpuChannels::Switch(uint32_t kind, uint32_t device, uint32_t channel,
                                           bool enable) {
    dsp.SwitchChannel(AddrR(kind, device, channel), enable);
}

uint32_t EchoCancellerTexasCpuChannels::Timeslot(uint32_t kind, uint32_t device, uint32_t channel,
                                                 uint32_t extra) {
    const uint32_t address = AddrR(kind, device, channel);
    // A channel without canceller has no timeslot at it either.
    return address == kNoVecTimeslot ? kNoVecTimeslot : address + dsp.DataBase + extra;
}

void EchoCancellerTexasE1Cpu::Mode(uint32_t device, uint32_t channel, bool enable) {
    DeviceLogFormat(HardwareInit::trace,
                    "EchoCancellerTexasE1Cpu::Mode( DevIndex=%d, Channel=%d, Enable=%d )", int(device),
                    int(channel), int(enable));
    Switch(0, device, channel, enable);
}

void EchoCancellerTexasFXS::Mode(uint32_t channel, bool enable) {
    DeviceLogFormat(HardwareInit::trace, "EchoCancellerTexasFXS::Mode( Channel=%d, Enable=%d )",
                    int(channel), int(enable));
    // FXS lines have no device level, so 0 fills its place and AddrR ignores it for kind 2.
    Switch(2, 0, channel, enable);
}

void EchoCancellerTexasFXO::Mode(uint32_t channel, bool enable) {
    DeviceLogFormat(HardwareInit::trace, "EchoCancellerTexasFXO::Mode( Channel=%d, Enable=%d )",
                    int(channel), int(enable));
    Switch(1, 0, channel, enable);
}
