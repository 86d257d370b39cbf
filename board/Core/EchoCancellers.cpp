/*
 * Probes, resets and switches the Zarlink echo-canceller chips of the E1/T1 trunks, the base
 * board's FXS lines and the FXO modules. Trunk and FXS chips share one reset-and-identify routine
 * and one channel switch, working on an abstract register file that is either the trunk FPGA or
 * the kernel driver's ioctls. FXO chips need more: firmware text is parsed, written to chip memory
 * and confirmed step by step through a command and an answer register. Initialisation must come
 * first, because its result is kept per device (or once for FXS) and Mode writes nothing to a chip
 * that did not pass.
 */
#include "board/Core/EchoCancellers.h"

#include "ROzozi/kstring.h"
#include <fcntl.h>

#include "board/Arch/DaVinci/FpgaVecZarlinkE1.h"
#include "board/Arch/DaVinci/FpgaVecZarlinkFXO.h"
#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Arch/DaVinci/KernelModules.h"
#include "board/drivers/aemecu/kaemecu.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

const KLogChannel EchoCancellerZarlinkE1::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerZarlinkE1::error{&Monitor::MonitorLogger, klError};

namespace {

constexpr uint32_t kMaxZarlinkE1Devices = 4;
// Expected content of registers 8 to 11 after the reset. The trunk probe compares all four bytes,
// the FXS probe the second and the fourth.
constexpr uint8_t kIdentity[4] = {0xFB, 0x54, 0x16, 0x45};
constexpr uint32_t kSettleMs = 100;

class KFpgaZarlinkE1Registers : public KZarlinkE1Registers {
public:
    void Write(uint32_t chip, uint32_t reg, uint8_t value) override {
        FpgaVecZarlinkE1::Ref().MapChannel(int(chip), int(reg), value);
    }
    uint8_t Read(uint32_t chip, uint32_t reg) override {
        return FpgaVecZarlinkE1::Ref().ReadChannel(int(chip), int(reg));
    }
};

// Upper bound for trunk channel numbers: 0-29 when TType is 1, otherwise 0-23.
uint32_t ChannelsPerLink() {
    return KEmbeddedBoard::TType == 1 ? 30 : 24;
}

// The chip's soft reset of its main control registers, a settling pause and
// its four identity registers.
void ResetAndIdentify(KZarlinkE1Registers& registers, uint32_t chip, uint8_t found[4]) {
    registers.Write(chip, 0x400, 0xFF);
    for (uint32_t reg = 0x401; reg <= 0x40F; ++reg)
        registers.Write(chip, reg, 0x1F);
    // The pause has to stay between the reset writes and the identity reads: the identity is what
    // decides whether the chip is used at all.
    board::KModuleSystem::Current().Sleep(kSettleMs);
    for (uint32_t i = 0; i < 4; ++i)
        found[i] = registers.Read(chip, 8 + i);
}

// Cancelling on or off for a channel of a chip: its register channel x 32.
void SwitchZarlinkChannel(KZarlinkE1Registers& registers, uint32_t chip, uint32_t channel,
                          bool enable) {
    // Odd channels carry an extra 2 and a disabled channel an extra 8. Enabling channel 5 writes 2
    // to register 160; disabling channel 1 writes 10 to register 32.
    registers.Write(chip, channel * 32, uint8_t((channel & 1) * 2 + (enable ? 0 : 8)));
}

}  // namespace

// One shared object, built on the first call and alive until the process ends, so cancellers may
// keep the reference.
KZarlinkE1Registers& KZarlinkE1Registers::Fpga() {
    static KFpgaZarlinkE1Registers me;
    return me;
}

