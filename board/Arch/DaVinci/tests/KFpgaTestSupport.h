#pragma once
// The FPGA command sets' tests run on the real control-port driver core and
// the board simulator's FPGA core as the port's far end: every burst is
// recorded as it was sent, the FPGA reads it by the command catalogue, and a
// test ends without protocol errors. The trunk modules' stand-in serves the
// framer bus and the other trunk buses.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxTrunk.h"

namespace board::test {

using Bytes = std::vector<uint8_t>;

// A trunk and line layout with echo cancellers where a test wants them:
// link l's channel c on timeslot 32 l + c + 1 (+1 more from channel 15, as
// E1 skips timeslot 16), cancellers at 1024 (send) and 1536 (receive) plus
// 64 l + c for trunks, 2000 and 2100 plus the line for lines.
class KTestLayout : public HardwareSet {
public:
    KTestLayout() : HardwareSet(9) {}
    // Two links in the first trunk block, the next two in the second.
    int SlotAddrOfDev(int, int device) override { return device / 2; }
    rozozi::kstring FpgaFileName() override { return "test.bin"; }
    int LineHasVec(int type, int index) override { return type == 1 && index % 2 == 1; }
    int TypeHasVec(int type) override { return type == 2 && fxsVec; }
    int LinkHasVec(int link) override { return link == vecLink; }
    void BuildChannelMap(int) override {}
    int SlotAddrOfVec(int, int) override { return 0; }
    int SubDeviceAddrOf(int, int device) override { return device % 2; }
    int TdmChanToTS(int type, int group, int channel) override {
        if (type != 0)
            return 300 + 10 * type + channel;
        return 32 * group + channel + 1 + (channel >= 15 ? 1 : 0);
    }
    int VecSChanToTS(int type, int group, int channel) override {
        return type == 0 ? 1024 + 64 * group + channel : 2000 + 10 * type + channel;
    }
    int VecRChanToTS(int type, int group, int channel) override {
        return type == 0 ? 1536 + 64 * group + channel : 2100 + 10 * type + channel;
    }
    int CpuChannelCount() override { return cpuChannels; }
    int TdmCount(int type) override { return type == 0 ? 0 : lines[type]; }
    int LinkChannelCount(int) override { return KEmbeddedBoard::TType == 1 ? 30 : 24; }
    int ChannelType(int) override { return 0; }
    int ChannelTypeOffset(int type) override { return type == 0 ? 0 : 60 + 4 * type; }

    int cpuChannels = 0;
    int lines[4] = {0, 0, 0, 0};
    bool fxsVec = false;
    int vecLink = -1;
};

// The device nodes, recording the control-port bursts and failing them on
// request.
class KRecordingSocNodes : public KSocDeviceNodes {
public:
    long Ioctl(int descriptor, unsigned long request, void* record) override {
        if (request == KMCASP_BURST_RW) {
            const auto* burst = static_cast<KMcaspBurstRecord*>(record);
            {
                // The framer thread and the test's own thread both send.
                std::lock_guard<std::mutex> hold(recording);
                bursts.emplace_back(burst->sendData, burst->sendData + burst->length);
            }
            if (failBursts)
                return -EIO;
        }
        return KSocDeviceNodes::Ioctl(descriptor, request, record);
    }
    std::vector<Bytes> bursts;
    bool failBursts = false;
    std::mutex recording;
};

class KFpgaTest : public KBoardTest {
protected:
    KFpgaTest() : modules(rozozi::test::KTestEnvironment::Get().ModuleRoot(), &TestClock()) {
        soc::KSoc::Get().Reset();
        fpga.Wire(soc::KSoc::Get());
        trunk.Attach(fpga);
        nodes.fpga = &fpga;
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        logStart = LogStartAfterHeldLines();
    }
    ~KFpgaTest() override {
        EXPECT_EQ(fpga.ProtocolErrors(), std::vector<std::string>{});
        EXPECT_EQ(trunk.faults, std::vector<std::string>{});
        KMcaspBridge::Close();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        KLogger::ReleaseOverwrittenOption(klsRIViZ);
    }
    // The FPGA layer's lines since the test began (the label's padding
    // removed, the board prefix kept off).
    std::vector<std::string> FpgaLines() const {
        std::vector<std::string> texts;
        FlushLog();
        for (const KBoardLine& line : NewLines()) {
            const std::string text = line.text.substr(line.text.find_first_not_of(' '));
            if (text.rfind("|D0| ", 0) == 0)
                texts.push_back(text.substr(5));
        }
        return texts;
    }
    static void TraceCommands() { KLogger::OverwriteOption(klsRIViZ, klRivizDebug); }

    KSocModuleSystem modules;
    KRecordingSocNodes nodes;
    obxsim::KObxFpgaCore fpga;
    obxsim::KObxTrunk trunk;
};

}  // namespace board::test
