// The ISDN channel's subaddresses, transfers, statistics, collect-call
// blocking, passive-recorder information and replacement, against the
// recording stack.

#include "VX9/ISDN/tests/KIsdnRecordingStack.h"

#include "VX9/Channels/Commands/KChannelBinding.h"

#include <algorithm>
#include <cstring>

#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixer.h"

namespace {

using namespace isdntest;

// Extends the manager fixture with the command definition rows and with helpers that play the
// network's part: they build an indication record and pass it to the callback table the manager
// registered, so the channel is entered the same way the stack enters it.
class KIsdnChannelTest : public KIsdnManagerTest {
protected:
    // With the definition rows, so that commands go through the device.
    void SetUp() override {
        KIsdnManagerTest::SetUp();
        ProtocolDefsManager = new KProtocolDefsManager();
    }
    void TearDown() override {
        // The rows are deleted last, after the base teardown and the device, so that no device
        // outlives the rows it looks its commands up in. The null keeps a later test from finding
        // a freed pointer.
        KIsdnManagerTest::TearDown();
        device.reset();
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
    }
    // An incoming call on the network link's first channel (call id 40).
    void Incoming(Q931SetupInd& setup) {
        // The link comes up first because its channels count as failed until then. Asking for a
        // timeslot ties call 40 to B channel 1, and the SETUP finds its channel through that id. A
        // failed ASSERT here ends this helper, not the test that called it.
        Manage(1, ISDN_DL_ESTABLISHED);
        ASSERT_EQ(fake::table.GetFreeTimeslot(1, 40, 0), 1);
        setup.callId = 40;
        fake::table.ClientEntry(&setup);
    }
    std::vector<vx9test::KRecordedEvent> EventsOf(int object, size_t atLeast) {
        std::vector<vx9test::KRecordedEvent> mine;
        // Await returns everything recorded so far, so each pass filters the whole list again and
        // then asks for one event more than it has seen. When the list no longer grows the loop
        // gives up and returns what it has, possibly fewer than atLeast, so callers check the size
        // before indexing.
        for (size_t known = 0;;) {
            mine.clear();
            const auto seen = events.Await(known + 1);
            for (const auto& e : seen)
                if (e.object == object && e.objectType == VX9_OBJ_CHANNEL)
                    mine.push_back(e);
            if (mine.size() >= atLeast || seen.size() == known)
                return mine;
            known = seen.size();
        }
    }
    // A RELEASE or DISCONNECT indication of the call with that cause.
    template <typename Indication>
    void Clearing(int32_t call, int cause, uint8_t origin) {
        // The cause is a local that the record merely points to while the callback runs. The
        // pointer is cleared afterwards so that the record does not refer to it any longer when
        // both go out of scope.
        Q931Cause holder(static_cast<uint8_t>(cause));
        Indication indication;
        indication.callId = call;
        indication.originLink = origin;
        indication.cause = &holder;
        fake::table.ClientEntry(&indication);
        indication.cause = nullptr;
    }
    // The origin link tells the two directions of a monitored span apart, so it matters to the
    // passive recorder test; the other callers leave it at 0.
    void Release(int32_t call, int cause, uint8_t origin = 0) {
        Clearing<Q931ReleaseInd>(call, cause, origin);
    }
    void Disconnected(int32_t call, int cause, uint8_t origin = 0) {
        Clearing<Q931DiscInd>(call, cause, origin);
    }
    // The lengths are taken as given, even 21 or -1, while the data is filled to its full size
    // regardless. The two sides get different fill bytes, 0x31 and 0x42, so that a swap of called
    // and calling would show.
    static KISDNSubaddresses Subaddresses(int32_t called, int32_t calling) {
        KISDNSubaddresses block{};
        block.Called.Type = 2;
        block.Called.OddEven = 1;
        block.Called.Length = called;
        memset(block.Called.Data, 0x31, sizeof(block.Called.Data));
        block.Calling.Length = calling;
        memset(block.Calling.Data, 0x42, sizeof(block.Calling.Data));
        return block;
    }
};

// Device type 4 has the E1 boards' command rows.
constexpr uint32_t kE1Board = 4;

TEST_F(KIsdnChannelTest, SubaddressesAreCheckedKeptForTheNextSetupAndSentOnce) {
    Start(kE1Board);
    Manage(0, ISDN_DL_ESTABLISHED);
    KISDNChannel::InstallCommands(*device);
    // A side may hold 0 to 20 bytes and at least one side must be filled. So 0/0, 21/1 and 1/-1
    // are refused, and 20/0 passes right at the limit. The last row replaces the block accepted
    // before it, which is why the SETUP below carries 3 bytes and not 20.
    struct Case {
        int32_t called, calling;
        int result;
    } cases[] = {{0, 0, ksInvalidParams}, {21, 1, ksInvalidParams}, {1, -1, ksInvalidParams},
                 {20, 0, ksSuccess},      {3, 0, ksSuccess}};
    KISDNSubaddresses block{};
    // The command keeps pointing at this one block, so rewriting the block in the loop changes
    // what the next SendCommand delivers.
    VX9_COMMAND command{0, 30, &block};
    for (const Case& c : cases) {
        block = Subaddresses(c.called, c.calling);
        EXPECT_EQ(device->SendCommand(&command), c.result) << c.called << " " << c.calling;
    }
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    // The block still holds the accepted 3/0 lengths, so the refusal can come from nothing but the
    // call that now occupies the channel.
    EXPECT_EQ(device->SendCommand(&command), ksInvalidState) << "only while the channel is idle";
    auto* setup = dynamic_cast<Q931SetupReq*>(fake::Request(0));
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(setup->calledSubaddress, nullptr) << "the last accepted block goes";
    EXPECT_EQ(setup->calledSubaddress->length, 3);
    EXPECT_EQ(setup->calledSubaddress->type, 2);
    EXPECT_EQ(setup->calledSubaddress->oddEven, 1);
    // Index 2 is the last of the three bytes sent.
    EXPECT_EQ(setup->calledSubaddress->information[2], 0x31);
    EXPECT_EQ(setup->callingSubaddress, nullptr) << "an empty side is not sent";

    // The release frees the channel for a second call on it. That call's SETUP is request 1,
    // directly after the first SETUP, and it has to come without the subaddress because the first
    // one used the pending block up.
    Release(Channel(0).GetCallId(), 16);
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    auto* next = dynamic_cast<Q931SetupReq*>(fake::Request(1));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->calledSubaddress, nullptr) << "sent with one SETUP only";
}

