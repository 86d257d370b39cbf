// The ISDN manager and channel against a stack that records what reaches
// it: the callbacks the manager registered are driven by the test.

#include "VX9/ISDN/tests/KIsdnRecordingStack.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "ROzozi/tests/KRunningLogCapture.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"

namespace {

using namespace isdntest;

constexpr uint32_t kE1Board = 4;  // a type with the E1 command rows

TEST_F(KIsdnManagerTest, AMissingLibraryFailsTheStartWithItsReason) {
    // The failure surfaces twice, as an exception to the caller and as one log line that names the
    // path.
    EXPECT_THROW(KISDNManager::Load("/nonexistent/libpristk.so"), KBaseException);
    EXPECT_EQ(vx9test::LogCount("vx9", "Unable to load ISDN library: Error loading "
                                       "/nonexistent/libpristk.so"),
              1u);
}

TEST_F(KIsdnManagerTest, TheThreadThatFeedsTheStackAsksForLevel2) {
    // The capture has to exist before Start, because the thread changes its priority while
    // starting and the line could otherwise be missed.
    KRunningLogCapture log;
    Start();
    EXPECT_TRUE(log.AwaitLines([](const std::vector<KRunningLogCapture::Line>& lines) {
        // A line counts if it is a notice, mentions the priority change and ends in \" -> 2\". The
        // size test comes before the compare because size() - 5 would wrap around on a shorter
        // line.
        for (const auto& line : lines)
            if (line.level == klNotice && line.text.find(" priority changed ") != std::string::npos &&
                line.text.size() > 5 && line.text.compare(line.text.size() - 5, 5, " -> 2") == 0)
                return true;
        return false;
    }));
}

TEST_F(KIsdnManagerTest, LinksKeepTheirNaiAcrossConfigurationsAndRemoval) {
    Start();
    // The second number of a configure call follows the link's role: 1 for the user side and 2 for
    // the network side. After a removal it is 0.
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"configure 0 1", "activate 0",
                                                     "configure 1 2", "activate 1"}));
    KIsdnLink again;
    again.device = kSerial;
    again.link = 1;
    again.signaling = ksigISDNNetwork;
    // A removed link comes back configured as new.
    fake::Reset();
    // The NAI outlives the removal: the same device and link get 1 back and not a new number. The
    // configuration goes out again although the settings are the same as before, because the
    // removal discarded what the stack had been told.
    manager->RemoveNai(kSerial, 1);
    EXPECT_EQ(manager->ConfigureLink(again), 1);
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"deactivate 1", "configure 1 0",
                                                     "activate 1", "configure 1 2", "activate 1"}));
}

// The line of a link without an interface (none configured; the library
// stopping, its modules' links going down) reaches the stack not at all:
// the stack would log an invalid interface.
TEST_F(KIsdnManagerTest, TheLineOfALinkWithoutAnInterfaceIsNotTheStacks) {
    Start();
    fake::Reset();
    manager->IsdnLinkDeactivateInd(device.get(), 3);
    manager->IsdnLinkActivateInd(device.get(), 3);
    EXPECT_EQ(fake::calls, std::vector<std::string>{});
    // Link 0 does have an interface, so its indication gets through. This shows that the silence
    // above comes from the missing interface of link 3 and not from the indications being ignored
    // altogether.
    manager->IsdnLinkDeactivateInd(device.get(), 0);
    EXPECT_EQ(fake::calls, std::vector<std::string>{"deactivate 0"});
}