void EchoCancellerZarlinkE1::InitializeDevice(uint32_t device) {
    // A device refused here gets no entry in working, so IsDeviceActive answers 0 and Mode just
    // logs a note for it.
    if (device >= kMaxZarlinkE1Devices || SystemInfo::Ref().TrunkVersion != 1)
        return;
    // The vector grows to the highest device set up and does not shrink. Setting up device 2 first
    // creates entries 0 and 1 as false, so they count as absent until their own call.
    if (working.size() < device + 1)
        working.resize(device + 1, false);
    uint8_t found[4];
    ResetAndIdentify(registers, device, found);
    const bool ok = std::equal(found, found + 4, kIdentity);
    if (!ok) {
        DeviceLogFormat(note, "Vec[%d].id found: %02X%02X%02X%02X, expected: %02X%02X%02X%02X",
                        int(device), found[0], found[1], found[2], found[3], kIdentity[0],
                        kIdentity[1], kIdentity[2], kIdentity[3]);
    } else {
        // The same values SwitchZarlinkChannel writes for disabling channels 0 and 1 (8 to
        // register 0, 10 to register 32), so both start with cancelling off.
        registers.Write(device, 0, 8);
        registers.Write(device, 32, 10);
        registers.Write(device, 0x400, 0x7F);
    }
    working[device] = ok;
    ReportInitStep(rozozi::kstring().Format("VEC.trunk[%d]", int(device)), ok);
}

int EchoCancellerZarlinkE1::IsDeviceActive(uint32_t device) {
    return device < working.size() && working[device] ? 1 : 0;
}

void EchoCancellerZarlinkE1::Mode(uint32_t device, uint32_t channel, bool enable) {
    DeviceLogFormat(Monitor::Debug,
                    "EchoCancellerZarlinkE1::Mode( DevIndex=%u, Channel=%u, Enable=%d )", device,
                    channel, int(enable));
    // The size test must come before working[device], which would otherwise be read past its end
    // for a device that was not set up.
    if (device < working.size() && channel < ChannelsPerLink() && working[device]) {
        SwitchZarlinkChannel(registers, device, channel, enable);
        return;
    }
    DeviceLogFormat(note, "There is no vec for device/channel: %u/%u", device, channel);
}

uint32_t EchoCancellerZarlinkE1::DeviceSendTimeslot(uint32_t device, uint32_t channel) {
    // Devices 0 to 3 start at 256, 320, 128 and 192. Device 3, channel 5 gives 5 + 64 + 128 = 197.
    // The arguments are not range-checked.
    return channel + 64 * (device & 1) + (device < 2 ? 256 : 128);
}

uint32_t EchoCancellerZarlinkE1::DeviceReceiveTimeslot(uint32_t device, uint32_t channel) {
    // The same layout 32 higher than the send side: device 3, channel 5 gives 229 against 197.
    return channel + 64 * (device & 1) + (device < 2 ? 288 : 160);
}

const KLogChannel EchoCancellerZarlinkFXS::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerZarlinkFXS::error{&Monitor::MonitorLogger, klError};

// The chip's registers through the external-bus driver's ioctls.
class EchoCancellerZarlinkFXS::KBusRegisters : public KZarlinkE1Registers {
public:
    explicit KBusRegisters(EchoCancellerZarlinkFXS& canceller) : canceller(canceller) {}
    // The chip number is dropped, since this bus leads to a single chip; the shared helpers are
    // called with chip 0.
    void Write(uint32_t, uint32_t reg, uint8_t value) override { canceller.WriteRegister(reg, value); }
    uint8_t Read(uint32_t, uint32_t reg) override { return canceller.ReadRegister(reg); }

private:
    EchoCancellerZarlinkFXS& canceller;
};

// The canceller owns both the pin object and the descriptor. Either may be missing if Initialize
// did not run or stopped early: deleting null does nothing, and -1 marks a descriptor that is not
// open.
EchoCancellerZarlinkFXS::~EchoCancellerZarlinkFXS() {
    delete outputEnable;
    if (descriptor >= 0)
        board::KDeviceNode::Current().Close(descriptor);
}

void EchoCancellerZarlinkFXS::DownloadFirmware() {
    GetPacket("pelmo_am17_aemecu.ko");
}

