// The board R2 engine on the simulated module: links 0 and 1 of the trunk
// modules' stand-in cabled to each other, their framers carrying the CAS
// bits, the DSP's generators sounding the MFC signals, which reach the other
// link's DSP channel (the FPGA's switch and the cable) and its MFC
// receivers. The framer passes, the DSP exchanges and the timer passes are
// driven from the test, on the program's virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/tests/KDspTestSupport.h"
#include "board/Core/Framer/tests/KFramerTestSupport.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/MtFramerManager.h"
#include "board/Core/R2/tests/KR2TestSupport.h"
#include "platform/obxsim/KObxToneRenderer.h"
#include "ROzozi/tests/KTempDir.h"

namespace board::test {
namespace {

using namespace KRiviz;

// The board's own port, the host's events recorded.
class KBoardPortToHost : public KRecordingR2Port {
public:
    void SetCasBits(uint32_t l, uint32_t p, uint8_t abcd) override {
        KR2Port::SetCasBits(l, p, abcd);
    }
    void SwitchAudio(uint32_t l, uint32_t p, bool on) override { KR2Port::SwitchAudio(l, p, on); }
    void SetMfcDetection(uint32_t c, MfcDetection d) override { KR2Port::SetMfcDetection(c, d); }
    void SetInputVolume(uint32_t c, int32_t v) override { KR2Port::SetInputVolume(c, v); }
    void ClearTone(uint32_t c) override { KR2Port::ClearTone(c); }
    void SendMfc(uint32_t c, bool forward, uint32_t s) override { KR2Port::SendMfc(c, forward, s); }
    void StartCadence(uint32_t c, const KGenerateCadenceMsg& m) override {
        KR2Port::StartCadence(c, m);
    }
    void StopCadence(uint32_t c) override { KR2Port::StopCadence(c); }
};

class R2CabledLinksTest : public KDspTest {
protected:
    R2CabledLinksTest() : renderer(files.path) {
        fpga.Wire(chip);
        trunk.Attach(fpga);
        nodes.fpga = &fpga;
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        saved = DescribeFourLinkBoard(layout);
        trunk.Cable(0x00, 0x01);
        FpgaTrunkV2CommandSet::Ref().ReadRegister(0, 0x3F);
        MtFramerManager::Init(4);
        LoadDsp();
        dsp.renderer = &renderer;
        for (uint32_t p = 0; p < 30; ++p) {
            dsp.Hear(p, 30 + p);
            dsp.Hear(30 + p, p);
        }
        TimerManager::instance();
        KR2Port::Install(&host);
        manager = new R2Manager(120);
        MessageHandler::R2M = manager;
        // The events of the DSP go to the board core, not to the recorder.
        KDspEventTarget::Install(nullptr);
    }
    ~R2CabledLinksTest() override {
        MessageHandler::R2M = nullptr;
        delete manager;
        KR2Port::Install(nullptr);
        MtFramerManager::Terminate();
        dsp.renderer = nullptr;
        KEmbeddedBoard::Hardware = saved;
        LinkHandler::LinkCount = 0;
        EXPECT_EQ(fpga.ProtocolErrors(), std::vector<std::string>{});
        EXPECT_EQ(trunk.faults, std::vector<std::string>{});
        EXPECT_EQ(dsp.Errors(), std::vector<std::string>{});
        KMcaspBridge::Close();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        nodes.fpga = nullptr;
    }

    // One framer pass, one DSP exchange with the event frame's signals
    // handed on, one timer pass.
    void Step() {
        MtFramerManager::Pass();
        while (Cycle()) {
        }
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(TimerManager::PassPeriodMs);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    }
    // Steps until the event is among those sent (at most 60 s of the
    // module's time); every event of the wait kept in seen.
    bool StepUntil(const std::string& event) {
        for (int i = 0; i < 2400; ++i) {
            Collect();
            if (std::find(seen.begin(), seen.end(), event) != seen.end())
                return true;
            Step();
        }
        return false;
    }
    // The events of position 0 of either link (the call's channels).
    void Collect() {
        for (const auto& e : host.TakeEvents())
            if (e.code != Evt::R2_DBG_LOG && e.id == 0)
                seen.push_back(EventText(e));
    }
    // Steps until n steps in a row brought no event of the call's channels.
    bool Quiet(int n) {
        for (int i = 0, calm = 0; i < 2400; ++i) {
            const size_t before = seen.size();
            Step();
            Collect();
            calm = seen.size() == before ? calm + 1 : 0;
            if (calm >= n)
                return true;
        }
        return false;
    }
    static void Command(comm::KEnvelope envelope) { RunCommand(envelope); }

    KTempDir files;
    obxsim::KObxToneRenderer renderer;
    obxsim::KObxFpgaCore fpga;
    obxsim::KObxTrunk trunk;
    KTestLayout layout;
    HardwareSet* saved = nullptr;
    KBoardPortToHost host;
    R2Manager* manager = nullptr;
    std::vector<std::string> seen;
};

TEST_F(R2CabledLinksTest, ACallCrossesTheCableFromLinkZeroToLinkOne) {
    for (uint32_t link : {0u, 1u}) {
        KLinkConfig config;
        config.lineType = KLinkConfig::E1Line;
        config.clockFromLine = link == 0 ? 1 : 0;
        config.cas = 1;
        config.startTime = 200;
        config.signaling = 1;  // R2 on the module
        Command(comm::KEnvelope(ControlModule, Cmd::LINK_CONFIG_SEND, link, 0, config));
        MtFramerManager::StartLink(link);
    }
    ASSERT_TRUE(StepUntil("RELEASE 0/0")) << ::testing::PrintToString(seen);
    ASSERT_TRUE(StepUntil("RELEASE 1/0")) << ::testing::PrintToString(seen);
    // The links' start settles (both sides' idle crossing) before a call.
    ASSERT_TRUE(Quiet(20));
    seen.clear();
    KLogger::OverwriteOption(klsR2, klR2Signaling);

    KR2MakeCall call;
    call.called = "1234";
    call.calling = "";
    call.category = 1;
    Command(comm::KEnvelope(ControlModule, Cmd::R2_MAKE_CALL, 0, 0, call));
    ASSERT_TRUE(StepUntil("NEW_CALL 1/0 cat=1 B=1234 A=")) << ::testing::PrintToString(seen);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "SEIZE_RESULT 0/0 ok=1 reason=0"), seen.end());

    Command(comm::KEnvelope(ControlModule, Cmd::R2_RINGBACK, 1, 0, rozozi::KPlainData<uint8_t>(1)));
    ASSERT_TRUE(StepUntil("CALL_SUCCESS 0/0 1")) << ::testing::PrintToString(seen);
    Command(comm::KEnvelope(ControlModule, Cmd::R2_CONNECT, 1, 0));
    ASSERT_TRUE(StepUntil("CONNECT 0/0")) << ::testing::PrintToString(seen);
    EXPECT_EQ(manager->Channel(0)->State(), R2Channel::Answered);
    EXPECT_EQ(manager->Channel(30)->State(), R2Channel::Answered);
    KLogger::ReleaseOverwrittenOption(klsR2);
}

}  // namespace
}  // namespace board::test
