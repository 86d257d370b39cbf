/*
 * Runs FXS boards against fake interfaces and checks line numbering, event routing, configuration
 * commands, protocol tables, firmware choice and a ring from end to end. The fixture writes the
 * descriptors and YAML files, brings a board up, and hands out its lines as channel references
 * that it keeps until teardown. What a board sends is read back through Sent, which also empties
 * the record, so several tests call it just to drop earlier traffic. Time is virtual, so a test
 * advances the clock or passes elapsed milliseconds itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "VX9/Channels/KCASFXSChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/E1/tests/KE1TestSupport.h"
#include "VX9/Mixer/KMixerConfig.h"
#include "VX9/FXS/KFXSDevice.h"
#include "VX9/FXS/KFXSRingThread.h"
#include "VX9/KCommandParams.h"
#include "VX9/KProtocolDefs.h"

using namespace e1test;

namespace {

using Lines = std::vector<std::string>;

class KFXSDeviceTest : public KE1Fixture {
protected:
    // The descriptors and both YAML files must be on disk before the configuration singletons are
    // fetched with true at the end, because the boards made later take their channel groups from
    // that configuration.
    void SetUp() override {
        KE1Fixture::SetUp();
        for (const char* name : {"qfxs300.dat", "qfxs300spx.dat"})
            mixtest::WriteDescriptor(name, kE1Descriptor);
        vx9test::WriteConfig("profiles.yaml",
                             std::string(vx9test::kProfiles) + "  Phones: {Type: FXS}\n");
        // One entry for serial 4711 names the Phones group twice, once per link, which matches the
        // two links Make uses by default.
        vx9test::WriteConfig("devices.yaml",
                             "Devices:\n" + vx9test::DeviceEntry(4711, {"Phones", "Phones"}));
        config::KConfig<config::KChannelGroupProfiles>::instance(true);
        config::KConfig<config::DeviceConfigs>::instance(true);
    }
    // The order matters: the ring scheduler knows the board and its lines, so it goes first, then
    // the held channel references, and last the boards those channels belong to.
    void TearDown() override {
        KFXSRingThread::destroy();
        held.clear();
        // A board that goes rests a second of the program's virtual time.
        std::atomic<bool> gone{false};
        // Destroying a board waits on virtual time, and that time moves only when someone advances
        // it. The boards are therefore cleared on a second thread while this one steps the clock
        // by 100 ms until the flag is set; clearing them here directly would block for good.
        std::thread release([&] {
            boards.clear();
            gone = true;
        });
        while (!gone) {
            vx9test::ChannelClock().Advance(100);
            std::this_thread::yield();
        }
        // The thread captures locals by reference, so it must have ended before this function
        // returns.
        release.join();
        KE1Fixture::TearDown();
    }
    template <typename Board>
    KTestE1<Board>& Make(uint32_t type, uint32_t model, unsigned links = 2) {
        bridge.image = IdentificationImage(links);
        return Bring(std::make_unique<KTestE1<Board>>(type, model));
    }
    // The reference is stored in held so that the channel stays referenced after this returns.
    // Growth of the vector does no harm, as the result refers to the channel and not to the
    // vector's element.
    KCASFXSChannel& Line(KMixerDevice& board, uint32_t number) {
        held.push_back(board.GetChannelList().GetChannel(number));
        return held.back().Get<KCASFXSChannel>();
    }
    std::vector<KChannelRef> held;
};

TEST_F(KFXSDeviceTest, LinesAreFifteenPerLinkAndTheSecondLinkIsNumberedFromThirtyOnTheDsp) {
    EXPECT_EQ(Make<KFXSDevice>(9, 1, 1).GetChannelCount(), 15);
    auto& board = Make<KFXSDevice>(9, 1, 2);
    EXPECT_EQ(board.GetChannelCount(), 30);
    EXPECT_EQ(board.GetTech(), "FXS");
    EXPECT_EQ(Line(board, 14).GetTimeSlot(), 14u);
    EXPECT_EQ(Line(board, 15).GetTimeSlot(), 30u);
    EXPECT_EQ(Line(board, 29).GetTimeSlot(), 44u);
    const struct {
        int line, dsp;
    } toDsp[] = {{0, 0}, {14, 14}, {15, 30}, {29, 44}, {30, -1}, {-1, -1}};
    for (const auto& c : toDsp)
        EXPECT_EQ(KFXSDevice::TranslateChannelNumberToDsp(c.line), c.dsp) << c.line;
    const struct {
        int dsp, line;
    } fromDsp[] = {{0, 0}, {14, 14}, {15, -1}, {29, -1}, {30, 15}, {44, 29}, {45, -1}, {-1, -1}};
    for (const auto& c : fromDsp)
        EXPECT_EQ(KFXSDevice::TranslateChannelNumberFromDsp(c.dsp), c.line) << c.dsp;
}

TEST_F(KFXSDeviceTest, LineBitsOfADspChannelReachItsLineAndTheBufferKeepsTheDspNumber) {
    auto& board = Make<KFXSDevice>(9, 1);
    board.StartOperation();
    board.SendConfig();
    KCASFXSChannel& line = Line(board, 15);
    // DSP channel 30 (31 in the event) is line 15.
    Bytes event = {0x87, 31, KCASFXSChannel::LineOnHook};
    board.ProcessEvent(0, event.data(), kdmImmediate, 0);
    EXPECT_EQ(line.GetReceivedBits(), KCASFXSChannel::LineOnHook);
    // The translation to a line must not be written back into the event buffer; whoever reads the
    // buffer afterwards still finds the DSP number.
    EXPECT_EQ(event[1], 31);
    // DSP channels without a line, and channel byte 0, are skipped.
    const int length = static_cast<int>(board.GetEvtDef(0x87)->MessageLength);
    // The byte is the DSP channel plus one. So 16 and 30 stand for channels 15 and 29, the two
    // ends of the gap, 46 stands for 45, just past the last line, and 0 has no channel at all.
    // Each call still returns the full message length, so a reader can step over the event.
    for (uint8_t channel : {16, 30, 46, 0}) {
        Bytes skipped = {0x87, channel, KCASFXSChannel::LineOffHook};
        EXPECT_EQ(board.ProcessEvent(0, skipped.data(), kdmImmediate, 0), length) << int(channel);
        EXPECT_EQ(skipped[1], channel);
    }
    // Looks at the thirty lines in turn, since a wrong translation would put the off-hook bits on
    // some other line rather than lose them.
    for (uint32_t n = 0; n < 30; ++n)
        EXPECT_NE(Line(board, n).GetReceivedBits(), KCASFXSChannel::LineOffHook) << n;
}

TEST_F(KFXSDeviceTest, AReloadSendsTheFeatureSetAndTheEchoConfigurationOnceConfigured) {
    auto& board = Make<KFXSDevice>(9, 1);
    board.StartOperation();
    // Empties what StartOperation sent, so the two checks after the reload see only the reload's
    // own commands. Before SendConfig a reload must send nothing.
    Sent(0);
    Sent(1);
    board.ConfigReloaded();
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_TRUE(Sent(1).empty());
    board.SendConfig();
    Sent(0);
    Sent(1);
    board.ConfigReloaded();
    // The feature set, then the common DSP settings, which give an FXS
    // board (type 9) no AGC gains.
    const std::vector<Bytes> second = Sent(1);
    // An assertion rather than an expectation, because the lines below index into the vector and
    // would read past its end if it were shorter.
    ASSERT_EQ(second.size(), 7u);
    EXPECT_EQ(second.front(), (Bytes{0x4F, 0x06}));
    EXPECT_EQ(second[1][0], KMixerConfig::CmdDtmfSuppression);
    EXPECT_EQ(second.back(), (Bytes{0x4B, 0x80, 0x00}));
    // Interface 0 gets other commands too, so only codes 0x45 and 0x43 are kept; their relative
    // order is part of the comparison.
    std::vector<Bytes> echo;
    for (const Bytes& command : Sent(0))
        if (command[0] == 0x45 || command[0] == 0x43)
            echo.push_back(command);
    EXPECT_EQ(echo, (std::vector<Bytes>{{0x45, 0x00, 0x0F, 0x00, 0x00, 0x02, 0x00},
                                        {0x45, 0x0F, 0x0F, 0x00, 0x1E, 0x02, 0x0F},
                                        {0x45, 0xFF, 0x40, 0x03, 0x00, 0x02, 0x1E},
                                        {0x43, 0x00, 0x40, 0x08}}));
}

TEST_F(KFXSDeviceTest, TheSpxVariantHasNoPlayRecordOrCtBus) {
    // Both board types are brought up first, because the handlers are then looked up per type
    // number and need the definitions of 9 and of 10.
    Make<KFXSDevice>(9, 1);
    Make<KFXSSpxDevice>(10, 0);
    // A refused command is recognised by its handler: it is bound to CmdNotAvailable instead of
    // being left out of the table.
    const KDefHandler none = reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
    auto handler = [](int type, int code) {
        return ProtocolDefsManager->GetDef(type, kctCommand, code)->Handler;
    };
    EXPECT_EQ(handler(10, 98), none);   // CM_PLAY_FROM_FILE
    EXPECT_EQ(handler(10, 147), none);  // CM_SETUP_H100
    // Code 147 is refused on type 10, yet 146 keeps a working handler there. Type 9 serves as the
    // contrast, with both codes bound.
    EXPECT_NE(handler(10, 146), none);  // CM_SEND_RANGE_TO_CTBUS
    EXPECT_NE(handler(9, 147), none);
    EXPECT_NE(handler(9, 146), none);
    EXPECT_EQ(ProtocolDefsManager->GetDef(10, kctEvent, 0x87)->Handler,
              reinterpret_cast<KDefHandler>(&KMixerMessageHandler::OnCLH_SINALIZACAO_CAS));
}

TEST_F(KFXSDeviceTest, EachSpxModelLoadsItsImages) {
    // The fake interface records an FPGA load as name, "@" and a decimal number, so 0x3F00 shows
    // up as 16128.
    const std::string at = "@" + std::to_string(0x3F00);
    const Lines older = {"q2e1600af0.qfw" + at, "q2e1600af1.qfw" + at, "q2e1600af2.qfw" + at};
    const Lines spx = {"q2e1600aSf0.qfw" + at, "q2e1600aSf1.qfw" + at, "q2e1600aSf2.qfw" + at};
    const std::string data = std::string(KHostSystem::GetWorkDirectory()) + "data/";
    // Model 1 alone takes the older FPGA files and logs the warning. The DSP image on interface 0
    // is chosen separately: models 1 and 3 share one, models 0 and 2 the other.
    const struct {
        uint32_t model;
        Lines fpga;
        const char* imageA;
        size_t warnings;
    } cases[] = {
        {0, spx, "q2e1600aS85-60-BR.qfw", 0},
        {1, older, "q2e1600aE85-60-BR.qfw", 1},
        {2, spx, "q2e1600aS85-60-BR.qfw", 0},
        {3, spx, "q2e1600aE85-60-BR.qfw", 0},
    };
    for (const auto& c : cases) {
        auto& board = Make<KFXSSpxDevice>(10, c.model);
        // The log keeps growing over the cases, so the count is taken before the load and only the
        // difference is checked.
        const size_t before =
            mixtest::ApiLogCount("FPGA correction of QE1Spx, Q2E1 based effected in version 1.6.0");
        // Drops whatever was loaded while the board came up, leaving just the files that
        // SendFirmware loads.
        Intf(0).fpga.clear();
        Intf(0).files.clear();
        Intf(1).files.clear();
        board.SendFirmware();
        EXPECT_EQ(Intf(0).fpga, c.fpga) << c.model;
        EXPECT_EQ(Intf(1).files, Lines{data + "qfxs30.qfw"}) << c.model;
        EXPECT_EQ(Intf(0).files, Lines{data + c.imageA}) << c.model;
        EXPECT_EQ(
            mixtest::ApiLogCount("FPGA correction of QE1Spx, Q2E1 based effected in version 1.6.0"),
            before + c.warnings)
            << c.model;
    }
}

TEST_F(KFXSDeviceTest, AMakeCallOnTheSecondLinkRingsItsDspTimeSlot) {
    auto& board = Make<KFXSDevice>(9, 1);
    board.StartOperation();
    board.SendConfig();
    KFXSRingThread::instance().addFXSRingInterfaces(0, &board, 15);
    KCASFXSChannel& line = Line(board, 15);
    // The on-hook state and the physical OK bring the line to where it accepts a call; MakeCall is
    // asserted to succeed below.
    line.HandleLineStateChange(KCASFXSChannel::LineOnHook);
    line.OnPhysicalOk();
    Sent(0);
    std::string text = "ring_on=\"1000\" ring_off=\"4000\"";
    KMakeCallParams params(text.data());
    ASSERT_EQ(line.MakeCall(&params), ksSuccess);
    // The test plays the ring thread. The first quantum switches the ring on and asks to be called
    // again in 1000 ms; the second reports those 1000 ms as elapsed, switches it off and asks for
    // the 4000 ms pause.
    EXPECT_EQ(KFXSRingThread::instance().Quantum(0), 1000u);
    EXPECT_EQ(KFXSRingThread::instance().Quantum(1000), 4000u);
    EXPECT_EQ(Sent(0), (std::vector<Bytes>{{0x18, 0x1F, 0x01}, {0x18, 0x1F, 0x09}}));
}

}  // namespace