// A configuration that comes again (a reload, a module that connects
// again) reaches the stack only for what changed: an unchanged link keeps
// its D channel and its calls, whatever profile object holds the settings.
TEST_F(KIsdnManagerTest, OnlyALinkWhoseSettingsChangedIsConfiguredAgain) {
    const KChannelGroupProfile first = vx9test::ReadProfile("{Type: ISDN, SubType: Network}");
    Start(2, &first);
    struct Case {
        const char* what;
        KSignaling signaling;
        const char* profile;
        std::vector<std::string> calls;
    };
    // The rows build on each other, each compared with what the row before left behind. The third
    // is unchanged because T303 is already 5000 by then. In the last one the profile still says
    // Network, but the signalling of the record decides the side, hence \"configure 1 1\".
    const Case cases[] = {
        {"unchanged", ksigISDNNetwork, "{Type: ISDN, SubType: Network}", {}},
        {"a timer", ksigISDNNetwork, "{Type: ISDN, SubType: Network, IsdnTimers: {T303: 5000}}",
         {"configure 1 2", "activate 1"}},
        {"unchanged again", ksigISDNNetwork,
         "{Type: ISDN, SubType: Network, IsdnTimers: {T303: 5000}}", {}},
        {"the side", ksigISDNUser, "{Type: ISDN, SubType: Network, IsdnTimers: {T303: 5000}}",
         {"configure 1 1", "activate 1"}},
    };
    for (const Case& c : cases) {
        const KChannelGroupProfile profile = vx9test::ReadProfile(c.profile);
        KIsdnLink record;
        record.device = kSerial;
        record.link = 1;
        record.signaling = c.signaling;
        record.profile = &profile;
        fake::Reset();
        EXPECT_EQ(manager->ConfigureLink(record), 1) << c.what;
        EXPECT_EQ(fake::calls, c.calls) << c.what;
        // The entry holds the profile of the latest configuration.
        EXPECT_EQ(manager->Entry(1).profile, &profile) << c.what;
    }
}

// Each timer of the profile reaches the stack as the timer of its name, and
// the timers a profile has no key for keep the stack's defaults. The values
// are all different, so two timers taken for each other show.
TEST_F(KIsdnManagerTest, EachTimerOfTheProfileReachesTheStackAsItsTimer) {
    using C = ISDNInterfaceConfig;
    // The member pointer ties a profile key to the field it must land in, so one loop can write
    // the profile and another can check the result. A new timer needs just a row here.
    struct Case {
        const char* key;
        uint32_t C::*field;
        uint32_t value;
    };
    const Case cases[] = {
        {"T301", &C::T301, 190001},
        {"T302", &C::T302, 12002},
        {"T303", &C::T303, 4003},
        {"T304", &C::T304, 30004},
        {"T305", &C::T305, 30005},
        {"T308", &C::T308, 4008},
        {"T309", &C::T309, 60009},
        {"T310", &C::T310, 40010},
        {"T313", &C::T313, 50013},
        {"FailHysteresis", &C::FailHysteresis, 15014},
        {"T200", &C::T200, 1015},
        {"T203", &C::T203, 10016},
        {"RejectRecovery", &C::RejectRecovery, 20017},
        {"SSCTt1", &C::SSCTt1, 50018},
        {"CTt1", &C::CTt1, 10019},
        {"CTt3", &C::CTt3, 50020},
    };
    // Builds the inside of an inline YAML map, such as \"T301: 190001, T302: 12002\", with a comma
    // before every entry but the first.
    std::string timers;
    for (const Case& c : cases)
        timers += std::string(timers.empty() ? "" : ", ") + c.key + ": " + std::to_string(c.value);
    const KChannelGroupProfile profile =
        vx9test::ReadProfile("{Type: ISDN, SubType: Network, IsdnTimers: {" + timers + "}}");
    // The link is first configured without these timers, so the record below counts as a change
    // and is passed on to the stack.
    Start();
    KIsdnLink record;
    record.device = kSerial;
    record.link = 1;
    record.signaling = ksigISDNNetwork;
    record.profile = &profile;
    fake::Reset();
    ASSERT_EQ(manager->ConfigureLink(record), 1);
    // The assertion stops the test before at() would throw on an interface that was never
    // configured.
    ASSERT_EQ(fake::configs.count(1), 1u);
    const ISDNInterfaceConfig given = fake::configs.at(1);
    for (const Case& c : cases)
        EXPECT_EQ(given.*c.field, c.value) << c.key;
    // A fresh configuration object supplies the stack's defaults, so the two fields without a
    // profile key are compared with those and not with numbers repeated here.
    const ISDNInterfaceConfig defaults{};
    EXPECT_EQ(given.PathReplacement, defaults.PathReplacement);
    EXPECT_EQ(given.T316, defaults.T316);
}