// May be called again: an open descriptor and an existing pin object are kept, while the module
// load, the reset and the identity check are repeated.
void EchoCancellerZarlinkFXS::Initialize() {
    board::LoadKernelModule("pelmo_am17_aemecu.ko", "kaemecu", KAEMECU_MAJOR, 1);
    if (descriptor < 0)
        descriptor = board::KDeviceNode::Current().Open("/dev/kaemecu", O_RDWR);
    if (descriptor < 0) {
        DeviceLog(error, "Error opening Base CPU echo canceller device");
        return;
    }
    if (!outputEnable)
        outputEnable = new KGpioBasic(KGpioBasic::Cpu_Vec_ODE);
    // The pin is set before the first register access, so the reset and the identity reads below
    // already run with it on.
    outputEnable->Set();
    KBusRegisters registers(*this);
    uint8_t found[4];
    ResetAndIdentify(registers, 0, found);
    // Bytes 0 and 2 do not count: FF 54 FF 45 would pass. When reads fail, each byte is 255 and
    // the chip is taken as absent.
    present = found[3] == kIdentity[3] && found[1] == kIdentity[1];
    if (!present) {
        DeviceLogFormat(note, "Vec.id found: %02X%02X%02X%02X, expected: %02X%02X%02X%02X", found[0],
                        found[1], found[2], found[3], kIdentity[0], kIdentity[1], kIdentity[2],
                        kIdentity[3]);
    } else {
        WriteRegister(0, 8);
        WriteRegister(32, 10);
        WriteRegister(0x400, 0x7F);
        // Registers 10 and 42 are the same offset, 10, in the 32-register blocks of channels 0 and
        // 1. The trunk chips do not get this write.
        WriteRegister(10, 6);
        WriteRegister(42, 6);
    }
    ReportInitStep("VEC", present);
}

void EchoCancellerZarlinkFXS::Mode(uint32_t channel, bool enable) {
    DeviceLogFormat(Monitor::Debug, "EchoCancellerZarlinkFXS::Mode( Channel=%u, Enable=%d )",
                    channel, int(enable));
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
    // The clamp comes before the cast because a negative count would turn into a huge unsigned one
    // and let every channel through. Without a hardware object the count is 0 and each call ends
    // in the note.
    const uint32_t lines = hardware ? uint32_t(std::max(hardware->TdmCount(2), 0)) : 0;
    if (channel < lines && present) {
        KBusRegisters registers(*this);
        SwitchZarlinkChannel(registers, 0, channel, enable);
        return;
    }
    DeviceLogFormat(note, "There is no vec for channel: %u", channel);
}

void EchoCancellerZarlinkFXS::WriteRegister(uint32_t reg, uint8_t value) {
    if (descriptor < 0) {
        DeviceLog(error, "Error trying to write register to base cpu VEC open fd");
        return;
    }
    KaemecuAccess access{reg, value, {}};
    if (board::KDeviceNode::Current().Ioctl(descriptor, KAEMECU_WRITE, &access) < 0)
        DeviceLog(error, "Error writing register to base cpu VEC");
}

// Gives 255 when the device is not open or the ioctl fails, so a caller cannot tell a failure from
// a register that really holds 255.
uint8_t EchoCancellerZarlinkFXS::ReadRegister(uint32_t reg) {
    if (descriptor < 0) {
        DeviceLog(error, "Error trying to read register to base cpu VEC open fd");
        return 255;
    }
    KaemecuAccess access{reg, 0, {}};
    // The register's value comes back as the ioctl's return value, not in the access record; a
    // negative result is the failure mark.
    const long result = board::KDeviceNode::Current().Ioctl(descriptor, KAEMECU_READ, &access);
    // A failed read counts as an absent chip's bus: all ones.
    return result < 0 ? 255 : uint8_t(result & 0xFF);
}

const KLogChannel EchoCancellerZarlinkFXO::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerZarlinkFXO::error{&Monitor::MonitorLogger, klError};

