#include "board/Arch/DaVinci/KDspBoardModel.h"

#include <atomic>

#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Core/HardwareInit.h"

namespace {
std::atomic<KDspBoardModel*> installed{nullptr};
}

// Once the board's hardware model exists, it answers; before, the image
// name is the same on every board and there are no channels.
rozozi::kstring KDspBoardModel::DspFileName() {
    if (KEmbeddedBoard::Hardware)
        return KEmbeddedBoard::Hardware->DspFileName();
    return "obx_dsp.ldr";
}

int KDspBoardModel::TdmCount(int type) {
    if (KEmbeddedBoard::Hardware)
        return KEmbeddedBoard::Hardware->TdmCount(type);
    DeviceLogFormat(HardwareInit::warn,
                    "no hardware model installed: no DSP channels of channel type %d", type);
    return 0;
}

int KDspBoardModel::ChannelTypeOffset(int type) {
    if (KEmbeddedBoard::Hardware)
        return KEmbeddedBoard::Hardware->ChannelTypeOffset(type);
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
