// The SS7 client against recording remote-link sessions and boards of ISUP
// channels: what its channels' requests and its boards' indications send,
// and how the server's loss, return and events reach the channels.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KVX9RTestSupport.h"
#include "ROzozi/tests/KCommTestSupport.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7Client.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"

using comm::KEnvelope;
using rozozi::kstring;
using namespace vx9rcomm;
using vx9remote::test::KRecordingSession;

namespace {

// Records the link numbers of activation requests and answers each with 0; the other callbacks do
// nothing. The mutex lets a test read the list while another thread appends to it.
class KActivations : public KHDLCManager {
public:
    void LinkActivateInd(KDevice*, int) override {}
    void LinkDeactivateInd(KDevice*, int) override {}
    int LinkActivateRequest(KDevice*, uint8_t link) override {
        std::lock_guard<std::mutex> hold(mutex);
        links.push_back(link);
        return 0;
    }
    void DataConf(KDevice*, uint8_t*) override {}
    void DataInd(KDevice*, uint8_t*) override {}
    void ErrorInd(KDevice*, uint8_t*) override {}
    std::vector<int> Links() {
        std::lock_guard<std::mutex> hold(mutex);
        return links;
    }

private:
    std::mutex mutex;
    std::vector<int> links;
};

// Unpacks the envelope's parameters as text. A binary body fails the expectation but does not stop
// the test; the text returned is then the empty default.
std::string ParamText(const KEnvelope& envelope) {
    KParams<KCommand> params;
    envelope.GetPayload(params);
    EXPECT_EQ(params.binary, 0);
    return params.text;
}

// Board 100 has ISUP links 0 and 1 and board 102 one passive link, each with a recording session
// of its own, so a test can tell which link a message took.
class KSS7ClientTest : public vx9remote::test::KClientSessionsFixture,
                       public vx9remote::test::KClientFirst {
protected:
    KSS7ClientTest() {
        auto hdlc = std::make_unique<KActivations>();
        // The raw pointer is taken before ownership moves to Install, since hdlc is empty
        // afterwards.
        activations = hdlc.get();
        KHDLCManager::Install(std::move(hdlc));
        devices.devices = {&board, &passive};
        DeviceManager = &devices;
        client->AddLink(&board, 0, ksigISUP);
        client->AddLink(&board, 1, ksigISUP);
        client->AddLink(&passive, 0, ksigISUPPassive);
        link0 = Add(100, 0, "127.0.0.1");
        link1 = Add(100, 1, "127.0.0.1");
        passiveLink = Add(102, 0, "127.0.0.1");
    }
    ~KSS7ClientTest() override {
        // The destructor's body runs before the members are destroyed, so the global is cleared
        // while the devices it points to still exist.
        DeviceManager = nullptr;
        KHDLCManager::Install(nullptr);
    }
    std::vector<uint16_t> Codes(const KRecordingSession& session) {
        std::vector<uint16_t> codes;
        for (const KEnvelope& e : session.sent)
            codes.push_back(e.code);
        return codes;
    }

    isupchannel::KIsupDevice board{100, 2};
    isupchannel::KIsupDevice passive{102, 1, ksigISUPPassive};
    isupchannel::KIsupDevices devices;
    KActivations* activations = nullptr;
    std::shared_ptr<KRecordingSession> link0, link1, passiveLink;
};

}  // namespace