namespace {

constexpr uint32_t kMaxFxoDevices = 3;

// The hexadecimal digits of a firmware text, read as values of a given
// number of digits; a value cut by the file's end is not taken.
class KHexReader {
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit KHexReader(const std::string& text) : text(text) {}
    // Characters that are not hexadecimal digits are skipped even inside a value: "4A, 0f" read
    // with 4 digits gives 0x4A0F. Letters a to f count as digits wherever they stand, so a word in
    // the text would shift all later values. On false, value holds just the digits found so far.
    bool Next(int digits, uint32_t& value) {
        value = 0;
        for (int taken = 0; taken < digits;) {
            if (position >= text.size())
                return false;
            const char c = text[position++];
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                continue;
            value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c))
                                              ? c - '0'
                                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            ++taken;
        }
        return true;
    }

private:
    const std::string& text;
    size_t position = 0;
};

// False means the file could not be opened. An empty file gives true with nothing appended, and
// the missing header then fails the load. Content is added to the text, so callers pass an empty
// string.
bool ReadFile(const char* name, std::string& text) {
    std::FILE* file = std::fopen(board::KModuleSystem::Current().Path(name).c_str(), "rb");
    if (!file)
        return false;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return true;
}

}  // namespace

namespace {

// The chip's host interface through the FPGA: the data moves between the
// data register and the addressed memory by a command word naming the
// direction, the access kind and program memory (selector 2).
class KFpgaZarlinkFxoRegisters : public KZarlinkFxoRegisters {
public:
    void SelectModule(uint32_t device) override { Path().SelectModule(int(device)); }
    void Write(uint32_t device, uint32_t selector, uint32_t kind, uint32_t address,
               uint32_t value) override {
        // Waits for the previous command to end before touching the address and data registers.
        // Nothing waits after the command word, as the next access begins with this same wait.
        WaitReady(device);
        Path().SetAddress(int(device), uint16_t(address));
        Path().WriteRegisters(int(device), int(kind), value);
        // The command word goes last: it starts the transfer, which needs the address and data
        // already in place.
        Path().WriteRegister(int(device), CommandWord(9, selector, kind));
    }
    uint32_t Read(uint32_t device, uint32_t selector, uint32_t kind, uint32_t address) override {
        WaitReady(device);
        Path().SetAddress(int(device), uint16_t(address));
        Path().WriteRegister(int(device), CommandWord(8, selector, kind));
        // The second wait lets the chip fetch the word; without it the data registers could still
        // hold an older value.
        WaitReady(device);
        return Path().ReadRegisters(int(device), int(kind));
    }

private:
    static FpgaVecZarlinkFXO& Path() { return FpgaVecZarlinkFXO::Ref(); }
    // The word is the sum of direction (9 write, 8 read), a size code and the program memory flag.
    // A kind 2 write to selector 0 gives 9 + 2 = 0x0B, a kind 3 write to selector 2 gives 9 + 4 +
    // 0x100 = 0x10D. Selectors 0 and 1 give the same word.
    static uint16_t CommandWord(uint16_t direction, uint32_t selector, uint32_t kind) {
        const uint16_t size = kind == 3 ? 4 : kind == 4 ? 6 : 2;
        return uint16_t(direction + size + (selector == 2 ? 0x100 : 0));
    }
    // An absent chip reads busy for ever: the wait ends after a bound, and
    // the boot dialogue's next acknowledgement tells the failure.
    static void WaitReady(uint32_t device) {
        for (uint32_t waited = 0; waited < kBusyWaitMs && (Path().ReadRegister(int(device)) & 0x08);
             ++waited)
            board::KModuleSystem::Current().Sleep(1);
    }
    // The bound holds for one wait; a read waits twice, so a chip that stays busy costs it about
    // 200 ms.
    static constexpr uint32_t kBusyWaitMs = 100;
};

}  // namespace

KZarlinkFxoRegisters& KZarlinkFxoRegisters::Fpga() {
    static KFpgaZarlinkFxoRegisters me;
    return me;
}

void EchoCancellerZarlinkFXO::DownloadFirmware() {
    GetPacket("vec_fxo.img");
    GetPacket("vec_fxo.cr");
}