// Modules that connect together configure their links each from its own
// session's thread: every link gets an interface of its own.
TEST_F(KIsdnManagerTest, LinksConfiguredAtOnceFromManyThreadsGetAnInterfaceEach) {
    Start();
    constexpr uint32_t kDevices = 32;
    // Works as a barrier: each thread counts itself down and then yields until all 32 have
    // arrived, so that the configurations really overlap and do not run one after the other as the
    // threads are created.
    std::atomic<uint32_t> waiting{kDevices};
    std::vector<std::thread> sessions;
    for (uint32_t d = 0; d < kDevices; ++d)
        sessions.emplace_back([&, d] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0)
                std::this_thread::yield();
            for (uint8_t link = 0; link < 2; ++link) {
                KIsdnLink record;
                record.device = 9000 + d;
                record.link = link;
                record.signaling = link == 0 ? ksigISDNUser : ksigISDNNetwork;
                manager->ConfigureLink(record);
            }
        });
    for (std::thread& session : sessions)
        session.join();
    // Two interfaces come from Start and two from each of the 32 devices, 66 in all. The threads
    // are joined before this, so nothing changes the table while it is read.
    ASSERT_EQ(manager->NaiCount(), int(2 + 2 * kDevices));
    // A set drops duplicates, so two interfaces given to the same link, or one entry overwritten
    // by another thread, would leave fewer than 66 pairs.
    std::set<std::pair<uint32_t, uint8_t>> links;
    for (int nai = 0; nai < manager->NaiCount(); ++nai)
        links.insert({manager->Entry(nai).device, manager->Entry(nai).link});
    EXPECT_EQ(links.size(), size_t(2 + 2 * kDevices));
    // The stack was told each interface's link once, and nothing else.
    size_t configured = 0;
    // The recorded calls include the activations too, so just those that begin with \"configure \"
    // are counted; rfind with position 0 tests the prefix alone.
    for (const std::string& call : fake::calls)
        configured += call.rfind("configure ", 0) == 0;
    EXPECT_EQ(configured, size_t(2 + 2 * kDevices));
}

// CM_ISDN_DISABLE_LINK (245) and CM_ISDN_ENABLE_LINK (246) through the
// device's rows: a link with ISDN signalling is asked down or up, anything
// else is refused with its reason and reaches the stack not at all.
TEST_F(KIsdnManagerTest, LinkCommandsAskTheStackToTakeTheLinkDownAndUp) {
    ProtocolDefsManager = new KProtocolDefsManager();
    // This fixture does not create the definition rows itself. Releasing them in a destructor
    // covers an early return from a failed assertion as well.
    struct Rows {
        ~Rows() {
            delete ProtocolDefsManager;
            ProtocolDefsManager = nullptr;
        }
    } rows;
    Start(kE1Board);
    KISDNManager::InstallCommands(*device);
    // Link 1 loses its interface here, which gives the cases a link that exists on the device but
    // has no ISDN signalling, next to links 2 and -1 that do not exist at all.
    manager->RemoveNai(kSerial, 1);
    fake::Reset();
    struct Case {
        int code;
        int32_t link;
        int result;
        std::vector<std::string> calls;
        const char* line;
    };
    const Case cases[] = {
        {245, 0, ksSuccess, {"deactivate request 0"}, "LinkDeactivateReq (Nai=0)"},
        {246, 0, ksSuccess, {"activate request 0"}, "LinkActivateReq (Nai=0)"},
        {245, 1, ksInvalidParams, {}, "CM_ISDN_DISABLE_LINK refused: no ISDN signalling"},
        {246, 2, ksInvalidParams, {}, "CM_ISDN_ENABLE_LINK refused: the device has no link 2"},
        {245, -1, ksInvalidParams, {}, "CM_ISDN_DISABLE_LINK refused: the device has no link -1"},
    };
    for (const Case& c : cases) {
        fake::Reset();
        // For these two commands the object is a link number, not a channel. The expected
        // \"deactivate request\" is a different stack call from the plain \"deactivate\" that a
        // line indication causes.
        VX9_COMMAND command{c.link, c.code, nullptr};
        EXPECT_EQ(device->SendCommand(&command), c.result) << c.code << " " << c.link;
        EXPECT_EQ(fake::calls, c.calls) << c.code << " " << c.link;
        EXPECT_EQ(IsdnLog(c.line), 1u) << c.line;
    }
}

