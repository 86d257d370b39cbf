// The board application's framer manager and control-protocol client as
// their own process, for runs against the host's module server: a module of
// the board number given with two E1 links whose framers (the simulated
// board's, in process) are cabled to each other. The host configures and
// starts the links; SIGUSR1 unplugs the cable, SIGUSR2 plugs it back,
// SIGTERM ends the connection and the framers. A second argument names a
// pcap file that gets every D-channel frame crossing the cable.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/SystemInfo.h"
#include "kmcasp_core.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxTrunk.h"
#include "platform/soc/KSoc.h"

namespace {

// The module's shell commands (insmod, mknod ...) have nothing to do here:
// the driver's core is loaded in process.
class KInProcessSystem : public board::KModuleSystem {
public:
    int Run(const std::vector<std::string>&, bool) override { return 0; }
    void Reboot() override { std::printf("framer: reboot refused\n"); }
};

// Two E1 links on framers 0 and 1 of the first trunk block; channel c of
// link l on timeslot 32 l + c + 1 (skipping timeslot 16).
class KTwoLinkBoard : public HardwareSet {
public:
    KTwoLinkBoard() : HardwareSet(6) {}
    rozozi::kstring FpgaFileName() override { return "obxsim.bin"; }
    int LineHasVec(int, int) override { return 0; }
    int TypeHasVec(int) override { return 0; }
    int LinkHasVec(int) override { return 0; }
    void BuildChannelMap(int) override {}
    int SlotAddrOfDev(int, int) override { return 0; }
    int SlotAddrOfVec(int, int) override { return 0; }
    int SubDeviceAddrOf(int, int device) override { return device; }
    int TdmChanToTS(int, int group, int channel) override {
        return 32 * group + channel + 1 + (channel >= 15 ? 1 : 0);
    }
    int VecSChanToTS(int, int, int) override { return kNoVecTimeslot; }
    int VecRChanToTS(int, int, int) override { return kNoVecTimeslot; }
    int CpuChannelCount() override { return 60; }
    int LinkChannelCount(int) override { return 30; }
    int ChannelType(int) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <board number> [<pcap file>]\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGUSR1, SIGUSR2})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    SystemInfo& info = SystemInfo::Ref();
    info.Loaded = true;
    info.MacBoardNumber = uint32_t(std::strtoul(argv[1], nullptr, 10));
    info.LinkCount = 2;
    info.TrunkVersion = 2;
    HardwareInit::NeverReboot = true;

    KInProcessSystem system;
    board::KModuleSystem::Install(&system);
    obxsim::KObxFpgaCore fpga;
    fpga.Wire(soc::KSoc::Get());
    obxsim::KObxTrunk trunk;
    trunk.Attach(fpga);
    trunk.Cable(0x00, 0x01);
    trunk.hdlcCable.Cable(0, 1);
    if (argc > 2 && !trunk.hdlcCable.Tap(argv[2])) {
        std::fprintf(stderr, "framer: cannot write %s\n", argv[2]);
        return 1;
    }
    kos_cdev ports[2]{}, engine{};
    if (kmcasp_init(ports, &engine, &kmcasp_offload) != 0) {
        std::fprintf(stderr, "framer: the serial audio port's core did not load\n");
        return 1;
    }
    obxsim::KObxDevices nodes;
    nodes.fpga = &fpga;
    board::KDeviceNode::Install(&nodes);
    KTwoLinkBoard board;
    KEmbeddedBoard::Hardware = &board;

    TimerManager::instance();
    TimerManager::start();
    MtFramerManager::Init(info.LinkCount);
    LinkHandler::LinkCount = CASHandler::LinkCount = HdlcHandler::HdlcCount = info.LinkCount;
    static std::vector<uint32_t> positions(info.LinkCount, 30);
    CASHandler::TimeSlotsPerLinkList = &positions;

    KRiviz::KRivizClient::Instance();
    std::printf("framer: announced\n");
    std::fflush(stdout);
    for (;;) {
        int signalNumber = 0;
        sigwait(&signals, &signalNumber);
        if (signalNumber == SIGTERM)
            break;
        const bool plugged = signalNumber == SIGUSR2;
        trunk.Plug(0x00, plugged);
        std::printf("framer: %s\n", plugged ? "plugged" : "unplugged");
        std::fflush(stdout);
    }
    KRiviz::KRivizClient::Release();
    MtFramerManager::Terminate();
    {
        std::lock_guard<std::mutex> hold(trunk.lock);
        trunk.hdlcCable.CloseTap();
    }
    board::KDeviceNode::Install(nullptr);
    kmcasp_exit();
    for (const std::string& error : fpga.ProtocolErrors())
        std::printf("framer: FPGA protocol error: %s\n", error.c_str());
    for (const std::string& fault : trunk.faults)
        std::printf("framer: device fault: %s\n", fault.c_str());
    std::printf("framer: stopped\n");
    std::fflush(stdout);
    return 0;
}
