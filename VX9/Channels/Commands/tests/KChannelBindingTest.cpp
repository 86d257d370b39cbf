#include "VX9/Channels/Commands/KChannelBinding.h"

#include <gtest/gtest.h>

#include <vector>

#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/Channels/KChannel.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Interface/ZAruConnection.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace vx9test {
namespace {

// A DTMF generator that wants each digit timed and notes when it came.
class KTimedGenerator : public KNotImplementedHandler {
public:
    void SendDtmf(const KChannelRef&, char digit, bool& timerWanted) override {
        sent.push_back({digit, ChannelClock().NowMs()});
        timerWanted = true;
    }
    std::vector<std::pair<char, uint64_t>> sent;
};

// A tone generator that plays whole cadences.
class KCadenceGenerator : public KNotImplementedHandler {
public:
    void GenerateCadence(const KChannelRef&, const uint32_t*, uint32_t, uint32_t) override {}
    void ClearCadence(const KChannelRef&) override {}
};

// The device manager of the tests: the devices by list index.
class KListedDevices : public KApiDeviceManager {
public:
    explicit KListedDevices(std::vector<KApiDevice*> listed) : devices(std::move(listed)) {
        DeviceManager = this;
    }
    ~KListedDevices() override { DeviceManager = nullptr; }
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    KApiDevice* GetDevice(unsigned number) override {
        if (number >= devices.size())
            throw KBaseException("Invalid device %u", number);
        return devices[number];
    }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return ksNotAvailable; }
    void NotifySevranoStatus() override {}

private:
    std::vector<KApiDevice*> devices;
};

class KChannelBindingTest : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        ProtocolDefsManager = new KProtocolDefsManager();
        device.AddGroup(ksigSIP, 2);
        KChannelBinding::BindCommands(device);
        device.Ref(1)->DspHandlers().Set(KDspFeatures::DtmfGeneration, &generator);
    }
    void TearDown() override {
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        KMonitorFixture::TearDown();
    }
    int Send(int object, int code, const char* text) {
        std::string params = text;
        VX9_COMMAND command{object, code, params.data()};
        return device.SendCommand(&command);
    }

    KInstalledSection<config::DSPConfig> dsp{
        "{Generation: {'*.*': {DtmfGenTime: 80, SilenceGenTimeDtmf: 40}}}"};
    KEventRecorder events;
    KChannelTestDevice device{17, 4711, events.Delivery()};  // the software SIP device
    KTimedGenerator generator;
};

// The timer service runs a pass every 25 ms of virtual time: a digit whose
// pause ends 230 ms after it is still pending 225 ms later and sent at the
// next pass.
TEST_F(KChannelBindingTest, OnTheSipDeviceDigitsAreSpacedByToneTimeAnd150MsAndTheEndIsReported) {
    // The SIP device's own rows: its channels say which event ends a string.
    KVoIPChannel::BindInCallCommands(device);
    const uint64_t start = ChannelClock().NowMs();
    ASSERT_EQ(Send(1, 4, "123"), ksSuccess);
    for (size_t sent = 1; sent <= 3; ++sent) {
        AdvanceTimers(225);
        EXPECT_EQ(generator.sent.size(), sent) << "a digit before its pause ended";
        AdvanceTimers(25);
    }
    EXPECT_EQ(generator.sent, (std::vector<std::pair<char, uint64_t>>{
                                  {'1', start}, {'2', start + 250}, {'3', start + 500}}));
    std::vector<KRecordedEvent> raised = events.Await(1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].object, 1);
    EXPECT_EQ(raised[0].code, 33);  // EV_DTMF_SEND_FINISH
    EXPECT_EQ(Send(1, 4, "12E"), ksInvalidParams);
}

TEST_F(KChannelBindingTest, ADigitTimerAfterAReplacementReachesTheChannelServingTheTimeslot) {
    KDisposedChannelInstancesThread& disposal = KDisposedChannelInstancesThread::Instance();
    {
        KChannelRef old = device.Ref(1);
        for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
            old->DspHandlers().Set(feature, &generator);
        ASSERT_EQ(Send(1, 4, "12"), ksSuccess);
        device.GetChannelList().GetGroup(0)->Replace(ksigISDNUser, KChannelGroup::NoLink);
        AdvanceTimers(250);
        // The new channel has no string of its own: the end is reported at once.
        std::vector<KRecordedEvent> raised = events.Await(1);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].object, 1);
        EXPECT_EQ(raised[0].code, 33);
        EXPECT_EQ(generator.sent.size(), 1u) << "the old channel's string went no further";
        EXPECT_EQ(device.Ref(1)->GetSignaling(), ksigISDNUser);
    }
    // The old channels are freed on the disposal thread, which stops their
    // timers: that must happen before the test's timers go.
    for (int waits = 0; disposal.GetPendingCount() > 0 && waits < 50; ++waits)
        disposal.WaitFreedMoreThan(disposal.GetFreedCount(), 100);
    EXPECT_EQ(disposal.GetPendingCount(), 0u);
}

