// The application-run signalling channels on a transport that records what
// they ask of the board: Open CAS reports everything, Open R2 follows the
// register exchange through a pair of channels, Open CCS only opens audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KOpenCASChannel.h"
#include "VX9/Channels/KOpenCCSChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/E1/tests/KE1LineTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using Calls = std::vector<std::string>;
using vx9test::KRecordedEvent;
// The code of the marker event that Settle() queues. It has to differ from the codes the channels
// raise, or Settle() would stop early at a real event and lose it.
constexpr int kSentinel = 999;
// Line bits read A, B, C, D from the highest to the lowest, so going from 1001 to 1000 changes D
// alone and going from 1001 to 0001 changes A.
constexpr uint8_t kIdle = 0x9;     // 1001
constexpr uint8_t kSeize = 0x1;    // 0001
constexpr uint8_t kAnswer = 0x5;   // 0101
constexpr uint8_t kBlocked = 0xD;  // 1101

// What the channels asked of the board, as "what channel value" lines.
class KLineTransport : public e1test::KRecordingTransport {
public:
    void SetLine(const KChannelRef& c, uint8_t bits) override { Note("line", c, bits); }
    void ConfigureMFC(const KChannelRef& c, KCallStatus mode) override { Note("mfc mode", c, mode); }
    void RequestLineState(const KChannelRef& c) override { Note("ask", c, 0); }
    void EnableAudioCAS(const KChannelRef& c, bool on) override { Note("audio", c, on); }
    void SetDetectionTrigger(const KChannelRef& c) override { Note("trigger", c, 0); }
    void SendMfc(const KChannelRef& c, uint8_t signal) override { Note("send mfc", c, signal); }

    // Hands over the lines noted since the previous call and leaves the list empty, so a test can
    // also call it just to drop what its preparation caused.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> seen;
        seen.swap(lines);
        return seen;
    }

private:
    void Note(const char* what, const KChannelRef& c, int value) {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(std::string(what) + " " + std::to_string(c->GetNumber()) + " " +
                        std::to_string(value));
    }
    // Guards lines, which both Note() and Take() touch only while holding it.
    std::mutex mutex;
    std::vector<std::string> lines;
};

class KOpenDevice : public e1test::KE1LineDevice {
public:
    // 7400 is the device number that the forward channel command has to name to reach this device.
    KOpenDevice(KLineTransport& transport, KEventQueue::Delivery delivery)
        : KE1LineDevice(transport, 7400, std::move(delivery)) {}
    // Overwrites the board type in place, so one test can try the same command on several types.
    void SetType(uint32_t t) { type = t; }
};


