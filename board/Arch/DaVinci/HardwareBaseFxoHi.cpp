#include "board/Arch/DaVinci/HardwareBaseFxoHi.h"

#include "board/Core/SystemInfo.h"

int HardwareBaseFxoHiLx4::CpuChannelCount() {
    return int(SystemInfo::Ref().FxoHiCount);
}