// The channel commands an ISDN channel has no use for answer 12 with their
// reason in the channel's log, and leave the channel free.
TEST_F(KIsdnChannelTest, SeizureLocksAndFlashAreRefusedWithTheirReason) {
    Start(kE1Board);
    Manage(0, ISDN_DL_ESTABLISHED);
    KChannelBinding::BindCommands(*device);
    const char* lock = " refused: an ISDN channel is not locked, the network chooses the channels";
    struct Case {
        int code;
        std::string line;
    };
    const Case cases[] = {
        {16, std::string("CM_LOCK_INCOMING") + lock},
        {17, std::string("CM_UNLOCK_INCOMING") + lock},
        {18, std::string("CM_LOCK_OUTGOING") + lock},
        {19, std::string("CM_UNLOCK_OUTGOING") + lock},
        {54, "CM_FLASH refused: an ISDN line has no hook flash"},
    };
    for (const Case& c : cases) {
        // The parameter pointer is null on purpose of the check's order: the refusal is answered
        // without any parameters being needed.
        VX9_COMMAND command{0, c.code, nullptr};
        EXPECT_EQ(device->SendCommand(&command), ksNotAvailable) << c.code;
        EXPECT_EQ(IsdnLog(c.line), 1u) << c.line;
    }
    // The API answers the refused seizure with 12 as well.
    VX9_COMMAND seize{0, 1, nullptr};
    // Unlike the five codes above, the seizure is refused by an exception that leaves SendCommand
    // and not by a returned value, though its reason is logged in the same way.
    EXPECT_THROW(device->SendCommand(&seize), KNotImplementedException);
    EXPECT_EQ(IsdnLog("CM_SEIZE refused: an ISDN call is placed with CM_MAKE_CALL"), 1u);
    EXPECT_EQ(Channel(0).GetCurrentCallStatus(), kcsFree);
}

