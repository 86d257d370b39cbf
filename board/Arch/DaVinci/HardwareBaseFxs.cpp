#include "board/Arch/DaVinci/HardwareBaseFxs.h"

#include "board/Arch/DaVinci/FpgaVoicePathCommandSet.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/SystemInfo.h"

namespace {
constexpr uint32_t kModuleKindSettleMs = 100;
}

int HardwareBaseFxsLx4::VecSChanToTS(int type, int group, int channel) {
    EchoCancellerInterface* canceller = EchoCancellerManager::Ref().GetFxsCanceller();
    if (!canceller)
        return HardwareFixedModel::VecSChanToTS(type, group, channel);
    return int(canceller->SendTimeslot(uint32_t(channel)));
}

int HardwareBaseFxsLx4::VecRChanToTS(int type, int group, int channel) {
    EchoCancellerInterface* canceller = EchoCancellerManager::Ref().GetFxsCanceller();
    if (!canceller)
        return HardwareFixedModel::VecRChanToTS(type, group, channel);
    return int(canceller->ReceiveTimeslot(uint32_t(channel)));
}

int HardwareBaseFxsLx4::CpuChannelCount() {
    return int(SystemInfo::Ref().FxsCount);
}

void HardwareBaseFxsLx4::ConfigureFpga() {
    FpgaFxsCommandSet& commands = FpgaFxsCommandSet::Ref();
    const SystemInfo& info = SystemInfo::Ref();
    const uint8_t vendor = info.EchoCancellerVendor == 1 ? 0x30 : info.EchoCancellerVendor == 2 ? 0x31 : 0x00;
    SendModuleKind(vendor);
    board::KModuleSystem::Current().Sleep(kModuleKindSettleMs);
    EchoCancellerManager& cancellers = EchoCancellerManager::Ref();
    InitializeCanceller(cancellers.GetFxsCanceller(), kWholeCanceller);
    commands.SwitchCpuChannelToDsp(CpuChannelCount());
    if (cancellers.HasFxsCanceller()) {
        commands.SwitchLinesToVec();
        commands.SwitchVecToDsp();
    } else {
        commands.SwitchLinesToDsp();
    }
    commands.SetTdmLimits(kFixedTdmLimit);
}