TEST_F(KIsdnManagerTest, FramesToSendAreJoinedUpTo1024Bytes) {
    Start();
    // Header and payload are sent as one frame: 1000 + 24 is exactly 1024 and passes, 1000 + 25 is
    // one too many and is answered with 5. The payload holds 25 bytes, so both lengths stay inside
    // the buffer.
    std::vector<uint8_t> header(1000, 0x11), payload(25, 0x22);
    EXPECT_EQ(fake::table.PhyDataReq(1, header.data(), 1000, payload.data(), 24), 0);
    ASSERT_EQ(transport.frames.size(), 1u);
    EXPECT_EQ(transport.frames[0].first, 1u);
    EXPECT_EQ(transport.frames[0].second.size(), 1024u);
    // Index 1000 is the first byte after the header, so 0x22 there shows that the payload follows
    // without a gap.
    EXPECT_EQ(transport.frames[0].second[1000], 0x22);
    EXPECT_EQ(fake::table.PhyDataReq(1, header.data(), 1000, payload.data(), 25), 5);
    EXPECT_EQ(fake::table.PhyDataReq(7, header.data(), 10, nullptr, 0), 5) << "no such NAI";
    EXPECT_EQ(transport.frames.size(), 1u);
    EXPECT_EQ(IsdnLog("PhyDataReq invalid params: NaiId(1)"), 1u);
}

TEST_F(KIsdnManagerTest, BChannelNumbersSkipTheDChannelUnlessTheProfileSaysNot) {
    Start();
    // Index 14 is timeslot 15 either way. From index 15 on, the default skips timeslot 16 of the D
    // channel and gives 17, while the profile's option counts straight on to 16.
    EXPECT_EQ(manager->TimeslotOf(0, 14), 15);
    EXPECT_EQ(manager->TimeslotOf(0, 15), 17);
    // The first manager has to go before Start sets the fixture up a second time with the other
    // profile.
    manager.reset();
    const KChannelGroupProfile offset =
        vx9test::ReadProfile("{Type: ISDN, TimeslotOffsetOption: 1}");
    Start(2, &offset);
    EXPECT_EQ(manager->TimeslotOf(0, 14), 15);
    EXPECT_EQ(manager->TimeslotOf(0, 15), 16);
}

TEST_F(KIsdnManagerTest, APassiveRecordersOddLinkUsesTheNaiOfItsEvenLink) {
    Start(3);
    EXPECT_EQ(manager->GetNaiIndexFromHdlc(device.get(), 1, true), 1);
    const uint8_t frame[] = {0x02, 0x01, 0x7F};
    // The frame enters through the HDLC manager, so the way from there to the stack is covered as
    // well. It arrives on link 1 and reaches NAI 0 as 02 01 7F 01; the added byte is what still
    // tells the directions apart.
    KHDLCManager::Instance().HdlcPartialData(device.get(), 1, 3, frame, 3);
    ASSERT_EQ(fake::frames.size(), 1u);
    EXPECT_EQ(fake::frames[0].first, 0) << "both directions of the span share one NAI";
    EXPECT_EQ(fake::frames[0].second, (std::vector<uint8_t>{0x02, 0x01, 0x7F, 1}))
        << "the origin link follows the frame";
    EXPECT_EQ(manager->GetNaiIndexFromHdlc(device.get(), 3, false), -1);
}

