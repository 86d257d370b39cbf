#pragma once
// The board's FPGA in process for the board benchmarks: a modular layout of
// four E1 links, and the control port's driver core over the system-on-chip
// stand-in with the simulated FPGA at its far end, its bursts counted (and
// recorded on request) at the device node.

#include <cstdint>
#include <vector>

#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Core/SystemInfo.h"
#include "kmcasp_core.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/soc/KSoc.h"
#include "tests/support/KTestEnvironment.h"

namespace bench {

// Four E1 links of 30 channels on two trunk modules; CPU channels only.
class KModularE1Layout : public HardwareSet {
public:
    KModularE1Layout() : HardwareSet(6) {}
    rozozi::kstring FpgaFileName() override { return "obx_modular.bin"; }
    int LineHasVec(int, int) override { return 0; }
    int TypeHasVec(int) override { return 0; }
    int LinkHasVec(int) override { return 0; }
    void BuildChannelMap(int) override {}
    int SlotAddrOfDev(int, int device) override { return device / 2; }
    int SlotAddrOfVec(int, int group) override { return group / 2; }
    int SubDeviceAddrOf(int, int device) override { return device % 2; }
    int TdmChanToTS(int, int group, int channel) override { return 32 * group + channel + 1; }
    int VecSChanToTS(int, int, int) override { return kNoVecTimeslot; }
    int VecRChanToTS(int, int, int) override { return kNoVecTimeslot; }
    int CpuChannelCount() override { return 120; }
    int TdmCount(int type) override { return type == 0 ? 120 : 0; }
    int LinkChannelCount(int) override { return 30; }
    int ChannelType(int) override { return 0; }
};

// The device nodes, counting the control-port bursts and keeping the bytes
// of the ones recorded.
class KCountingNodes : public obxsim::KObxDevices {
public:
    long Ioctl(int descriptor, unsigned long request, void* record) override {
        if (request == KMCASP_BURST_RW) {
            ++bursts;
            const auto* burst = static_cast<board::KMcaspBurstRecord*>(record);
            if (recording)
                recorded.insert(recorded.end(), burst->sendData, burst->sendData + burst->length);
        }
        return KObxDevices::Ioctl(descriptor, request, record);
    }
    uint64_t bursts = 0;
    bool recording = false;
    std::vector<uint8_t> recorded;
};

// The bridge open on the simulated FPGA, for the whole benchmark program.
struct KFpgaBench {
    KFpgaBench() {
        rozozi::test::KTestEnvironment::Get();
        SystemInfo::Ref().ReplacedBoardNumber = 1;
        soc::KSoc::Get().Reset();
        fpga.Wire(soc::KSoc::Get());
        nodes.fpga = &fpga;
        kmcasp_init(ports, &engine, &kmcasp_offload);
        board::KDeviceNode::Install(&nodes);
        KMcaspBridge::bridge = nodes.Open("/dev/kmcasp0", 0);
    }
    kos_cdev ports[2]{}, engine{};
    obxsim::KObxFpgaCore fpga;
    KCountingNodes nodes;
};

}  // namespace bench