TEST_F(KIsdnChannelTest, AReceivedSubaddressIsReportedAfterTheNewCall) {
    Start();
    Q931CallingPartyNumber calling;
    Q931CalledPartyNumber called;
    Q931CallingPartySubaddress subaddress;
    subaddress.type = 2;
    subaddress.length = 25;  // more than a subaddress holds: cut to 20
    // Index 19 is the last byte that survives the cut to 20, so finding 0x77 there later proves
    // that the cut loses nothing that still fits.
    subaddress.information[19] = 0x77;
    Q931SetupInd setup;
    setup.callingNumber = &calling;
    setup.calledNumber = &called;
    setup.callingSubaddress = &subaddress;
    Incoming(setup);
    // The channel's events arrive as free, seizure start, new call and subaddresses, which is why
    // the new call is looked for at index 2 and the subaddress block at index 3.
    const auto seen = EventsOf(kNetwork, 4);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[2].code, kceNewCall);
    EXPECT_NE(seen[2].params.find("isdn_has_subaddresses=\"TRUE\" "), std::string::npos);
    EXPECT_EQ(seen[3].code, KISDNChannel::EvIsdnSubaddresses);
    EXPECT_EQ(seen[3].addInfo, 0);
    // This event carries the raw structure in its parameters and not text. It contains zero bytes,
    // so its size is compared with the structure's, and the bytes are copied out before any field
    // is read.
    ASSERT_EQ(seen[3].params.size(), sizeof(KISDNSubaddresses));
    KISDNSubaddresses block;
    memcpy(&block, seen[3].params.data(), sizeof(block));
    EXPECT_EQ(block.Called.Length, 0) << "the missing side";
    EXPECT_EQ(block.Calling.Type, 2);
    EXPECT_EQ(block.Calling.Length, 20);
    EXPECT_EQ(block.Calling.Data[19], 0x77);
}

TEST_F(KIsdnChannelTest, ASingleStepTransferNeedsACallAndItsTarget) {
    Start();
    Manage(0, ISDN_DL_ESTABLISHED);
    events.Await(30);  // the link's channels are free
    // The text is taken by value because the command needs a pointer to writable characters, and
    // the copy stays alive until the command function returns. Calling that function directly
    // bypasses the device's command rows.
    auto transfer = [this](std::string text) {
        VX9_COMMAND command{0, 24, text.data()};
        return KISDNChannel::CmdSingleStepTransfer(device->Ref(0), &command);
    };
    // The parameters are good here, so the missing call alone explains the refusal.
    EXPECT_EQ(transfer("transferred_to=\"5\""), ksInvalidState);
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    // The first row lacks the target and the second has a value without a name. The third is
    // accepted although its 22 digits exceed what the request holds.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"await_connect=\"1\"", ksInvalidParams},
        {"transferred_to=\"5\" =\"1\"", ksInvalidParams},
        {"transferred_to=\"1234567890123456789012\" await_connect=\"1\"", ksSuccess},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transfer(c.text), c.result) << c.text;
    EXPECT_EQ(IsdnLog("Value for \"transferred_to\" not found in parameter string "
                      "\"await_connect=\"1\"\"."),
              1u);
    EXPECT_EQ(IsdnLog("CM_SS_TRANSFER: "), 1u);
    // Request 0 is the SETUP of the call, so finding the transfer at index 1 also shows that the
    // refused attempts sent nothing to the stack. The number arrives cut from 22 to its first 20
    // digits.
    auto* request = dynamic_cast<SingleStepTransferReq*>(fake::Request(1));
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->destination, nullptr);
    EXPECT_STREQ(request->destination->digits, "12345678901234567890");
    EXPECT_EQ(request->awaitConnect, 1);

    // The events of the call setup are dropped first, so that the single event awaited below can
    // be the transfer's result. The stack's result 6 is passed on unchanged as the event's
    // additional information.
    events.Clear();
    SingleStepTransferRes result;
    result.callId = Channel(0).GetCallId();
    result.result = 6;
    fake::table.ClientEntry(&result);
    const auto seen = EventsOf(0, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, KISDNChannel::EvSsTransferFail);
    EXPECT_EQ(seen[0].addInfo, 6);
}