TEST_F(KIsdnManagerTest, DataLinkIndicationsFreeAndFailTheChannels) {
    Start();
    EXPECT_EQ(Channel(0).GetCurrentCallStatus(), kcsFail) << "usable only once the link is up";
    Manage(0, ISDN_DL_ESTABLISHED);
    EXPECT_EQ(Channel(0).GetCurrentCallStatus(), kcsFree);
    EXPECT_EQ(Channel(kNetwork).GetCurrentCallStatus(), kcsFail) << "another NAI";
    // The second loss must change nothing: the channels have already failed, and channel 0 reports
    // a single failure between its two free events.
    Manage(0, ISDN_DL_LOST);
    Manage(0, ISDN_DL_LOST);
    EXPECT_EQ(Channel(29).GetCurrentCallStatus(), kcsFail);
    Manage(0, ISDN_DL_ESTABLISHED);
    // Three changes of state on 30 channels make 90 events. The two queue warnings that follow are
    // therefore at index 90 and 91, with 1 for on and 0 for off, and belong to the link and not to
    // a channel.
    auto seen = events.Await(90);
    EXPECT_EQ(CodesOf(0), (std::vector<int>{kceChannelFree, kceChannelFail, kceChannelFree}));
    for (const auto& e : seen) {
        if (e.object == 0 && e.code == kceChannelFail) {
            EXPECT_EQ(e.addInfo, 132);
        }
    }
    Manage(0, ISDN_QUEUE_WARNING_ON);
    Manage(0, ISDN_QUEUE_WARNING_OFF);
    seen = events.Await(92);
    ASSERT_GE(seen.size(), 92u);
    EXPECT_EQ(seen[90].code, KISDNManager::EvIsdnQueueStatus);
    EXPECT_EQ(seen[90].objectType, VX9_OBJ_LINK);
    EXPECT_EQ(seen[90].addInfo, 1);
    EXPECT_EQ(seen[91].addInfo, 0);
    // NAI 5 was never configured, so the indication ends in a log line; 0xA0 is 160, the link
    // establishment. The two losses are both logged, although the second had no effect on the
    // channels.
    Manage(5, ISDN_DL_ESTABLISHED);
    EXPECT_EQ(IsdnLog("MessageId[0xA0]-Nai[5] - Invalid Nai"), 1u);
    EXPECT_EQ(IsdnLog("Management: LINK_DEACTIVATE_IND - MsgId[186]"), 2u);
}

// The text form of the records in the manager's log lines.
TEST(KIsdnMessageText, EachRecordReadsAsItsKindWithItsFields) {
    auto setup = std::make_unique<Q931SetupInd>();
    Q931CallingPartyNumber calling;
    strcpy(calling.digits, "5678");
    // The high half of the byte is the type and the low half the plan, so 0x21 reads as
    // T0x20-P0x1.
    calling.typeAndPlan = 0x21;
    Q931CalledPartyNumber called;
    strcpy(called.digits, "1234");
    called.typeAndPlan = 0x59;  // type 0x50 is none of the filter's
    setup->callingNumber = &calling;
    setup->calledNumber = &called;
    setup->callId = 7;
    auto release = std::make_unique<Q931ReleaseInd>();
    Q931Cause normal(16);
    release->cause = &normal;
    release->callId = 7;
    auto disconnect = std::make_unique<Q931DiscReq>();
    // Requests are given parts from the heap, while the indications above point to locals of the
    // test. Keep to this split when adding a record.
    disconnect->cause = new Q931Cause(17);
    disconnect->callId = 3;
    // The result is left at its initial value, which the decoder prints as Join.
    auto transfer = std::make_unique<CallTransferRes>();
    transfer->otherCallId = 9;
    transfer->callId = 8;
    auto single = std::make_unique<SingleStepTransferReq>();
    single->destination = new Q931CalledPartyNumber;
    strcpy(single->destination->digits, "4004");
    single->awaitConnect = 1;
    single->callId = 2;
    const IsdnEvent established(0, ISDN_DL_ESTABLISHED, 3, 4);
    // 200 is no known event, so it is printed in hexadecimal as 0xC8, where the known one shows
    // its decimal 160. A null record is accepted too and has a text of its own.
    const IsdnEvent unknown(0, 200, 1, 2);
    struct Case {
        const IsdnEvent* record;
        const char* text;
    };
    const Case cases[] = {
        {setup.get(), "SetupIndication NumberA[5678(T0x20-P0x1)]-NumberB[1234(T0x0-P0x9)] callid=7"},
        {release.get(), "ReleaseIndication Cause[ 16] callid=7"},
        {disconnect.get(), "DisconnectRequest Cause[ 17] callid=3"},
        {transfer.get(), "CallTransferRes (Join) SecondaryCallId[9] callid=8"},
        {single.get(), "SingleStepTransferRequest TransferredTo[4004] AwaitConnect[true] callid=2"},
        {&established, "LINK_ESTABLISH_IND - MsgId[160] Source[3] Destiny[4]"},
        {&unknown, "Invalid Message MsgId[0xC8] Source[1] Destiny[2]"},
        {nullptr, "Log NULL???"},
    };
    for (const Case& c : cases) {
        // A new string for each record keeps one text from running into the next.
        rozozi::kstring text;
        KISDNManager::MessageDecoder(c.record, text);
        EXPECT_STREQ(text.c_str(), c.text);
    }
}

