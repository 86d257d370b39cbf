#include "board/Arch/DaVinci/HardwareBaseGsm16.h"

#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr int kFirstBus = 448, kSecondBus = 480;
constexpr int kUnits = 16;
}  // namespace

void HardwareBaseGsm16::Initialize() {
    fpga.initPin = KGpioBasic::FpgaGsmInit;
    HardwareFixedModel::Initialize();
}

int HardwareBaseGsm16::TdmChanToTS(int, int, int channel) {
    return (channel < 8 ? kFirstBus : kSecondBus) + (channel & 7);
}

int HardwareBaseGsm16::CpuChannelCount() {
    return int(SystemInfo::Ref().ModemCount);
}

void HardwareBaseGsm16::ConfigureFpga() {
    FpgaGsmCommandSet& commands = FpgaGsmCommandSet::Ref();
    commands.SwitchCpuChannelToDsp(CpuChannelCount());
    commands.SwitchModemsToDsp(CpuChannelCount());
    commands.SetTdmLimits(kFixedTdmLimit);
    const uint32_t modem = SystemInfo::Ref().ModemDevice;
    SendModuleKind(modem == 1 ? 0x09 : modem == 6 ? 0x05 : 0x01);
    FpgaFillRegisters(modem == 5 ? 0x0F : 0xBF, 0, kUnits);
}