TEST_F(KIsdnChannelTest, CallTransferResultsRaiseTheirEventsAndAJoinMixesBothChannels) {
    Start(kE1Board);
    Manage(0, ISDN_DL_ESTABLISHED);
    // One free event for each of the link's 30 channels is awaited here, so that none of them
    // arrives after the Clear in the loop and is taken for a transfer event.
    events.Await(30);
    // What CM_MIXER was asked, as "channel:track:kind:index".
    std::vector<std::string> mixerRequests;
    device->mixerCommands = [&](VX9_COMMAND* command) {
        const auto* request = static_cast<const KMixerCommand*>(command->Params);
        mixerRequests.push_back(std::to_string(command->Object) + ":" + std::to_string(request->track) +
                                ":" + std::to_string(request->source) + ":" +
                                std::to_string(request->value));
        return ksSuccess;
    };
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    ASSERT_EQ(MakeCall(1, "dest_addr=\"2\""), ksSuccess);
    const int32_t primary = Channel(0).GetCallId();
    const int32_t secondary = Channel(1).GetCallId();
    std::string text = "secondary_call=\"1\"";
    VX9_COMMAND command{0, 31, text.data()};
    struct Case {
        uint8_t result;
        int code;  // -1: no event
        int addInfo;
        const char* params;
    } cases[] = {
        {CallTransferRes::Failed, KISDNChannel::EvCtTransferFail, 9, ""},
        {CallTransferRes::Accepted, KISDNChannel::EvCtTransferSuccess, 1, ""},
        {CallTransferRes::Completed, KISDNChannel::EvCtTransferReceived, 0, "dest_addr=\"55#\""},
        {CallTransferRes::ClearedDuringPathReplacement, -1, 0, ""},
        {CallTransferRes::Joined, KISDNChannel::EvCtTransferSuccess, 0, ""},
    };
    // Every pass sends a new transfer on the same two calls. That works because each result ends
    // the pending transfer, even the path replacement one that raises no event; otherwise the next
    // command would be answered with busy.
    for (const Case& c : cases) {
        events.Clear();
        ASSERT_EQ(KISDNChannel::CmdCallTransfer(device->Ref(0), &command), ksSuccess)
            << "the previous result ended the pending transfer";
        CallTransferRes result;
        result.callId = primary;
        result.result = c.result;
        // The failure code and the redirection number are filled in for every result, but 9 shows
        // up in the failed event alone and the number in the received one alone. There 55\"#
        // becomes 55#: the quote is dropped and the # stays.
        result.failure = 9;
        result.otherCallId = secondary;
        result.redirectionNumber = "55\"#";
        fake::table.ClientEntry(&result);
        if (c.code < 0)
            continue;  // the next case sees exactly its own event
        const auto seen = EventsOf(0, 1);
        ASSERT_EQ(seen.size(), 1u) << int(c.result);
        EXPECT_EQ(seen[0].code, c.code) << int(c.result);
        EXPECT_EQ(seen[0].addInfo, c.addInfo) << int(c.result);
        // Going through c_str compares the text up to its first zero byte, so a terminator counted
        // in the size of the parameters makes no difference.
        EXPECT_EQ(std::string(seen[0].params.c_str()), c.params) << int(c.result);
    }
    // The join crosses the two channels: track 0 of channel 0 gets index 1 and track 0 of channel
    // 1 gets index 0. The list covers the whole loop, so the other four results asked the mixer
    // for nothing.
    EXPECT_EQ(mixerRequests, (std::vector<std::string>{"0:0:0:1", "1:0:0:0"}));
    mixerRequests.clear();
    Release(primary, 16);
    EXPECT_EQ(mixerRequests, (std::vector<std::string>{"0:0:2:0"}))
        << "the release gives track 0 back to the channel's own source";
}