class KOpenSignaling : public vx9test::KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        // Calls read which features to switch on: none here.
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "System: {}\n---\nFeatures: {}\n");
        // Channel ids name a device by number, so the global manager has to be in place before a
        // test pairs channels. TearDown() clears it again, because the manager is a member of this
        // fixture and dies with it.
        DeviceManager = &manager;
        // The devices were added long enough ago for line changes to count.
        config::SystemConfig::StartupTime = KHostSystem::GetTick() - 5000;
    }
    void TearDown() override {
        DeviceManager = nullptr;
        config::SystemConfig::StartupTime = 0;
        KMonitorFixture::TearDown();
    }

    // Channels 0 (I) and 1 (O) of Open R2, paired; channel 2 Open CAS.
    void PairedR2() {
        // Channel numbers run on across groups in the order they are added, so this order is what
        // makes the Open CAS channel number 2.
        device.AddGroup(ksigOpenR2, 2);
        device.AddGroup(ksigOpenCAS, 1);
        // A failed ASSERT leaves only this helper, not the test that called it; the test would
        // carry on with unpaired channels.
        ASSERT_EQ(R2(0).SetForwardChannel(KChannelId(device.Ref(1))), ksSuccess);
        // CAS channels start failed, so both need idle bits before a call can begin. The events
        // and board requests this causes are then thrown away, and each test starts from a quiet,
        // free pair.
        Line(0, kIdle);
        Line(1, kIdle);
        Settle();
        transport.Take();
    }
    KOpenR2Channel& R2(uint32_t n) { return device.Ref(n).Get<KOpenR2Channel>(); }
    // Plays the board's part: the bits go straight into the channel as if received, while what the
    // channel sends in return lands in the transport.
    void Line(uint32_t n, uint8_t bits) { device.Ref(n).Get<KCASChannel>().HandleLineStateChange(bits); }
    void Mfc(uint32_t n, std::initializer_list<uint8_t> signals) {
        for (uint8_t s : signals)
            device.Ref(n).Get<KE1Channel>().OnMfcReceived(s);
    }
    // Calls the static handlers directly with a command built as an application would fill it.
    // Codes other than the two tested here go to CmdSendSignalization, which covers both line
    // changes and MFC sending.
    int Command(uint32_t n, int code, void* params) {
        VX9_COMMAND command{static_cast<int32_t>(n), code, params};
        if (code == KOpenR2Channel::CmSetForwardChannel)
            return KOpenR2Channel::CmdSetForwardChannel(device.Ref(n), &command);
        if (code == KCASChannel::CmSetMfcDetectMode)
            return KCASChannel::CmdSetMfcDetection(device.Ref(n), &command);
        return KCASChannel::CmdSendSignalization(device.Ref(n), &command);
    }

    // Every event queued so far: events are delivered in queue order, so
    // once a marker queued now has arrived, everything before it has.
    std::vector<KRecordedEvent> Settle() {
        // The marker is raised on channel 0, so a test has to add at least one group before it
        // settles.
        CreateAndEnqueueEvent(kSentinel, static_cast<KChannel*>(&*device.Ref(0)), 0, nullptr, 0);
        // Waits for one more event each round and looks only at the newest, since the earlier ones
        // were already found not to be the marker. With two real events queued, the marker is
        // found at n = 3 and two events are returned.
        for (size_t n = 1;; ++n) {
            std::vector<KRecordedEvent> seen = events.Await(n);
            if (seen.size() < n) {
                ADD_FAILURE() << "the marker event never arrived";
                return {};
            }
            if (seen[n - 1].code == kSentinel) {
                // Only the real events are returned, and the recorder is emptied so that the next
                // call counts from one again.
                seen.pop_back();
                events.Clear();
                return seen;
            }
        }
    }
    static std::vector<int> Codes(const std::vector<KRecordedEvent>& seen, int object) {
        std::vector<int> codes;
        for (const KRecordedEvent& e : seen)
            if (e.object == object)
                codes.push_back(e.code);
        return codes;
    }
    // Returns the first match, or null if there is none. The pointer reaches into the given
    // vector, so it must not be used after that vector is assigned anew.
    static const KRecordedEvent* Find(const std::vector<KRecordedEvent>& seen, int object,
                                      int code) {
        for (const KRecordedEvent& e : seen)
            if (e.object == object && e.code == code)
                return &e;
        return nullptr;
    }
    static bool Has(const Calls& calls, const std::string& line) {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }

    // The order of these members matters: the device is built from the transport and the
    // recorder's delivery, and the manager from the device. Destruction runs the other way, so
    // each outlives what was built on it.
    KLineTransport transport;
    vx9test::KEventRecorder events;
    KOpenDevice device{transport, events.Delivery()};
    vx9test::KOneDeviceManager manager{device};
};

TEST_F(KOpenSignaling, OpenCasReportsEveryChangeAndSignal) {
    device.AddGroup(ksigOpenCAS, 1);
    Line(0, kIdle);
    Line(0, 0x8);  // only D changed
    Mfc(0, {7});
    const auto seen = Settle();
    // Exactly three: two line changes and one signal. Unlike Open R2, the first idle bits bring no
    // separate kceChannelFree here.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, KOpenCASChannel::EvLineStateChanged);
    EXPECT_EQ(seen[0].addInfo, kIdle);
    EXPECT_EQ(seen[1].addInfo, 0x8);
    EXPECT_EQ(seen[2].code, KOpenCASChannel::EvMfcReceived);
    EXPECT_EQ(seen[2].addInfo, 7);
    KOpenCASChannel& cas = device.Ref(0).Get<KOpenCASChannel>();
    EXPECT_THROW(cas.MakeCall(nullptr), KNotImplementedException);
    EXPECT_THROW(cas.Connect(nullptr), KNotImplementedException);
    EXPECT_THROW(cas.Disconnect(nullptr), KNotImplementedException);
    cas.StartUpDelayed();
    // Nothing was taken before, so this also shows that the received bits and the signal made the
    // channel ask nothing of the board; both lines come from StartUpDelayed().
    EXPECT_EQ(transport.Take(), (Calls{"line 0 0", "ask 0 0"}));
}