TEST_F(KChannelBindingTest, ASeizeResultOfTheSignallingReachesTheSeizeBehaviour) {
    device.Ref(0)->NotifySeizeResult(false, 3);
    std::vector<KRecordedEvent> raised = events.Await(1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].code, 10);  // EV_SEIZE_FAIL
    EXPECT_EQ(raised[0].addInfo, 3);
    EXPECT_THROW(Send(0, 1, ""), KNotImplementedException);  // the SIP class cannot seize yet
}

TEST_F(KChannelBindingTest, MakeCallOfAClassWithoutCallsAnswersInvalidParamsAndStoresNothing) {
    EXPECT_EQ(Send(0, 13, "dest_addr=\"4830\""), ksInvalidParams);
    EXPECT_EQ(device.Ref(0)->GetDestinationAddress(), "");
    EXPECT_EQ(Send(0, 13, "dest_addr=\"4830\" answer_timeout=\"0\""), ksInvalidParams);
}

TEST_F(KChannelBindingTest, TheQueryFindsTheChannelThroughTheDeviceManager) {
    KListedDevices manager({&device});
    char answer[16] = {};
    EXPECT_EQ(KChannelQuery::QueryInformation("0.1.AverageCallTime", answer, 15), ksSuccess);
    EXPECT_STREQ(answer, "0");
    EXPECT_EQ(KChannelQuery::QueryInformation("0.1.Nothing", answer, 15), ksInvalidParams);
    EXPECT_THROW(KChannelQuery::QueryInformation("0.2.DialNumber", answer, 15), std::out_of_range);

    KCadenceGenerator tones;
    device.Ref(1)->DspHandlers().Set(KDspFeatures::FrequencyGeneration, &tones);
    std::string text = "cadence_times=\"100,200\"";
    KCadenceParams cadence(text.data());
    ASSERT_EQ(device.Ref(1)->Binding().GetCadenceBehavior()->Start(&cadence), ksSuccess);
    EXPECT_EQ(KChannelQuery::QueryInformation("0.1.CadenceStatus", answer, 15), ksSuccess);
    EXPECT_STREQ(answer, "1");
    EXPECT_EQ(device.Ref(1)->Binding().GetCadenceBehavior()->Stop(), ksSuccess);
    EXPECT_EQ(KChannelQuery::QueryInformation("0.1.CadenceStatus", answer, 15), ksSuccess);
    EXPECT_STREQ(answer, "0");
    EXPECT_THROW(KChannelQuery::QueryInformation("5.0.DialNumber", answer, 15), KBaseException);
}

// The process's media-server connection is made once: this test uses it and
// closes it for the rest of the program.
TEST_F(KChannelBindingTest, SwitchReachesTheMediaServerUntilTheConnectionIsClosed) {
    mediaserver::KMediaServerStandIn server;
    unsigned port = server.Up();
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  MediaServerAddress: 127.0.0.1\n  MediaServerPort: " +
            std::to_string(port) + "\n");
    KChannelTestDevice other{2, 0x12345};
    KListedDevices manager({&device, &other});

    EXPECT_EQ(Send(1, 163, "device=\"1\" channel=\"4\" enable=\"yes\""), ksSuccess);
    std::vector<comm::KEnvelope> requests = server.Requests(2, 20);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].group, 4711u);
    EXPECT_EQ(requests[0].id, 1u);
    const uint8_t* payload = requests[0].payload.GetData();
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + requests[0].payload.GetSize()),
              (std::vector<uint8_t>{0x45, 0x23, 0x01, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Send(1, 163, "device=\"1\" channel=\"4\""), ksInvalidParams);
    EXPECT_EQ(server.Requests(2, 20).size(), 1u);

    ZAruConnection::Close();
    EXPECT_EQ(Send(1, 164, ""), ksFail);
    EXPECT_EQ(LogCount("call_control",
                       "Error sending DETECTION_TONES cfg to HMP. Msg=Hmp Connection was closed"),
              1u);
    server.Down();
}

}  // namespace
}  // namespace vx9test
