#include "board/Arch/DaVinci/HardwareBaseFxs.h"

#include "board/Core/EchoCancellerManager.h"
#include "board/Core/SystemInfo.h"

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