TEST_F(KOpenSignaling, CasCommandsDriveTheLine) {
    device.AddGroup(ksigOpenCAS, 1);
    uint8_t bits = 0x09, signal = 4, mode = 1;
    EXPECT_EQ(Command(0, KCASChannel::CmChangeLineState, &bits), ksSuccess);
    EXPECT_EQ(Command(0, KCASChannel::CmSendMfc, &signal), ksSuccess);
    EXPECT_EQ(Command(0, KCASChannel::CmSetMfcDetectMode, &mode), ksSuccess);
    EXPECT_EQ(transport.Take(), (Calls{"line 0 9", "send mfc 0 4", "mfc mode 0 1"}));
    // The channel also remembers the bits it sent, apart from those it receives.
    EXPECT_EQ(device.Ref(0).Get<KCASChannel>().GetSentBits(), 0x9);
    VX9_COMMAND other{0, 13, &bits};
    EXPECT_EQ(KCASChannel::CmdSendSignalization(device.Ref(0), &other), ksInvalidParams);
}

// The board reports its lines' state while it starts: nothing of the first
// second counts, and on Open R2 a change of C or D alone counts never.
TEST_F(KOpenSignaling, OpenR2IgnoresStartUpNoiseAndCdChanges) {
    device.AddGroup(ksigOpenR2, 1);
    // Zero stands for a start that has not been recorded yet, and changes are ignored then too.
    // The next case sets the start to this very moment, so almost no time has passed.
    config::SystemConfig::StartupTime = 0;
    Line(0, kIdle);
    config::SystemConfig::StartupTime = KHostSystem::GetTick();
    Line(0, 0x1);
    EXPECT_TRUE(Settle().empty());
    config::SystemConfig::StartupTime = KHostSystem::GetTick() - 5000;
    // From 0001 to 0000 A and B both stay 0, so nothing is reported although the start now lies
    // five seconds back.
    Line(0, 0x0);  // C and D only, against the bits before
    EXPECT_TRUE(Settle().empty());
    Line(0, kIdle);
    // A CAS channel starts failed: the first idle bits that count free it.
    const auto seen = Settle();
    // The order counts: the channel becomes free first, then the line change is reported.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, kceChannelFree);
    EXPECT_EQ(seen[1].code, KOpenCASChannel::EvLineStateChanged);
}

