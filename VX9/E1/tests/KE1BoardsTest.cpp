/*
 * Checks what sets the E1 boards apart: the firmware images they load, their link and channel
 * counts, the handlers in their command and event tables, and the way board events reach the
 * application. The fixture brings up a board over a simulated bridge whose interfaces record what
 * is loaded and sent, and the tests compare those records. Handler tables are looked up by device
 * type, so a test first makes one board of each type it asks about. Event tests inject raw bytes
 * into an interface and wait for the resulting application events.
 */
#include <gtest/gtest.h>

#include "VX9/E1/KE1FXSSpxDevice.h"
#include "VX9/E1/KE1PRDevice.h"
#include "VX9/E1/KE1SpxDevice.h"
#include "VX9/E1/KnE1Device.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/E1/tests/KE1TestSupport.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelEvent.h"

using namespace e1test;

namespace {

using Lines = std::vector<std::string>;

// Tests call Make for a running board, then Reload and Loaded to see which images a given DSP type
// selects.
class KE1BoardsTest : public KE1Fixture {
protected:
    template <typename Board>
    KTestE1<Board>& Make(uint32_t type, uint32_t model, unsigned links = 2) {
        // The image has to be in place before the board is brought up, because a board such as
        // KnE1Device reads its link count from it when it gets its bridge.
        bridge.image = IdentificationImage(links);
        return Bring(std::make_unique<KTestE1<Board>>(type, model));
    }
    static std::string Data(const std::string& name) {
        return std::string(KHostSystem::GetWorkDirectory()) + "data/" + name;
    }
    // The FPGA steps of interface 0 and the images of interfaces 1 and 0.
    Lines Loaded() {
        // The list has a fixed order, FPGA steps, then B images, then A images, whatever order the
        // two interfaces were loaded in. The expected lists are built the same way.
        Lines loaded = Intf(0).fpga;
        for (const std::string& file : Intf(1).files)
            loaded.push_back("B " + file);
        for (const std::string& file : Intf(0).files)
            loaded.push_back("A " + file);
        return loaded;
    }
    // Bringing the board up has already loaded firmware once, so the records are emptied first.
    // The DSP type must be set before SendFirmware, which chooses the image by it.
    void Reload(KMixerDevice& board, int dspType) {
        Intf(0).fpga.clear();
        Intf(0).files.clear();
        Intf(1).files.clear();
        Intf(0).dspType = dspType;
        board.SendFirmware();
    }
};

TEST_F(KE1BoardsTest, EachBoardLoadsTheImagesOfItsModel) {
    // The suffix is the address in decimal, so 0x3F00 gives "@16128".
    const std::string at = "@" + std::to_string(0x3F00);
    const Lines older = {"q2e1600af0.qfw" + at, "q2e1600af1.qfw" + at, "q2e1600af2.qfw" + at};
    const Lines spx = {"q2e1600aSf0.qfw" + at, "q2e1600aSf1.qfw" + at, "q2e1600aSf2.qfw" + at};
    // The FPGA list is taken by value, so the shared lists stay unchanged from one case to the
    // next. With three FPGA steps the expected result has five entries.
    auto with = [](Lines fpga, const std::string& b, const std::string& a) {
        fpga.push_back("B " + Data(b));
        fpga.push_back("A " + Data(a));
        return fpga;
    };
    {
        // Model 0 expects no FPGA steps at all, only the two DSP images.
        auto& plain = Make<KnE1Device>(0, 0);
        Reload(plain, 1);
        EXPECT_EQ(Loaded(), with({}, "q2e1600b.qfw", "q2e1600aE85-60-BR.qfw"));
        Reload(plain, 0);  // the DSP type only counts on later models
        EXPECT_EQ(Loaded(), with({}, "q2e1600b.qfw", "q2e1600aE85-60-BR.qfw"));
    }
    {
        auto& plain = Make<KnE1Device>(0, 1);
        Reload(plain, 0);
        EXPECT_EQ(Loaded(), with(older, "q2e1600b.qfw", "q2e1600aE86-60.qfw"));
    }
    {
        auto& first = Make<KE1SpxDevice>(7, 1);
        Reload(first, 0);
        EXPECT_EQ(Loaded(), with(older, "q2e1600b.qfw", "q2e1600aE85-60-BR.qfw"));
        // At least one line is asked for, not exactly one, since Make and Reload each load the
        // firmware of this board.
        EXPECT_GE(mixtest::ApiLogCount("FPGA correction took effect in version 1.6.0"), 1u);
    }
    {
        auto& second = Make<KE1SpxDevice>(7, 2);
        Reload(second, 0);
        EXPECT_EQ(Loaded(), with(spx, "q2e1600b.qfw", "q2e1600aS85-60-BR.qfw"));
    }
    {
        auto& fxs = Make<KE1FXSSpxDevice>(16, 1);
        Reload(fxs, 0);
        EXPECT_EQ(Loaded(), with(spx, "qfxs45.qfw", "q2e1600aS85-60-BR.qfw"));
    }
    {
        // On this model of the recorder the DSP type decides the A image: type 0 takes the S86 one
        // and type 1 the S85 one. The E1 Spx board of model 2 above takes the S85 image with type
        // 0 already.
        auto& recorder = Make<KE1PRDevice>(3, 2);
        Reload(recorder, 0);
        EXPECT_EQ(Loaded(), with(spx, "q2e1pr.qfw", "q2e1600aS86-60.qfw"));
        Reload(recorder, 1);
        EXPECT_EQ(Loaded(), with(spx, "q2e1pr.qfw", "q2e1600aS85-60-BR.qfw"));
    }
    // Six boards are made and load once each, and the eight Reload calls add the rest: 6 + 8 = 14.
    // A case added above changes this number.
    EXPECT_EQ(bridge.resets, std::vector<bool>(14, true));  // one hard reset per load
}

TEST_F(KE1BoardsTest, AFailingBoardResetStopsTheFirmware) {
    auto& plain = Make<KnE1Device>(0, 1);
    // The reset fails only from here on, because Make itself needs a working reset to bring the
    // board up. The files recorded by that first load are cleared so that the empty list below
    // proves the second load stopped before any image.
    bridge.resetWorks = false;
    Intf(0).files.clear();
    EXPECT_THROW(plain.SendFirmware(), KDeviceException);
    EXPECT_TRUE(Intf(0).files.empty());
}

TEST_F(KE1BoardsTest, BoardsTakeTheirLinksAndChannelsFromTheirKind) {
    auto& plain = Make<KnE1Device>(0, 1, 3);
    EXPECT_EQ(plain.GetLinkCount(), 3);
    EXPECT_EQ(plain.GetChannelCount(), 90);
    EXPECT_EQ(plain.SecondaryChannels(), 90u);
    EXPECT_EQ(plain.CtbusChannels(), 90u);
    // Channels count from 0 with 30 to a link, so channel 89, the last of 90, lies on link 2.
    EXPECT_EQ(plain.GetLinkFromChannel(89)->GetIndex(), 2u);
    auto& spx = Make<KE1SpxDevice>(7, 2, 2);
    EXPECT_EQ(spx.GetChannelCount(), 60);
    EXPECT_EQ(spx.SecondaryChannels(), 0u);
    EXPECT_EQ(spx.GetMixerCapacity(), 3u);
    auto& fxs = Make<KE1FXSSpxDevice>(16, 1, 2);
    EXPECT_EQ(fxs.GetDeviceType(), 16);
    EXPECT_EQ(fxs.GetChannelCount(), 45);
    EXPECT_EQ(fxs.CtbusChannels(), 0u);
    bridge.image = IdentificationImage(6);  // the recorder does not read it
    // Six links are asked for, yet the recorder must still show two links and 60 channels.
    auto& recorder = Make<KE1PRDevice>(3, 0, 6);
    EXPECT_EQ(recorder.GetLinkCount(), 2);
    EXPECT_EQ(recorder.GetChannelCount(), 60);
    EXPECT_TRUE(recorder.RecordOnly());
}

// The three boards are made only to fill the tables of types 0, 7 and 3; their references are not
// kept, as the lookups go through the definitions manager. A command a board lacks is not an empty
// entry but points to CmdNotAvailable, which is why absence is tested by comparing with that
// handler.
TEST_F(KE1BoardsTest, HandlerTablesDifferByBoard) {
    Make<KnE1Device>(0, 1);
    Make<KE1SpxDevice>(7, 1);
    Make<KE1PRDevice>(3, 0);
    const KDefHandler setup = reinterpret_cast<KDefHandler>(&KE1Device::CmdSetupH100);
    const KDefHandler reset = reinterpret_cast<KDefHandler>(&KE1Device::CmdResetLink);
    const KDefHandler none = reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
    // The entry is dereferenced without a null test, so this helper is for codes that have a row
    // in the type's table.
    auto handler = [](int type, int code) {
        return ProtocolDefsManager->GetDef(type, kctCommand, code)->Handler;
    };
    EXPECT_EQ(handler(0, 147), setup);
    EXPECT_EQ(handler(3, 147), setup);
    EXPECT_EQ(handler(7, 147), none);
    EXPECT_EQ(handler(7, 144), none);
    EXPECT_NE(handler(0, 123), none);  // the beep
    EXPECT_EQ(handler(7, 123), none);
    EXPECT_EQ(handler(3, 57), none);  // no echo canceller on the recorder
    // CM_ISUP_RESET_CIRCUIT reaches the addressed ISUP channel.
    const KDefHandler resetCircuit =
        rowhandlers::ChannelCommandRow<&KISUPChannel::CmdResetCircuit>();
    // The application-run signalling's commands reach its channels.
    const KDefHandler forward =
        rowhandlers::ChannelCommandRow<&KOpenR2Channel::CmdSetForwardChannel>();
    const KDefHandler signalization =
        rowhandlers::ChannelCommandRow<&KCASChannel::CmdSendSignalization>();
    // The ISDN channel's own commands reach it on every E1 board.
    const KDefHandler transfer = rowhandlers::ChannelCommandRow<&KISDNChannel::CmdCallTransfer>();
    const KDefHandler userInformation =
        rowhandlers::ChannelCommandRow<&KISDNChannel::CmdUserInformation>();
    // One loop covers the plain board, the recorder and the Spx board, since these commands must
    // be bound alike on all three. The type is printed on a mismatch, as the line alone would not
    // tell which board failed.
    for (int type : {0, 3, 7}) {
        EXPECT_EQ(handler(type, 241), reset) << type;
        EXPECT_EQ(handler(type, 179), resetCircuit) << type;
        EXPECT_EQ(handler(type, 31), transfer) << type;
        EXPECT_EQ(handler(type, 43), userInformation) << type;
        EXPECT_EQ(handler(type, 10), forward) << type;
        EXPECT_EQ(handler(type, 8), signalization) << type;
        EXPECT_EQ(handler(type, 9), signalization) << type;
        EXPECT_EQ(handler(type, 11),
                  rowhandlers::ChannelCommandRow<&KCASChannel::CmdSetMfcDetection>())
            << type;
    }
    EXPECT_EQ(ProtocolDefsManager->GetDef(3, kctEvent, 0xE3)->Handler,
              reinterpret_cast<KDefHandler>(&KE1Device::EvtHardwareFail));
    // The board-run R2 reports and commands on the boards that make calls.
    const std::pair<int, KDefHandler> r2Events[] = {
        {0x81, rowhandlers::Row(&KR2Channel::OnCLH_OCUPACAO)},
        {0x83, rowhandlers::Row(&KR2FwBaseChannel::OnCLH_ATENDIMENTO)},
        {0x86, rowhandlers::Row(&KR2FwBaseChannel::OnCLH_INICIO_OCUPACAO)},
        {0x91, rowhandlers::Row(&KR2Channel::OnCLH_TERM_REM_DISP)},
        {0xA6, rowhandlers::Row(&KR2FwBaseChannel::OnCLH_RESP_OCUPACAO)},
        {0xAA, rowhandlers::Row(&KR2FwBaseChannel::OnCLH_RESP_OCUPACAO)},
        {0xB1, rowhandlers::Row(&KR2Channel::OnCLH_TERM_REM_INDISP)},
        {0xBF, rowhandlers::Row(&KR2Channel::OnCLH_TERM_REM_INDISP)},
    };
    // Type 3 is left out because the recorder makes no calls.
    for (int type : {0, 7})
        for (const auto& [code, expected] : r2Events)
            EXPECT_EQ(ProtocolDefsManager->GetDef(type, kctEvent, code)->Handler, expected)
                << type << " " << code;
    EXPECT_EQ(handler(7, 129), rowhandlers::ChannelCommandRow<&KR2Channel::CmdSendLineCond>());
    EXPECT_EQ(handler(0, 130),
              rowhandlers::ChannelCommandRow<&KR2Channel::CmdSetCallerCategory>());
    EXPECT_EQ(handler(3, 130), none) << "the recorder makes no calls";
}

// The board's channel events reach their decoder on every E1 board that
// reports them, and CM_DIAL_MFC reaches the E1 channel where calls are made.
TEST_F(KE1BoardsTest, EveryChannelEventReachesItsDecoderOnEachBoard) {
    Make<KnE1Device>(0, 1);
    Make<KE1SpxDevice>(7, 1);
    Make<KE1PRDevice>(3, 0);
    Make<KE1FXSSpxDevice>(16, 1);
    using H = KMixerMessageHandler;
    // Each row covers an inclusive range of codes, so 0xA1 to 0xA5 stands for five events with one
    // decoder. Code 0xA6 falls between two failure rows and is left out, because it is bound to
    // the seizure answer. Type 16 appears only with the 0x87 event.
    const struct {
        int first, last;
        KDefHandler decoder;
        std::vector<int> types;
    } rows[] = {
        {0x85, 0x85, rowhandlers::Row(&H::OnCLH_INDIC_TARIFACAO), {0, 3, 7}},
        {0x87, 0x87, rowhandlers::Row(&H::OnCLH_SINALIZACAO_CAS), {0, 3, 7, 16}},
        {0xA0, 0xA0, rowhandlers::Row(&H::OnCLH_LIBERACAO), {0, 3, 7}},
        {0xA1, 0xA5, rowhandlers::Row(&H::OnCLH_FALHA_E1), {0, 3, 7}},
        {0xA7, 0xA7, rowhandlers::Row(&H::OnCLH_FALHA_E1), {0, 3, 7}},
        {0xA8, 0xA8, rowhandlers::Row(&H::OnCLH_DEST_NAO_ATENDE), {0, 3, 7}},
        {0xC5, 0xC5, rowhandlers::Row(&H::OnCLH_FIM_TRANS_DTMF), {0, 3, 7}},
        {0xC9, 0xC9, rowhandlers::Row(&H::OnCLH_PULSO_DETECTADO), {0, 3, 7}},
    };
    for (const auto& row : rows)
        for (int type : row.types)
            for (int code = row.first; code <= row.last; ++code)
                EXPECT_EQ(ProtocolDefsManager->GetDef(type, kctEvent, code)->Handler, row.decoder)
                    << type << " " << std::hex << code;
    const KDefHandler dialMfc = rowhandlers::ChannelCommandRow<&KE1Channel::CmdDialMfc>();
    for (int type : {0, 7})
        EXPECT_EQ(ProtocolDefsManager->GetDef(type, kctCommand, 131)->Handler, dialMfc) << type;
    EXPECT_NE(ProtocolDefsManager->GetDef(3, kctCommand, 131)->Handler, dialMfc)
        << "the recorder dials nothing";
}

TEST_F(KE1BoardsTest, TheRecorderShowsEachLinksChannelsFromZero) {
    auto& recorder = Make<KE1PRDevice>(3, 0);
    recorder.StartOperation();
    recorder.SendConfig();
    // The events mix both links and different info values, so the renumbering of each can be told
    // apart by its place in the result.
    for (const auto& [object, info] : {std::pair{45, 0}, {12, 7}, {30, 0}})
        recorder.EnqueueEvent(object, NewEventBlock(1, 0, 0, info, nullptr, 0, VX9_OBJ_CHANNEL));
    recorder.EnqueueEvent(45, NewEventBlock(2, 0, 0, 0, nullptr, 0, VX9_OBJ_LINK));
    recorder.FlushSaveEvents();
    std::vector<std::pair<int, int>> seen;
    for (const vx9test::KSeenEvent& e : seenEvents.Await(4))
        seen.emplace_back(e.object, e.objectInfo);
    using P = std::pair<int, int>;
    // Channel 45 is 30 + 15, so it shows as channel 15 with info 1, and channel 30 as channel 0
    // with info 1. Channel 12 lies on the first link and keeps its number and its info of 7. The
    // link event also carries object 45 but must pass unchanged, as only channel events are
    // renumbered.
    EXPECT_EQ(seen, (std::vector<P>{{15, 1}, {12, 7}, {0, 1}, {45, 0}}));
}


TEST_F(KE1BoardsTest, TheRecorderPairsBothDirectionsAndGivesEachChannelItsMixer) {
    LoadE1Documents("  EnabledFeatures: {'*.*': 6}\n", "  AutoAGC: ['*.*']\n",
                    {"R2 Passive", "R2 Passive"});
    auto& recorder = Make<KE1PRDevice>(3, 0);
    recorder.StartOperation();
    // The result is dropped on purpose: this takes out what the start sent, so that the later
    // Sent(1) shows what the configuration sent.
    Sent(1);
    recorder.SendConfig();
    // Each direction is the other's forward and backward channel.
    const auto r2 = [&](uint32_t n) -> KOpenR2Channel& {
        return recorder.GetChannelList().GetChannel(n).Get<KOpenR2Channel>();
    };
    const auto number = [](const KChannelId& id) { return id.Ref()->GetNumber(); };
    // The two directions lie 30 channels apart, one link's worth: 3 pairs with 33, 0 with 30 and
    // 29 with 59. The pairs include both ends of the range and one pair seen from both sides.
    for (const auto& [channel, other] : {std::pair<uint32_t, uint32_t>{3, 33}, {33, 3}, {0, 30},
                                         {59, 29}}) {
        EXPECT_EQ(number(r2(channel).GetForwardChannel()), other) << channel;
        EXPECT_EQ(number(r2(channel).GetBackwardChannel()), other) << channel;
    }
    const std::vector<Bytes> second = Sent(1);
    EXPECT_TRUE(Holds(second, {0x3F, 0x03, 0x2A, 0x00, 0x05, 0x2A}));
    EXPECT_TRUE(Holds(second, {0x3F, 0x03, 0x2A, 0x01, 0x09, 0x0F}));
    EXPECT_FALSE(Holds(Sent(0), {0x45, 0xFF, 0x00, 0x03, 0x3C, 0x02, 0x78}));
}

// The handler is stored as a plain function pointer and cannot capture anything, so it leaves the
// timeslot it was called for in this variable. The value -1 means that no event has reached it.
int lastChannel = -1;
int RecordChannel(KChannelRef* channel, uint8_t*) {
    lastChannel = static_cast<int>((*channel)->GetTimeSlot());
    return 0;
}

TEST_F(KE1BoardsTest, TheFxsBoardDropsEventsOfLinesItDoesNotHave) {
    lastChannel = -1;  // no event of this case handled yet
    auto& fxs = Make<KE1FXSSpxDevice>(16, 1);
    // The recording handler takes the place of the row's own one, so a call to it shows that the
    // event passed the channel check.
    fxs.GetEvtDef(0xA0)->Handler = reinterpret_cast<KDefHandler>(&RecordChannel);
    // The event counts channels from 1, so 46 means index 45, one past the last of the board's 45
    // channels.
    Bytes beyond = {0xA0, 46};
    // A dropped event must still return its full length, or a walk over several events in one
    // buffer would lose its place.
    EXPECT_EQ(fxs.ProcessEvent(0, beyond.data(), kdmDeferred, 0),
              static_cast<int>(fxs.GetEvtDef(0xA0)->MessageLength));
    EXPECT_EQ(lastChannel, -1);
    Bytes last = {0xA0, 45};
    fxs.ProcessEvent(0, last.data(), kdmDeferred, 0);
    // The highest valid number, 45, arrives as timeslot 44.
    EXPECT_EQ(lastChannel, 44);
}

// The channel commands reach the class of the addressed channel on every
// E1 board, whose own answer the router does not replace.
TEST_F(KE1BoardsTest, ChannelCommandsReachTheChannelsClassOnEveryBoard) {
    Make<KnE1Device>(0, 1);
    Make<KE1SpxDevice>(7, 1);
    auto& board = Make<KE1PRDevice>(3, 0);
    // The router is a single handler for all these commands, so the same pointer is expected in
    // every row checked.
    const KDefHandler routed = reinterpret_cast<KDefHandler>(&KChannelBinding::RouteCommand);
    for (int type : {0, 3, 7})
        // CM_SEIZE, CM_DISCONNECT, CM_MAKE_CALL, CM_LOCK_INCOMING, CM_SEND_DTMF
        for (int code : {1, 5, 13, 16, 209})
            EXPECT_EQ(ProtocolDefsManager->GetDef(type, kctCommand, code)->Handler, routed)
                << type << " " << code;
    // Without the binding the row answered 12 for the channel.
    std::string params = "dest_addr=\"1234\"";
    VX9_COMMAND call{0, 13, params.data()};
    // The command goes to channel 0 of the recorder, the board made last. The ksFail has to come
    // from the channel itself, which shows that the router passes its answer on.
    EXPECT_EQ(board.SendCommand(&call), ksFail);
}

}  // namespace