// Channel 31 lies above 29 and so belongs to link 1: each request must put one command on link1,
// and link0 must stay empty to the end.
TEST_F(KSS7ClientTest, RequestsTravelAsCommandsWithTheirKeys) {
    struct Case {
        std::function<void()> request;
        uint16_t code;
        std::string text;
        std::string line;  // the request's trace
    };
    // Only the two numbers are set, so the category, nature, presentation and screening values in
    // the expected text are defaults.
    KIsupIAMRequest iam;
    iam.calledNumber = "1234";
    iam.callingNumber = "5678";
    // The release cause shows in the trace, as [016], but not in the command's text. Requests and
    // responses share code 5 and differ in type, "1" or "2". A null ISUP parameter leaves out the
    // isup_param key instead of sending it empty. Alerting event 3 becomes command 7, event 1
    // command 14.
    const std::vector<Case> cases = {
        {[&] { client->SetupRequest(100, 31, iam, "", nullptr); }, 13,
         "dest_addr=\"1234\" orig_addr=\"5678\" isup_orig_category=\"10\" isup_orig_nature=\"3\" "
         "isup_orig_presentation=\"0\" isup_orig_screening=\"0\" isup_dest_nature=\"3\"",
         ">SetupRequest-NumberA[5678]-NumberB[1234]"},
        {[&] { client->ReleaseRequest(100, 31, 16, "", "p"); }, 5, "type=\"1\" isup_param=\"p\"",
         ">ReleaseRequest-Cause[016]"},
        {[&] { client->ReleaseRequest(100, 31, 16, "", nullptr); }, 5, "type=\"1\"",
         ">ReleaseRequest-Cause[016]"},
        {[&] { client->ReleaseResponse(100, 31, 0, "", nullptr); }, 5, "type=\"2\"",
         ">ReleaseResponse-Cause[000]"},
        {[&] { client->AlertingRequest(100, 31, 3, "", nullptr); }, 7, "",
         ">AlertingRequest-Evt[3]"},
        {[&] { client->AlertingRequest(100, 31, 1, "", nullptr); }, 14, "",
         ">AlertingRequest-Evt[1]"},
        {[&] { client->SetupResponse(100, 31, "", "x"); }, 6, "isup_param=\"x\"", ">SetupResponse"},
        {[&] { client->ResetCircuitRequest(100, 31, ""); }, 179, "", ">ResetCircuitRequest"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size of 1 below counts this request alone.
        link1->sent.clear();
        // Log lines accumulate and the two cause 16 releases write the same line, so the check is
        // on the increase, not on the total.
        const size_t traced = rozozi::test::LinesWith("ss7_vx9", c.line);
        c.request();
        // Must stop the test when nothing was sent, because sent[0] is read next.
        ASSERT_EQ(link1->sent.size(), 1u) << c.code;
        EXPECT_EQ(link1->sent[0].code, c.code);
        // The channel travels as the device's number, not as an offset within the link, which
        // would be 1.
        EXPECT_EQ(link1->sent[0].id, 31u);
        EXPECT_EQ(ParamText(link1->sent[0]), c.text) << c.code;
        EXPECT_EQ(rozozi::test::LinesWith("ss7_vx9", c.line), traced + 1) << c.line;
    }
    EXPECT_TRUE(link0->sent.empty());
}

// The ISUP timers run at the server: a channel of the client waits each
// answer for its timer's default.
TEST_F(KSS7ClientTest, AChannelWaitsForTheDefaultOfEachAnswersTimer) {
    // In larger units the limits are 25 seconds, 2 minutes and 10 minutes.
    const struct {
        KIsupWait wait;
        unsigned ms;
    } cases[] = {
        {KIsupWait::AddressComplete, 25000},   // T7
        {KIsupWait::Answer, 120000},           // T9
        {KIsupWait::ReleaseComplete, 600000},  // T5
    };
    for (const auto& c : cases)
        EXPECT_EQ(client->WaitLimitMs(c.wait), c.ms) << int(c.wait);
}

TEST_F(KSS7ClientTest, TheServersReturnEnablesTheLinkThenRepeatsTheBoardsState) {
    // Registration and indications before the server took the link stay here.
    client->EnableLink(100, 0, ksigISUP, "");
    // Not sent yet, but remembered: the reconnect below repeats it as RF_LINK_DEACTIVATE.
    client->LinkDeactivateInd(100, 0, "");
    unsigned char unit[5] = {1, 2, 3, 4, 5};  // the board's: never freed here
    client->SignalUnit(100, 0, unit, sizeof unit, "");
    EXPECT_TRUE(link0->sent.empty());

    // The enable must come before the repeated state. Two codes in all also show that the signal
    // unit given earlier is dropped, not queued.
    EXPECT_EQ(client->Reconnect(100, 0), 0);
    EXPECT_EQ(Codes(*link0), (std::vector<uint16_t>{RF_ENABLE_LINK, RF_LINK_DEACTIVATE}));
    // By now the board has been asked exactly once to activate link 0, and not at all for link 1.
    EXPECT_EQ(activations->Links(), (std::vector<int>{0}));
    client->SignalUnit(100, 0, unit, sizeof unit, "");
    ASSERT_EQ(link0->sent.size(), 3u);
    // A signal unit's payload is the bare bytes, read straight into a buffer without a parameter
    // flag or query body around them.
    rozozi::KBufferHolder sent;
    link0->sent[2].GetPayload(sent);
    EXPECT_EQ(std::vector<uint8_t>(sent.GetData(), sent.GetData() + sent.GetSize()),
              std::vector<uint8_t>(unit, unit + 5));
    // Enabled already: nothing more is asked.
    EXPECT_EQ(client->Reconnect(100, 0), 0);
    EXPECT_EQ(link0->sent.size(), 3u);

    // A server that refuses keeps the link local.
    link1->answerCode = 1;
    // The server's result code, here 1, comes back as Reconnect's own result.
    EXPECT_EQ(client->Reconnect(100, 1), 1);
    EXPECT_FALSE(client->GetLink(100, 1).enabled);
}

TEST_F(KSS7ClientTest, TheServersLossFailsOnlyTheChannelsOfThatLink) {
    // Both links are enabled first; otherwise the cleared flags below would prove nothing.
    ASSERT_EQ(client->Reconnect(100, 1), 0);
    ASSERT_EQ(client->Reconnect(102, 0), 0);
    client->ServerOut(100, 1);
    client->ServerOut(102, 0);
    EXPECT_FALSE(client->GetLink(100, 1).enabled);
    EXPECT_FALSE(client->GetLink(102, 0).enabled);
    constexpr int EV_CHANNEL_FAIL = 48;
    // Link 1 holds channels 30 to 59. Each event is waited for, so the check does not rely on
    // delivery being finished when ServerOut returns.
    for (int chn = 30; chn < 60; ++chn)
        EXPECT_TRUE(board.Events().WaitFor(chn, EV_CHANNEL_FAIL)) << chn;
    // CountOf does not wait, so link 0's channels are looked at after the waits for link 1 have
    // ended.
    for (int chn = 0; chn < 30; ++chn)
        EXPECT_EQ(board.Events().CountOf(chn, EV_CHANNEL_FAIL), 0u) << chn;
    // The passive board's link was disabled too, yet its channels get no failure event.
    EXPECT_TRUE(passive.Events().All().empty());
    // Once out, the link's indications stay local.
    client->LinkActivateInd(100, 1, "");
    // The one code is the enable from the reconnect at the start; the activation indication added
    // nothing.
    EXPECT_EQ(Codes(*link1), (std::vector<uint16_t>{RF_ENABLE_LINK}));
}

TEST_F(KSS7ClientTest, EventsOutsideTheTableFail) {
    struct Case {
        int code;
        int objectInfo;
        const char* line;
    };
    // The trace shows the low byte of the code: 0x163 appears as 0x63, and 48 as 0x30. An event
    // may fail on its object info alone, as code 48 does here with 11.
    for (Case c : {Case{1, 3, "MessageId[0x01]-Dev[100]-Chn[2] - Returned fail!"},
                   Case{0x163, 0, "MessageId[0x63]-Dev[100]-Chn[2] - Not proceeded!"},
                   Case{48, 11, "MessageId[0x30]-Dev[100]-Chn[2] - Returned fail!"}}) {
        VX9_EVENT event{};
        event.Code = c.code;
        event.ObjectInfo = c.objectInfo;
        const size_t before = rozozi::test::LinesWith("ss7_vx9", c.line);
        // Both kinds of failure, "Returned fail" and "Not proceeded", give the caller the same
        // result, 1.
        EXPECT_EQ(client->ReceiveEvent(100, 2, event), 1) << c.code;
        EXPECT_EQ(rozozi::test::LinesWith("ss7_vx9", c.line), before + 1) << c.line;
    }
}