// A call through the pair, from seizure to answer, with the register
// exchange of called number, category, calling number and condition.
TEST_F(KOpenSignaling, R2CallThroughThePair) {
    PairedR2();
    Line(0, kSeize);
    auto seen = Settle();
    EXPECT_EQ(Codes(seen, 0), (std::vector<int>{kceSeizureStart, 12}));
    EXPECT_EQ(R2(0).GetCurrentCallStatus(), kcsIncoming);
    EXPECT_EQ(R2(1).GetCurrentCallStatus(), kcsOutgoing);
    EXPECT_TRUE(Has(transport.Take(), "line 1 1")) << "seizure not passed on";

    // Signal 10 stands for the digit 0, so 1, 2, 10 reads as "120".
    Mfc(0, {1, 2, 10});  // called number 120
    Mfc(1, {5});         // category, then calling number
    // The first signal answers the category request, 4 and 5 are the calling number, and 15 adds
    // no digit to it.
    Mfc(0, {1, 4, 5, 15});
    EXPECT_STREQ(R2(0).GetCallingNumber(), "45");
    Mfc(1, {3});  // category, then condition
    // This second category replaces the 1 sent earlier, which is why the new call below carries
    // r2_categ_a="2".
    Mfc(0, {2});
    EXPECT_EQ(R2(0).GetRegisterState(), KOpenR2Channel::krsConditionB);
    seen = Settle();
    const KRecordedEvent* call = Find(seen, 0, kceNewCall);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->addInfo, 2);
    EXPECT_NE(call->params.find("120"), std::string::npos) << call->params;
    EXPECT_NE(call->params.find("45"), std::string::npos) << call->params;
    EXPECT_NE(call->params.find("r2_categ_a=\"2\""), std::string::npos) << call->params;
    // Channel 1 was given two signals, 5 and 3, and reports each once.
    EXPECT_EQ(Codes(seen, 1), (std::vector<int>{13, 13}));
    transport.Take();

    // Signal 0 means that the tone stopped. Only then is the exchange finished: audio opens on
    // both channels and MFC detection is set to mode 0 on both. The order of these requests is
    // left open.
    Mfc(1, {0});  // the condition tone ended
    EXPECT_EQ(R2(0).GetRegisterState(), KOpenR2Channel::krsFinished);
    Calls asked = transport.Take();
    for (const char* line : {"audio 0 1", "audio 1 1", "mfc mode 0 0", "mfc mode 1 0"})
        EXPECT_TRUE(Has(asked, line)) << line;

    // During a call these bits acknowledge the seizure and are passed back to channel 0. On a free
    // channel the same bits mean blocking, as FarEndBlockingWhileFreeFailsBothUntilIdle shows.
    Line(1, kBlocked);  // the far end's acknowledgement
    EXPECT_EQ(R2(1).GetReleasePhase(), KOpenR2Channel::krpAcknowledged);
    EXPECT_TRUE(Has(transport.Take(), "line 0 13"));
    Line(1, kAnswer);
    seen = Settle();
    EXPECT_NE(Find(seen, 0, kceConnect), nullptr);
    // The answer arrives on channel 1, yet the connect event is raised on the incoming channel
    // alone.
    EXPECT_EQ(Find(seen, 1, kceConnect), nullptr);

    Line(0, kIdle);  // the caller clears
    seen = Settle();
    EXPECT_NE(Find(seen, 0, kceDisconnect), nullptr);
}

TEST_F(KOpenSignaling, CalledNumberKeepsTwentyDigits) {
    PairedR2();
    Line(0, kSeize);
    // The digits run 1 to 9 and start over, so the 20th is 2 and the 21st is 3. The expected text
    // ends in 2: the surplus digit is dropped and the first twenty stay as they were.
    for (int n = 0; n < 21; ++n)
        Mfc(0, {static_cast<uint8_t>(n % 9 + 1)});
    EXPECT_STREQ(R2(0).GetCalledNumber(), "12345678912345678912");
}

TEST_F(KOpenSignaling, CongestionOnTheOutgoingSideFailsTheIncomingOne) {
    PairedR2();
    Line(0, kSeize);
    Settle();
    // The signal comes in on channel 1, but the failure is looked for on channel 0, its partner.
    Mfc(1, {4});
    const auto seen = Settle();
    const KRecordedEvent* fail = Find(seen, 0, kceChannelFail);
    ASSERT_NE(fail, nullptr);
    EXPECT_EQ(fail->addInfo, 5);  // kfcAcousticSignalFail
}

TEST_F(KOpenSignaling, FarEndBlockingWhileFreeFailsBothUntilIdle) {
    PairedR2();
    Line(0, kBlocked);
    auto seen = Settle();
    EXPECT_NE(Find(seen, 0, kceChannelFail), nullptr);
    EXPECT_NE(Find(seen, 1, kceChannelFail), nullptr);
    EXPECT_EQ(R2(1).GetCurrentCallStatus(), kcsFail);
    // Only channel 0 sees its line change, both when blocked and when idle again; channel 1
    // follows through the pair.
    Line(0, kIdle);
    seen = Settle();
    EXPECT_NE(Find(seen, 0, kceChannelFree), nullptr);
    EXPECT_NE(Find(seen, 1, kceChannelFree), nullptr);
    EXPECT_EQ(R2(0).GetCurrentCallStatus(), kcsFree);
    EXPECT_EQ(R2(1).GetCurrentCallStatus(), kcsFree);
}

