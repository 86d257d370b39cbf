#include "board/Arch/DaVinci/HardwareBaseGsm16.h"

#include "board/Core/SystemInfo.h"

namespace {
constexpr int kFirstBus = 448, kSecondBus = 480;
}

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
