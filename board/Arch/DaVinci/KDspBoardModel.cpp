#include "board/Arch/DaVinci/KDspBoardModel.h"

#include <atomic>

#include "board/Core/HardwareInit.h"

namespace {
std::atomic<KDspBoardModel*> installed{nullptr};
}

rozozi::kstring KDspBoardModel::DspFileName() {
    return "obx_dsp.ldr";
}

int KDspBoardModel::TdmCount(int type) {
    DeviceLogFormat(HardwareInit::warn,
                    "no hardware model installed: no DSP channels of channel type %d", type);
    return 0;
}

int KDspBoardModel::ChannelTypeOffset(int) {
    return 0;
}

KDspBoardModel& KDspBoardModel::Current() {
    static KDspBoardModel base;
    KDspBoardModel* model = installed.load(std::memory_order_acquire);
    return model ? *model : base;
}

void KDspBoardModel::Install(KDspBoardModel* model) {
    installed.store(model, std::memory_order_release);
}