TEST_F(KIsdnManagerTest, IncomingCallsTakeTheLowestFreeChannelUntilNoneIsLeft) {
    Start();
    Manage(1, ISDN_DL_ESTABLISHED);
    std::vector<int> numbers;
    // Thirty calls fill the link: indexes 0 to 14 get timeslots 1 to 15 and indexes 15 to 29 get
    // 17 to 31, as 16 belongs to the D channel. The 31st call gets NoTimeslot.
    for (uint32_t call = 100; call < 130; ++call)
        numbers.push_back(fake::table.GetFreeTimeslot(1, call, 0));
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[14], 15);
    EXPECT_EQ(numbers[15], 17);
    EXPECT_EQ(numbers[29], 31);
    EXPECT_EQ(fake::table.GetFreeTimeslot(1, 130, 0), KISDNManager::NoTimeslot);
    EXPECT_EQ(IsdnLog("GetFreeTimeslot-Device[7600]-Link[1]-CallId[130] - NO FREE CHANNELS"), 1u);
    // Call 115 is the sixteenth, so it sits on timeslot 17. The two lookups check the assignment
    // in both directions.
    EXPECT_EQ(fake::table.GetCallId(1, 17), 115);
    EXPECT_EQ(fake::table.GetTimeSlot(115), 17);
}

TEST_F(KIsdnManagerTest, NumbersAndDisplayFromTheLineAreCleanedForTheEventText) {
    Start();
    Manage(1, ISDN_DL_ESTABLISHED);
    ASSERT_EQ(fake::table.GetFreeTimeslot(1, 41, 0), 1);
    Q931CallingPartyNumber calling;
    // The quote, the space, the letter and the equals sign are dropped, which leaves 123. Kept as
    // they are, they would end the value early and start a parameter of their own. In the called
    // number # and * stay, since they can be dialled.
    strcpy(calling.digits, "12\" x=\"3");
    Q931CalledPartyNumber called;
    strcpy(called.digits, "4#5*");
    called.typeAndPlan = 0x21;
    Q931Display display;
    const char text[] = "Ann \"B\"\n";
    // The display text is counted and not terminated, so the length leaves out the literal's
    // closing zero byte.
    display.length = sizeof(text) - 1;
    memcpy(display.characters, text, display.length);
    Q931SetupInd setup;
    setup.callId = 41;
    setup.callingNumber = &calling;
    setup.calledNumber = &called;
    setup.display = &display;
    fake::table.ClientEntry(&setup);
    std::string params;
    // The 32 events are the 30 free events of the link, the seizure start and the new call.
    for (const auto& e : events.Await(32))
        if (e.code == kceNewCall)
            params = e.params;
    EXPECT_EQ(params.rfind("dest_addr=\"4#5*\" orig_addr=\"123\" ", 0), 0u) << params;
    EXPECT_NE(params.find("isdn_dest_type_of_number=\"32\" isdn_dest_numbering_plan=\"1\""),
              std::string::npos)
        << params;
    // The quotes stay inside the value; the line feed has no place in it.
    EXPECT_NE(params.find("isdn_display=\"Ann \\\"B\\\"\" "), std::string::npos) << params;
}