TEST_F(KIsdnChannelTest, ClearingCausesCountInTheirStatistics) {
    struct Cause {
        // An index of -1 means that the cause raises no counter, as with 0 and with normal
        // clearing, 16. 132 lies above the seven-bit cause values; it is the code the channels
        // report when their data link is lost.
        int cause, index;
    } table[] = {{0, -1},  {16, -1}, {17, 7},  {18, 8},  {20, 8},  {21, 9},  {24, 9},  {29, 9},
                 {22, 10}, {1, 11},  {5, 11},  {28, 11}, {27, 12}, {34, 13}, {42, 13}, {3, 14},
                 {38, 14}, {41, 14}, {132, 14}, {31, 15}, {127, 15}};
    for (const Cause& c : table)
        EXPECT_EQ(KISDNChannel::StatIndexOfCause(c.cause), c.index) << c.cause;

    Start();
    Manage(0, ISDN_DL_ESTABLISHED);
    // An answered call cleared with 17, then one released unanswered with 34.
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    Q931ConnectedInd connect;
    connect.callId = Channel(0).GetCallId();
    fake::table.ClientEntry(&connect);
    Disconnected(connect.callId, 17);
    // The RELEASE that follows the DISCONNECT carries cause 0, which maps to -1, so counter 7
    // stays at 1 and the two messages count as a single disconnection. The call had been answered,
    // so it is no failed one.
    Release(connect.callId, 0);
    EXPECT_EQ(Channel(0).GetStatistic(7), 1u);
    EXPECT_EQ(Channel(0).GetStatistic(KChannel::kstDisconnections), 1u);
    EXPECT_EQ(Channel(0).GetStatistic(KChannel::kstOutgoingFailed), 0u);

    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    Q931AlertInd alerting;
    alerting.callId = Channel(0).GetCallId();
    fake::table.ClientEntry(&alerting);
    Release(alerting.callId, 34);  // no DISCONNECT before it
    EXPECT_EQ(Channel(0).GetStatistic(13), 1u);
    EXPECT_EQ(Channel(0).GetStatistic(KChannel::kstOutgoingFailed), 1u)
        << "a disconnection before the answer with a cause counts as failed";
    // Still the 1 from the first call: a call that fails before its answer goes to the failed
    // counter and not to the disconnections as well.
    EXPECT_EQ(Channel(0).GetStatistic(KChannel::kstDisconnections), 1u);
}

