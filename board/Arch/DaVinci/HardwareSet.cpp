#include "board/Arch/DaVinci/HardwareSet.h"

#include <memory>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Arch/DaVinci/HardwareBaseFxoHi.h"
#include "board/Arch/DaVinci/HardwareBaseFxs.h"
#include "board/Arch/DaVinci/HardwareBaseGsm16.h"
#include "board/Arch/DaVinci/HardwareModular.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/SystemInfo.h"

namespace KEmbeddedBoard {
HardwareSet* Hardware = nullptr;
int BoardModel = 0;
int TType = 1;
}  // namespace KEmbeddedBoard

namespace {
constexpr int kCpuTimeslotBase = 768;

std::unique_ptr<HardwareSet> BuildModel(const SystemInfo& info) {
    const bool lx4 = info.FpgaType == 2;
    switch (info.BaseBoard) {
        case 1:
            return std::make_unique<HardwareModular>();
        case 2:
            return std::make_unique<HardwareBaseGsm16>();
        case 3:
            if (lx4)
                return std::make_unique<HardwareBaseFxsLx4>();
            return std::make_unique<HardwareBaseFxsLx9>();
        case 4:
            if (lx4)
                return std::make_unique<HardwareBaseFxoHiLx4>();
            return std::make_unique<HardwareBaseFxoHiLx9>();
    }
    return nullptr;
}
}  // namespace

void HardwareSet::Initialize() {
    fpga.LoadFpga(FpgaFileName());
    ConfigureFpga();
    DspCore::Boot(nullptr);
}

void HardwareSet::Release() {
    DspCore::Stop();
    ReleaseMcaspHardware(fpga);
}

void InitializeCanceller(EchoCancellerInterface* canceller, int device) {
    EchoCancellerManager& manager = EchoCancellerManager::Ref();
    rozozi::KContextMutex hold(manager.mutex);
    const uint32_t board = SystemInfo::Ref().BaseBoard;
    if (!canceller || (board != 3 && board != 1))
        return;
    if (device == kWholeCanceller)
        canceller->Initialize();
    else
        canceller->InitializeDevice(uint32_t(device));
}

int HardwareSet::ChannelOffset(int type, int index) {
    if (type != 0)
        return ChannelTypeOffset(type);
    return ChannelTypeOffset(0) + index * (KEmbeddedBoard::TType == 1 ? 30 : 24);
}

int HardwareSet::ChannelIndexInType(int channel) {
    return channel - ChannelTypeOffset(ChannelType(channel));
}

int HardwareSet::CpuChanToTS(int channel) {
    std::call_once(cpuMaskOnce, [this] {
        const int count = CpuChannelCount();
        cpuMask = count > 64 ? 3 : count > 32 ? 1 : 0;
    });
    return (channel ^ cpuMask) + kCpuTimeslotBase;
}

void CreateHardwareSet() {
    // Models are never deleted: the command sets keep the model they were
    // built with for the life of the process.
    static std::vector<std::unique_ptr<HardwareSet>> built;
    const SystemInfo& info = SystemInfo::Ref();
    std::unique_ptr<HardwareSet> model = BuildModel(info);
    KEmbeddedBoard::Hardware = model.get();
    if (!model) {
        RebootOnFatalError("NULL Hardware, unimplemented archtecture?");
        return;
    }
    KEmbeddedBoard::BoardModel = model->model;
    built.push_back(std::move(model));
}

HardwareSet& BoardHardware() {
    if (!KEmbeddedBoard::Hardware)
        CreateHardwareSet();
    return *KEmbeddedBoard::Hardware;
}
