#include "board/Arch/DaVinci/HardwareBaseFxoHi.h"

#include "board/Arch/DaVinci/FpgaVoicePathCommandSet.h"
#include "board/Core/SystemInfo.h"

int HardwareBaseFxoHiLx4::CpuChannelCount() {
    return int(SystemInfo::Ref().FxoHiCount);
}

void HardwareBaseFxoHiLx4::ConfigureFpga() {
    FpgaFxoHiCommandSet& commands = FpgaFxoHiCommandSet::Ref();
    commands.SwitchCpuChannelToDsp(CpuChannelCount());
    commands.SwitchLinesToDsp();
    commands.SetTdmLimits(kFixedTdmLimit);
    commands.InitModules();
}