TEST_F(KIsdnChannelTest, ACollectCallIsRefusedWithTheProfilesResponse) {
    // An empty response and an unknown one both fall back to 17, busy. Case does not matter: \"Out
    // of Service\" here and \"Out of service\" in the configuration below both give 27.
    struct Response {
        const char* text;
        int cause;
    } responses[] = {{"", 17}, {"BUSY", 17}, {"invalid number", 1}, {"Out of Service", 27},
                     {"later", 17}};
    Start();
    for (const Response& r : responses)
        EXPECT_EQ(Channel(0).TranslateBlockCollectCallResponse(r.text), r.cause) << r.text;
    EXPECT_EQ(IsdnLog("Invalid collect call response later"), 1u);

    // The file is written first, then the features are loaded again by force, and the profile is
    // applied to the channel last, so that the blocking is in effect before the call comes in. The
    // pattern is quoted because a bare * starts an alias in YAML.
    vx9test::WriteConfig("system.yaml",
                         "System:\n  CRC4: '*.*'\n---\nFeatures:\n  DropCollectCalls:\n"
                         "    '*.*': {AutoBlock: yes, BlockResponse: 'Out of service'}\n");
    config::KConfig<config::FeaturesConfig>::instance(true);
    const KChannelGroupProfile profile = vx9test::ReadProfile("{Type: ISDN}");
    Channel(kNetwork).SetChannelResources(profile);
    Q931CallingPartyNumber calling;
    Q931CalledPartyNumber called;
    // The record points to this value; 1 marks the call as a collect call, which is what sets off
    // the blocking.
    uint8_t reverse = 1;
    Q931SetupInd setup;
    setup.callingNumber = &calling;
    setup.calledNumber = &called;
    setup.reverseCharging = &reverse;
    Incoming(setup);
    auto* disconnect = dynamic_cast<Q931DiscReq*>(fake::Request(0));
    ASSERT_NE(disconnect, nullptr);
    ASSERT_NE(disconnect->cause, nullptr);
    EXPECT_EQ(disconnect->cause->value, 27);
    // The refusal is a DISCONNECT request, so the channel is not free until the network's release
    // arrives. The application still sees the whole sequence, with the new call reported before
    // the disconnection.
    Release(40, 27);
    std::vector<int> codes;
    for (const auto& e : EventsOf(kNetwork, 5))
        codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<int>{kceChannelFree, kceSeizureStart, kceNewCall, kceDisconnect,
                                       kceChannelFree}));
}

TEST_F(KIsdnChannelTest, APassiveRecorderTellsWhichSideAnsweredAndHearsBoth) {
    Start(3, nullptr, true);
    // The span's far side (origin link 1) seizes B channel 5.
    fake::table.SetCallId(0, 5, 60, 1);
    Q931CallingPartyNumber calling;
    strcpy(calling.digits, "11");
    Q931CalledPartyNumber called;
    strcpy(called.digits, "22");
    Q931SetupInd setup;
    setup.callId = 60;
    setup.originLink = 1;
    setup.callingNumber = &calling;
    setup.calledNumber = &called;
    fake::table.ClientEntry(&setup);
    // B channel 5 is the object with index 4, since channels count from 0 and B channels from 1.
    EXPECT_EQ(Channel(4).GetCurrentCallStatus(), kcsOutgoing) << "the SETUP came from link 1";
    EXPECT_EQ(IsdnLog("NotifyNewCall: 22, 11; ObjectInfo: 1; CallStatus: 0x02"), 1u);
    // Clearing the transport here leaves just the calls made by the answer. Audio is switched on
    // for channel 4 and for 34, which is the same B channel 30 places further on, on the second
    // link.
    transport.Clear();
    Q931ConnectedInd connect;
    connect.callId = 60;
    fake::table.ClientEntry(&connect);
    const auto calls = transport.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "audio 4 on"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "audio 34 on"), calls.end())
        << "the paired channel on link 1 follows";
    Disconnected(60, 16, 1);
    const auto seen = EventsOf(4, 4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].code, kceConnect);
    EXPECT_EQ(seen[2].objectInfo, 1);
    EXPECT_EQ(seen[2].addInfo, 4);
    EXPECT_EQ(seen[3].code, kceDisconnect);
    EXPECT_EQ(seen[3].objectInfo, 1);
}

TEST_F(KIsdnChannelTest, AMoreInfoIndicationIsTracedAsItselfAndWarnedOffARecorder) {
    Start();
    Manage(0, ISDN_DL_ESTABLISHED);
    ASSERT_EQ(MakeCall(0, "dest_addr=\"1\""), ksSuccess);
    const std::string call = std::to_string(Channel(0).GetCallId());
    Q931ChannelId id;
    id.channel = 5;
    // Other tests of this program log to the same file.
    const std::vector<std::string> lines = {"<- MoreInfoIndication-CallId[" + call + "]",
                                            "<- CallProceedingIndication",
                                            "More info indication received!!!!",
                                            "CallId[" + call + "] SetTimeslot, channel: 05"};
    // The second and third lines carry no call id, so lines from other tests match them too. The
    // counts are therefore taken before and after, and the differences compared: the 0 shows that
    // the message is not traced as a call proceeding.
    std::vector<size_t> before;
    for (const std::string& line : lines)
        before.push_back(IsdnLog(line));
    Q931MoreInfoInd more;
    more.callId = Channel(0).GetCallId();
    more.channelId = &id;
    fake::table.ClientEntry(&more);
    // The channel id is a local of this test, so the record lets go of it once the callback is
    // done.
    more.channelId = nullptr;
    std::vector<size_t> added;
    for (size_t n = 0; n < lines.size(); ++n)
        added.push_back(IsdnLog(lines[n]) - before[n]);
    EXPECT_EQ(added, (std::vector<size_t>{1, 0, 1, 1}));
}