TEST_F(KIsdnManagerTest, UserInformationWithoutACallWaitsForTheNextSetup) {
    Start();
    Manage(0, ISDN_DL_ESTABLISHED);
    // The information is given while the channel is idle, so the channel has to keep it until a
    // call is made. Byte 31 is the last of the 32, so checking it later shows that the block
    // arrives uncut.
    KUserInformationEx block{};
    block.ProtocolDescriptor = 4;
    block.UserInfoLength = 32;
    block.UserInfo[31] = 0x5A;
    VX9_COMMAND command{0, KISDNChannel::CmUserInformation, &block};
    ASSERT_EQ(KISDNChannel::CmdUserInformation(device->Ref(0), &command), ksSuccess);
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    auto* setup = dynamic_cast<Q931SetupReq*>(fake::Request(0));
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(setup->userUser, nullptr) << "the pending information goes with the SETUP";
    EXPECT_EQ(setup->userUser->length, 32);
    EXPECT_EQ(setup->userUser->protocolDiscriminator, 4);
    EXPECT_EQ(setup->userUser->information[31], 0x5A);
}

TEST_F(KIsdnManagerTest, ACallTransferNeedsTwoCallsAndOneWayToTransfer) {
    Start();
    Manage(0, ISDN_DL_ESTABLISHED);
    // Calls the command function directly, since this fixture has no definition rows for the
    // device to look the command up in. The text is a copy that lives until the function returns.
    auto transfer = [this](uint32_t channel, std::string text) {
        VX9_COMMAND command{static_cast<int32_t>(channel), 31, text.data()};
        return KISDNChannel::CmdCallTransfer(device->Ref(channel), &command);
    };
    EXPECT_EQ(transfer(0, "secondary_call=\"1\""), ksInvalidState) << "no call yet";
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    ASSERT_EQ(MakeCall(1, "dest_addr=\"2\""), ksSuccess);
    // With rerouteing and join both 0 there is no way left to transfer, and without a secondary
    // call there is no partner. Naming a device is refused while path replacement is not in use,
    // and channel 5 exists but has no call. The last row is sound by itself and meets the transfer
    // still pending from the row before.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"secondary_call=\"1\" rerouteing=\"0\" join=\"0\"", ksInvalidParams},
        {"rerouteing=\"1\"", ksInvalidParams},
        {"secondary_call=\"7600,1\"", ksInvalidParams},
        {"secondary_call=\"5\"", ksInvalidState},
        {"secondary_call=\"1\" rerouteing=\"0\" join=\"1\"", ksSuccess},
        {"secondary_call=\"1\"", ksBusy},
    };
    const char* const refusal =
        "It is not possible to use device in secondary call parameter without path replace";
    // The log is shared with other tests, so the refusal is counted as a difference; one of the
    // six attempts, the one that names a device, may log it.
    const size_t before = IsdnLog(refusal);
    for (const Case& c : cases)
        EXPECT_EQ(transfer(0, c.text), c.result) << c.text;
    EXPECT_EQ(IsdnLog(refusal) - before, 1u);
    // Requests 0 and 1 are the two SETUPs, so none of the refused attempts reached the stack. The
    // call ids 1 and 2 follow the order in which the calls were made.
    auto* request = dynamic_cast<CallTransferReq*>(fake::Request(2));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->primaryCallId, 1u);
    EXPECT_EQ(request->secondaryCallId, 2u);
    EXPECT_EQ(request->rerouteing, 0);
    EXPECT_EQ(request->join, 1);
}

}  // namespace