namespace {

// The board's channel events reach the application as the channel's call
// events once the board has started; the first interface counts its
// channels from 1, the DSP interface from 0.
TEST_F(KE1BoardsTest, ChannelEventsOfTheBoardReachTheApplicationAsCallEvents) {
    mixtest::EnableApiTraces("CallControl=true\n");
    auto& board = Make<KnE1Device>(0, 1);
    board.StartOperation();
    board.SendConfig();
    // Each case names the interface, the raw bytes and the expected event. Code 0xA1 is 161 and
    // gives reason 1, 0xA5 is 165 and gives 5, while 0xA7 lies outside that range and is passed on
    // as it is. The pulse digit 7 arrives as the character '7'.
    const struct {
        size_t intf;
        Bytes event;
        int code, addInfo;
    } cases[] = {
        // The R2 channel gives the board's failure codes 161-165 as reasons 1-5.
        {0, {0x85, 4}, kceBillingPulse, 0},       {0, {0xA1, 4}, kceChannelFail, 1},
        {0, {0xA5, 4}, kceChannelFail, 5},        {0, {0xA7, 4}, kceChannelFail, 0xA7},
        {0, {0xA8, 4}, kceNoAnswer, 0},           {1, {0xC5, 3}, kceDtmfSendFinish, 0},
        {1, {0xC9, 3, 7}, kcePulseDetected, '7'},
    };
    // Events from the start-up are counted first, so each case can demand exactly one more than
    // before.
    size_t seen = seenEvents.Await(0).size();
    for (const auto& c : cases) {
        Intf(c.intf).Inject(c.event);
        Intf(c.intf).DispatchEvents();
        const std::vector<vx9test::KSeenEvent> events = seenEvents.Await(++seen);
        // This must stop the test on a mismatch, because back() would otherwise show the event of
        // an earlier case.
        ASSERT_EQ(events.size(), seen) << std::hex << int(c.event[0]);
        // The bytes differ but the channel is the same: 4 on interface 0, counted from 1, and 3 on
        // interface 1, counted from 0, both mean channel 3.
        EXPECT_EQ(events.back().object, 3) << std::hex << int(c.event[0]);
        EXPECT_EQ(events.back().code, c.code) << std::hex << int(c.event[0]);
        EXPECT_EQ(events.back().addInfo, c.addInfo) << std::hex << int(c.event[0]);
    }
    // The channel free event is the signalling's recovery: the R2 channel
    // announces the free channel.
    Intf(0).Inject({0xA0, 4});
    Intf(0).DispatchEvents();
    const std::vector<vx9test::KSeenEvent> events = seenEvents.Await(++seen);
    ASSERT_EQ(events.size(), seen);
    EXPECT_EQ(events.back().code, kceChannelFree);
    EXPECT_EQ(events.back().object, 3);
}

// What the board reports before its start is over waits for it.
TEST_F(KE1BoardsTest, BoardEventsWaitUntilTheBoardIsReady) {
    auto& board = Make<KnE1Device>(0, 1);
    const size_t before = seenEvents.Await(0).size();
    Intf(0).Inject({0x85, 1});
    Intf(0).DispatchEvents();
    EXPECT_EQ(board.Events().Pending(), 1u);
    board.StartOperation();
    // StartOperation alone does not release the event; it stays queued until SendConfig completes
    // the start, and only then reaches the application.
    EXPECT_EQ(board.Events().Pending(), 1u);
    board.SendConfig();
    const std::vector<vx9test::KSeenEvent> events = seenEvents.Await(before + 1);
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().code, kceBillingPulse);
    EXPECT_EQ(events.back().object, 0);
}

}  // namespace
