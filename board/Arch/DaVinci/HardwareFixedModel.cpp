#include "board/Arch/DaVinci/HardwareFixedModel.h"

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"

namespace {
constexpr uint8_t kModuleKind = 0x08;
}

void HardwareFixedModel::SendModuleKind(uint8_t value) {
    const uint8_t command[] = {kModuleKind, value};
    FpgaSendCommand(sizeof command, command, true);
}
