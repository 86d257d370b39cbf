#include "board/Core/EchoCancellers.h"

#include "ROzozi/kstring.h"
#include <fcntl.h>

#include "board/Arch/DaVinci/FpgaVecZarlinkE1.h"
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

const KLogChannel EchoCancellerZarlinkE1::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerZarlinkE1::error{&Monitor::MonitorLogger, klError};

namespace {

constexpr uint32_t kMaxZarlinkE1Devices = 4;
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

uint32_t ChannelsPerLink() {
    return KEmbeddedBoard::TType == 1 ? 30 : 24;
}

// The chip's soft reset of its main control registers, a settling pause and
// its four identity registers.
void ResetAndIdentify(KZarlinkE1Registers& registers, uint32_t chip, uint8_t found[4]) {
    registers.Write(chip, 0x400, 0xFF);
    for (uint32_t reg = 0x401; reg <= 0x40F; ++reg)
        registers.Write(chip, reg, 0x1F);
    board::KModuleSystem::Current().Sleep(kSettleMs);
    for (uint32_t i = 0; i < 4; ++i)
        found[i] = registers.Read(chip, 8 + i);
}

// Cancelling on or off for a channel of a chip: its register channel x 32.
void SwitchZarlinkChannel(KZarlinkE1Registers& registers, uint32_t chip, uint32_t channel,
                          bool enable) {
    registers.Write(chip, channel * 32, uint8_t((channel & 1) * 2 + (enable ? 0 : 8)));
}

}  // namespace

KZarlinkE1Registers& KZarlinkE1Registers::Fpga() {
    static KFpgaZarlinkE1Registers me;
    return me;
}

void EchoCancellerZarlinkE1::InitializeDevice(uint32_t device) {
    if (device >= kMaxZarlinkE1Devices || SystemInfo::Ref().TrunkVersion != 1)
        return;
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
    if (device < working.size() && channel < ChannelsPerLink() && working[device]) {
        SwitchZarlinkChannel(registers, device, channel, enable);
        return;
    }
    DeviceLogFormat(note, "There is no vec for device/channel: %u/%u", device, channel);
}

uint32_t EchoCancellerZarlinkE1::DeviceSendTimeslot(uint32_t device, uint32_t channel) {
    return channel + 64 * (device & 1) + (device < 2 ? 256 : 128);
}

uint32_t EchoCancellerZarlinkE1::DeviceReceiveTimeslot(uint32_t device, uint32_t channel) {
    return channel + 64 * (device & 1) + (device < 2 ? 288 : 160);
}

const KLogChannel EchoCancellerZarlinkFXS::note{&Monitor::MonitorLogger, klNotice};
const KLogChannel EchoCancellerZarlinkFXS::error{&Monitor::MonitorLogger, klError};

// The chip's registers through the external-bus driver's ioctls.
class EchoCancellerZarlinkFXS::KBusRegisters : public KZarlinkE1Registers {
public:
    explicit KBusRegisters(EchoCancellerZarlinkFXS& canceller) : canceller(canceller) {}
    void Write(uint32_t, uint32_t reg, uint8_t value) override { canceller.WriteRegister(reg, value); }
    uint8_t Read(uint32_t, uint32_t reg) override { return canceller.ReadRegister(reg); }

private:
    EchoCancellerZarlinkFXS& canceller;
};

EchoCancellerZarlinkFXS::~EchoCancellerZarlinkFXS() {
    delete outputEnable;
    if (descriptor >= 0)
        board::KDeviceNode::Current().Close(descriptor);
}

void EchoCancellerZarlinkFXS::DownloadFirmware() {
    GetPacket("pelmo_am17_aemecu.ko");
}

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
    outputEnable->Set();
    KBusRegisters registers(*this);
    uint8_t found[4];
    ResetAndIdentify(registers, 0, found);
    present = found[3] == kIdentity[3] && found[1] == kIdentity[1];
    if (!present) {
        DeviceLogFormat(note, "Vec.id found: %02X%02X%02X%02X, expected: %02X%02X%02X%02X", found[0],
                        found[1], found[2], found[3], kIdentity[0], kIdentity[1], kIdentity[2],
                        kIdentity[3]);
    } else {
        WriteRegister(0, 8);
        WriteRegister(32, 10);
        WriteRegister(0x400, 0x7F);
        WriteRegister(10, 6);
        WriteRegister(42, 6);
    }
    ReportInitStep("VEC", present);
}

void EchoCancellerZarlinkFXS::Mode(uint32_t channel, bool enable) {
    DeviceLogFormat(Monitor::Debug, "EchoCancellerZarlinkFXS::Mode( Channel=%u, Enable=%d )",
                    channel, int(enable));
    HardwareSet* hardware = KEmbeddedBoard::Hardware;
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

uint8_t EchoCancellerZarlinkFXS::ReadRegister(uint32_t reg) {
    if (descriptor < 0) {
        DeviceLog(error, "Error trying to read register to base cpu VEC open fd");
        return 255;
    }
    KaemecuAccess access{reg, 0, {}};
    const long result = board::KDeviceNode::Current().Ioctl(descriptor, KAEMECU_READ, &access);
    // A failed read counts as an absent chip's bus: all ones.
    return result < 0 ? 255 : uint8_t(result & 0xFF);
}

uint16_t EchoCancellerTexas::DoubledWord(uint8_t mask) {
    uint16_t word = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1u << bit))
            word |= uint16_t(3u << (2 * bit));
    return word;
}

void EchoCancellerTexas::SwitchChannel(uint32_t bit, bool enable) {
    if (bit >= 60 || !Started)
        return;
    const uint32_t group = bit / 8;
    const uint8_t mask = uint8_t(1u << (bit % 8));
    ChannelBits[group] = enable ? uint8_t(ChannelBits[group] | mask) : uint8_t(ChannelBits[group] & ~mask);
    WriteGroupWord(DoubledWord(ChannelBits[group]), group);
}