TEST_F(KIsdnChannelTest, AReplacedChannelReportsItsFailureWithReason38) {
    Start();
    Manage(0, ISDN_DL_ESTABLISHED);
    events.Await(30);
    events.Clear();
    auto& disposal = KDisposedChannelInstancesThread::Instance();
    // The disposal thread is shared and its count covers earlier tests as well, so the count is
    // read before the replacement. More than freed + 29 means that at least the group's 30
    // channels are gone, and the last of them, 29, has reported by then.
    const uint64_t freed = disposal.GetFreedCount();
    device->GetChannelList().GetGroup(0)->Replace(ksigInactive, 0);
    ASSERT_TRUE(disposal.WaitFreedMoreThan(freed + 29, 5000));
    const auto seen = EventsOf(29, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, kceChannelFail);
    EXPECT_EQ(seen[0].addInfo, KISDNChannel::DestroyedReason);
}

}  // namespace

namespace {

TEST_F(KIsdnChannelTest, TheLinksProfileGivesTheSetupWhatTheCommandLeavesOut) {
    const KChannelGroupProfile profile = vx9test::ReadProfile(
        "{Type: ISDN, DefaultOrigPresentation: 1, DefaultOrigScreening: 3, "
        "DefaultOrigTypeOfNumber: 32, DefaultDestNumberingPlan: 9, DefaultHLC: 0}");
    Start(2, &profile);
    Manage(0, ISDN_DL_ESTABLISHED);
    // A value of -1 stands for a field left unset. Presentation and screening stay unset until the
    // command names one of them; the profile then supplies the other, so screening 1 brings
    // presentation 1. Presentation 6 ends up as 2, its low two bits. Type and plan are joined:
    // 0x40 and 8 give 0x48, and without them the profile's 32 gives 0x20.
    struct Case {
        const char* extra;
        int presentation, screening, callingTypeAndPlan;
    } cases[] = {
        {"", -1, -1, 0x20},
        {" isdn_orig_screening=\"1\"", 1, 1, 0x20},
        {" isdn_orig_presentation=\"6\"", 2, 3, 0x20},
        {" isdn_orig_type_of_number=\"0x40\" isdn_orig_numbering_plan=\"8\"", -1, -1, 0x48},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        // The counter serves as channel and as request index at once. Each case needs a channel of
        // its own because the earlier calls are never released, and each call adds exactly one
        // request.
        const uint32_t channel = static_cast<uint32_t>(n);
        ASSERT_EQ(MakeCall(channel, std::string("dest_addr=\"1\"") + c.extra), ksSuccess);
        auto* setup = dynamic_cast<Q931SetupReq*>(fake::Request(n++));
        ASSERT_NE(setup, nullptr) << c.extra;
        EXPECT_EQ(setup->callingNumber->presentation, c.presentation) << c.extra;
        EXPECT_EQ(setup->callingNumber->screening, c.screening) << c.extra;
        EXPECT_EQ(setup->callingNumber->typeAndPlan, c.callingTypeAndPlan) << c.extra;
        // The called number combines the profile's plan 9 with type 0, as no type is given for it.
        EXPECT_EQ(setup->calledNumber->typeAndPlan, 9) << c.extra;
        EXPECT_EQ(setup->highLayerCompatibility, nullptr) << "an HLC of 0 is not sent";
    }
}

}  // namespace