TEST_F(KOpenSignaling, ForwardChannelCommand) {
    device.AddGroup(ksigOpenR2, 2);
    device.AddGroup(ksigOpenCAS, 1);
    // The parameters are a device number and a channel number on it.
    int32_t target[2] = {7400, 1};
    EXPECT_EQ(Command(0, KOpenR2Channel::CmSetForwardChannel, target), ksSuccess);
    EXPECT_EQ(R2(0).GetForwardChannel(), KChannelId(device.Ref(1)));
    EXPECT_EQ(R2(1).GetBackwardChannel(), KChannelId(device.Ref(0)));
    // Pairing asks the board for the line state of both ends.
    EXPECT_EQ(transport.Take(), (Calls{"ask 0 0", "ask 1 0"}));

    int32_t unknown[2] = {7999, 1};
    EXPECT_EQ(Command(0, KOpenR2Channel::CmSetForwardChannel, unknown), ksInvalidParams);
    // The device and channel exist, but channel 2 is Open CAS, so the failure is an exception and
    // not a status as for the unknown device.
    int32_t cas[2] = {7400, 2};
    EXPECT_THROW(Command(0, KOpenR2Channel::CmSetForwardChannel, cas), KChannelRefException);
    // A device of -1 dissolves the pair, and the link is cleared at both ends.
    int32_t none[2] = {-1, 0};
    EXPECT_EQ(Command(0, KOpenR2Channel::CmSetForwardChannel, none), ksSuccess);
    EXPECT_TRUE(R2(0).GetForwardChannel().IsEmpty());
    EXPECT_TRUE(R2(1).GetBackwardChannel().IsEmpty());
    EXPECT_EQ(Command(0, KOpenR2Channel::CmSetForwardChannel, nullptr), ksSuccess);
    // Passive boards pair their directions themselves.
    for (uint32_t type : {3u, 24u}) {
        // The target is the one accepted at the top of this test, so the refusal comes from the
        // board type alone.
        device.SetType(type);
        EXPECT_EQ(Command(0, KOpenR2Channel::CmSetForwardChannel, target), ksInvalidParams) << type;
    }
    // Open R2 answers these with a status, where Open CAS and Open CCS throw.
    EXPECT_EQ(R2(0).MakeCall(nullptr), ksNotAvailable);
    EXPECT_EQ(R2(0).Connect(nullptr), ksNotAvailable);
    EXPECT_EQ(R2(0).Disconnect(nullptr), ksNotAvailable);
}

TEST_F(KOpenSignaling, LinkFailuresBecomeTheApplicationsReasons) {
    PairedR2();
    // Causes 161 to 165 become 1 to 5, while 170 comes out unchanged.
    const std::pair<int32_t, int32_t> cases[] = {{161, 1}, {162, 2}, {163, 3},
                                                 {164, 4}, {165, 5}, {170, 170}};
    for (const auto& [board, reason] : cases) {
        // OnPhysicalFail rewrites its argument, so each case gets a variable of its own.
        int32_t cause = board;
        R2(1).OnPhysicalFail(cause);
        EXPECT_EQ(cause, reason) << board;
    }
    // The incoming side of the pair fails with it.
    EXPECT_EQ(R2(0).GetCurrentCallStatus(), kcsFail);
}

TEST_F(KOpenSignaling, OpenCcsOnlyOpensItsAudio) {
    device.AddGroup(ksigOpenCCS, 1);
    KOpenCCSChannel& ccs = device.Ref(0).Get<KOpenCCSChannel>();
    ccs.StartUp();
    EXPECT_TRUE(Has(transport.Take(), "audio 0 1"));
    VX9_CHANNEL_STATUS status{};
    // A value other than 0 beforehand proves that GetStatus() really writes the field.
    status.AddInfo = 77;
    ccs.GetStatus(&status);
    EXPECT_EQ(status.AddInfo, 0u);
    EXPECT_EQ(ccs.GetTech(), "E1");
    EXPECT_THROW(ccs.Connect(nullptr), KNotImplementedException);
    EXPECT_THROW(ccs.Flash(), KNotImplementedException);
    EXPECT_THROW(ccs.EnableCallProgress(true), KNotImplementedException);
    int32_t cause = 3;
    ccs.OnPhysicalFail(cause);
    const auto seen = Settle();
    const KRecordedEvent* fail = Find(seen, 0, kceChannelFail);
    ASSERT_NE(fail, nullptr);
    // The cause reaches the event as it was given, with 3 staying 3.
    EXPECT_EQ(fail->addInfo, 3);
}

}  // namespace