// The text starts with 16 four-digit words that go to the registers in kHeader's order. Words 10
// and 11 are also the start address and length of the first block (six-digit words, selector 2),
// words 12 and 13 those of the second (four-digit words, selector 1). Registers are written while
// the header is read, so a false result can leave some of them set.
bool EchoCancellerZarlinkFXO::LoadImage(uint32_t device, const std::string& text) {
    static const uint32_t kHeader[16] = {0x404, 0x40F, 0x415, 0x410, 0x411, 0x417, 0x418, 0x419,
                                         0x41A, 0x41B, 0x405, 0x406, 0x407, 0x408, 0x409, 0x40A};
    KHexReader reader(text);
    uint32_t header[16];
    for (int i = 0; i < 16; ++i) {
        if (!reader.Next(4, header[i]))
            return false;
        Set(device, kHeader[i], header[i]);
    }
    uint32_t word;
    // The count is tested before Next so that no digits of the following block are consumed. With
    // start 0x100 and length 3, the words go to 0x100-0x102 and 18 digits are used. Text ending
    // inside a block still returns true; Boot then relies on the chip's answer.
    for (uint32_t i = 0; i < header[11] && reader.Next(6, word); ++i)
        registers.Write(device, 2, 3, header[10] + i, word);
    for (uint32_t i = 0; i < header[13] && reader.Next(4, word); ++i)
        registers.Write(device, 1, 2, header[12] + i, word);
    return true;
}

// Four header words go to 0x40B-0x40E; the second is also the start address and the third the
// length of the single block that follows.
bool EchoCancellerZarlinkFXO::LoadConfiguration(uint32_t device, const std::string& text) {
    KHexReader reader(text);
    uint32_t header[4];
    for (int i = 0; i < 4; ++i) {
        if (!reader.Next(4, header[i]))
            return false;
        Set(device, 0x40B + uint32_t(i), header[i]);
    }
    uint32_t word;
    for (uint32_t i = 0; i < header[2] && reader.Next(4, word); ++i)
        registers.Write(device, 1, 2, header[1] + i, word);
    return true;
}

// Each step clears register 0x403, writes a command to 0x400 and reads the answer from 0x403: 1
// after commands 16 and 32, 2 after 1024 and 2048. Clearing matters because the same answers occur
// twice, and one left from an earlier step would pass for a new one. The first failure logs its
// text with the device number and ends the boot.
bool EchoCancellerZarlinkFXO::Boot(uint32_t device, const std::string& image,
                                   const std::string& configuration) {
    auto failed = [&](const char* text) {
        DeviceLogFormat(error, "%s%u", text, device);
        return false;
    };
    Set(device, 0x403, 0);
    Set(device, 0x400, 16);
    if (Get(device, 0x403) != 1)
        return failed("communication acknowledgment failed to fxo vec ");
    Set(device, 0x403, 0);
    const bool imageLoaded = LoadImage(device, image);
    // The end-of-load command is sent even after an incomplete header; the test below then fails
    // the boot whatever the chip answers.
    Set(device, 0x400, 1024);
    if (!imageLoaded || Get(device, 0x403) != 2)
        return failed("image loading failed to fxo vec ");
    Set(device, 0x403, 0);
    Set(device, 0x400, 32);
    if (Get(device, 0x403) != 1)
        return failed("communication acknowledgment failed to fxo vec ");
    Set(device, 0x403, 0);
    const bool configured = LoadConfiguration(device, configuration);
    Set(device, 0x400, 2048);
    if (!configured || Get(device, 0x403) != 2)
        return failed("load of the configuration registers failed to fxo vec ");
    Set(device, 0x403, 0);
    if ((Get(device, 480) & 0xFF) != 0x68)
        return failed("gpio configuration does not match the pattern for fxo vec ");
    // Address and value pairs, written in order. The last one is not a setting but command 512 to
    // register 0x400, which starts execution, so new entries belong before it.
    static const uint32_t kChannels[][2] = {
        {1124, 4760}, {1125, 0}, {1186, 0}, {1126, 975}, {1127, 0}, {1128, 1}, {1129, 2},
        {1130, 3},    {1133, 4}, {1134, 5}, {1135, 6},   {1136, 7}, {1140, 4760}, {1141, 0},
        {1187, 0},    {1142, 975}, {1143, 4}, {1144, 5}, {1145, 6}, {1146, 7}, {1149, 0},
        {1150, 1},    {1151, 2}, {1152, 3}, {1080, 1},   {1056, 2570}, {1057, 2570}, {0x400, 512}};
    for (const auto& entry : kChannels)
        Set(device, entry[0], entry[1]);
    // This answer is read from the command register itself, not from 0x403 as in the steps before.
    if (Get(device, 0x400) != 1)
        return failed("execution starting failed to fxo vec ");
    return true;
}

void EchoCancellerZarlinkFXO::InitializeDevice(uint32_t device) {
    if (device >= kMaxFxoDevices)
        return;
    if (working.size() < device + 1)
        working.resize(device + 1, false);
    // Cleared first, so that a repeated set-up that stops at any return below leaves the device
    // inactive rather than with its former result.
    working[device] = false;
    std::string image, configuration;
    if (!ReadFile("vec_fxo.img", image) || !ReadFile("vec_fxo.cr", configuration)) {
        DeviceLogFormat(error, "bad fxo vec img or cr firmware file. (device %u)", device);
        return;
    }
    registers.SelectModule(device);
    board::KModuleSystem::Current().Sleep(kSettleMs);
    // Probe: after 0x7E01 is written to 0x402, the expected chip shows 0x5E01 in 0x403. Any other
    // value ends the set-up before firmware is sent, and without a reported init step.
    Set(device, 0x402, 0x7E01);
    const uint32_t found = Get(device, 0x403);
    if (found != 0x5E01) {
        DeviceLogFormat(note, "Vec[%d].id found: %04X, expected: %04X", int(device), found, 0x5E01u);
        return;
    }
    const bool ok = Boot(device, image, configuration);
    // Must be stored before the loop below, since Mode refuses a device that is not marked
    // working. The loop leaves all four channels with cancelling off.
    working[device] = ok;
    if (ok)
        for (uint32_t channel = 0; channel < 4; ++channel)
            Mode(device, channel, false);
    ReportInitStep(rozozi::kstring().Format("VEC.fxo[%d]", int(device)), ok);
}

int EchoCancellerZarlinkFXO::IsDeviceActive(uint32_t device) {
    return device < working.size() && working[device] ? 1 : 0;
}

void EchoCancellerZarlinkFXO::Mode(uint32_t device, uint32_t channel, bool enable) {
    DeviceLogFormat(Monitor::Debug,
                    "EchoCancellerZarlinkFXO::Mode( DevIndex=%u, Channel=%u, Enable=%d )", device,
                    channel, int(enable));
    if (channel < 4 && device < working.size() && working[device]) {
        // The channels' registers lie 64 apart, so channel 3 is at 0x5C0. The two values differ in
        // bit 15 alone, which is set to turn cancelling off.
        Set(device, 0x500 + 64 * channel, enable ? 0x01BE : 0x81BE);
        return;
    }
    DeviceLogFormat(note, "There is no vec for device/channel: %u/%u", device, channel);
}

uint32_t EchoCancellerZarlinkFXO::DeviceSendTimeslot(uint32_t device, uint32_t channel) {
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
    // The result is the hardware's timeslot for the channel plus 32, so 10 becomes 42; 4095 stands
    // for no timeslot when there is no hardware object.
    return hardware ? uint32_t(hardware->TdmChanToTS(1, int(device), int(channel))) + 32 : 4095;
}

uint32_t EchoCancellerZarlinkFXO::DeviceReceiveTimeslot(uint32_t device, uint32_t channel) {
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
    // Four above the send timeslot of the same channel: a hardware timeslot of 10 gives 46 here
    // and 42 there.
    return hardware ? uint32_t(hardware->TdmChanToTS(1, int(device), int(channel))) + 36 : 4095;
}
