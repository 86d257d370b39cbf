#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Media/KMediaCommands.h"
#include "VX9/Media/tests/KMediaTestSupport.h"

using namespace vx9test;

namespace {

// The channel commands that a recording runs on the device's rows.
struct KChannelCall {
    int code;
    int object;
    uint32_t channel;
    std::string params;
    size_t requestsBefore;  // received by the media server when it ran
};
std::vector<KChannelCall> channelCalls;
int channelCommandResult = ksSuccess;

int ChannelRow(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF*) {
    channelCalls.push_back({command->Code, command->Object, (*channel)->GetTimeSlot(),
                            command->Params ? static_cast<const char*>(command->Params) : "",
                            MediaServer().Received().size()});
    return channelCommandResult;
}

class KMediaCommandsTest : public KMonitorFixture {
protected:
    void SetUp() override {
        KMonitorFixture::SetUp();
        ASSERT_EQ(ProtocolDefsManager, nullptr);
        ProtocolDefsManager = new KProtocolDefsManager();
        channelCalls.clear();
        channelCommandResult = ksSuccess;
        MediaServer().SetResult(2, 11, ksSuccess);
        baseline = MediaServer().Received().size();
    }
    void TearDown() override {
        delete ProtocolDefsManager;
        ProtocolDefsManager = nullptr;
        KMonitorFixture::TearDown();
    }

    // A device whose switching rows record their calls.
    static KMediaDevice Device(uint32_t type, int32_t players = 30, int32_t recorders = 30) {
        return KMediaDevice(type, players, recorders);
    }
    static void BindSwitching(KDevice& device) {
        for (int code : {KMediaCommands::kmcSwitch, KMediaCommands::kmcClearSwitch})
            device.InitCmdDef(code, reinterpret_cast<KDefHandler>(&ChannelRow));
    }
    static int Send(KDevice& device, int object, int code, const char* text = nullptr) {
        std::string params = text ? text : "";
        VX9_COMMAND command{object, code, text ? params.data() : nullptr};
        return KDevice::CmdMedia(&device, &command);
    }
    // The media requests since the baseline; the connection's own messages
    // (module 1) are not the device's.
    std::vector<comm::KEnvelope> Sent() {
        std::vector<comm::KEnvelope> all = MediaServer().Received();
        std::vector<comm::KEnvelope> media;
        for (auto it = all.begin() + static_cast<long>(baseline); it != all.end(); ++it)
            if (it->module != comm::KEnvelope::CommModule)
                media.push_back(*it);
        return media;
    }

    size_t baseline = 0;
};

TEST_F(KMediaCommandsTest, RecordingOnARecordingDeviceSwitchesTheOtherSideInFirst) {
    struct Case {
        uint32_t type;
        int object;
        uint32_t recorded;    // channel and envelope id
        uint32_t switchedIn;  // the other receive side
    } cases[] = {{24, 31, 61, 91}, {24, 0, 0, 30}, {3, 45, 75, 105}, {24, 60, 60, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " object " << c.object);
        channelCalls.clear();
        baseline = MediaServer().Received().size();
        KMediaDevice device = Device(c.type);
        BindSwitching(device);

        ASSERT_EQ(Send(device, c.object, KMediaCommands::kmcRecordToFile, "rec.wav"), ksSuccess);

        ASSERT_EQ(channelCalls.size(), 1u);
        EXPECT_EQ(channelCalls[0].code, 163);
        EXPECT_EQ(channelCalls[0].object, static_cast<int>(c.recorded));
        EXPECT_EQ(channelCalls[0].channel, c.recorded);
        EXPECT_EQ(channelCalls[0].params,
                  "device=\"5678\" channel=\"" + std::to_string(c.switchedIn) + "\" enable=true");
        EXPECT_EQ(channelCalls[0].requestsBefore, baseline);
        // The request travels to the media server on its own.
        MediaServer().WaitForReceived(baseline + 1, std::chrono::seconds(30));
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].Is(2, 11));
        EXPECT_EQ(sent[0].group, kMediaSerial);
        EXPECT_EQ(sent[0].id, c.recorded);
        EXPECT_EQ(PayloadOf(sent[0]), Text("rec.wav") + U32(1) + U8(0) + U8(0) + U32(7));
        EXPECT_TRUE(device.Ref(c.recorded)->IsRecording());
    }
}

TEST_F(KMediaCommandsTest, RecordingOnAPlainDeviceRecordsTheObjectWithoutSwitching) {
    KMediaDevice device = Device(2);
    BindSwitching(device);
    ASSERT_EQ(Send(device, 31, KMediaCommands::kmcRecordToFile), ksSuccess);
    EXPECT_TRUE(channelCalls.empty());
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 31u);
    EXPECT_EQ(PayloadOf(sent[0]), Text("") + U32(1) + U8(0) + U8(0) + U32(7));
}

TEST_F(KMediaCommandsTest, RefusedRecordingsSendNothingAndLeaveNoFlag) {
    struct Case {
        const char* what;
        uint32_t type;
        int32_t recorders;
        int code;
        int object;
        const char* params;
        int switchResult;
        int expected;
        size_t switches;
    } cases[] = {
        {"no recorder", 24, 0, 99, 31, "a.wav", 0, ksNotAvailable, 0},
        {"no recorder, extended", 2, 0, 127, 3, "file_name=\"a.wav\"", 0, ksNotAvailable, 0},
        {"past the recordable channels", 24, 30, 99, 95, "a.wav", 0, ksInvalidParams, 0},
        {"switch refused", 24, 30, 99, 31, "a.wav", 7, 7, 1},
        {"stereo on the SIP device", 23, 30, 127, 3, "file_name=\"a.wav\" stereo=\"true\"", 0,
         ksNotAvailable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channelCalls.clear();
        channelCommandResult = c.switchResult;
        baseline = MediaServer().Received().size();
        KMediaDevice device = Device(c.type, 30, c.recorders);
        BindSwitching(device);
        EXPECT_EQ(Send(device, c.object, c.code, c.params), c.expected);
        EXPECT_EQ(channelCalls.size(), c.switches);
        EXPECT_TRUE(Sent().empty());
        for (uint32_t channel : {uint32_t(c.object), uint32_t(c.object) + 30})
            if (channel < KMediaDevice::MappedChannels) {
                EXPECT_FALSE(device.Ref(channel)->IsRecording()) << channel;
            }
    }
}

TEST_F(KMediaCommandsTest, ExtendedRecordingCarriesItsParameters) {
    KMediaDevice device = Device(2);
    ASSERT_EQ(Send(device, 4, KMediaCommands::kmcRecordToFileEx,
                   "file_name=\"x.amr\" codec=\"3\" stereo=\"true\" append=\"yes\" amrmode=\"2\""),
              ksSuccess);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].Is(2, 11));
    EXPECT_EQ(sent[0].id, 4u);
    EXPECT_EQ(PayloadOf(sent[0]), Text("x.amr") + U32(5) + U8(1) + U8(1) + U32(2));
    EXPECT_TRUE(device.Ref(4)->IsRecording());
}

// The parameters are read before anything changes.
TEST_F(KMediaCommandsTest, ExtendedRecordingWithBadParametersThrowsAndLeavesNoFlagOrSwitch) {
    for (const char* params :
         {"codec=\"1\"", "file_name=\"a\" codec=\"2\"", "file_name=\"a\" amrmode=\"8\""}) {
        SCOPED_TRACE(params);
        channelCalls.clear();
        KMediaDevice device = Device(24);
        BindSwitching(device);
        EXPECT_THROW(Send(device, 31, KMediaCommands::kmcRecordToFileEx, params),
                     KSingleParamException);
        EXPECT_FALSE(device.Ref(61)->IsRecording());
        EXPECT_TRUE(channelCalls.empty());
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(KMediaCommandsTest, ARecordingTheMediaServerRefusesTakesTheFlagDown) {
    MediaServer().SetResult(2, 11, ksFail);
    KMediaDevice device = Device(2);
    EXPECT_EQ(Send(device, 5, KMediaCommands::kmcRecordToFile, "a.wav"), ksFail);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_FALSE(device.Ref(5)->IsRecording());
}

TEST_F(KMediaCommandsTest, PlayRequestsCarryTheFileAndOffset) {
    KMediaDevice device = Device(2);
    ASSERT_EQ(Send(device, 7, KMediaCommands::kmcPlay, "file_name=\"b.wav\" offset=\"160\""),
              ksSuccess);
    ASSERT_EQ(Send(device, 8, KMediaCommands::kmcPlayFromFile, "c d.wav"), ksSuccess);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].Is(2, 10));
    EXPECT_EQ(sent[0].id, 7u);
    EXPECT_EQ(PayloadOf(sent[0]), Text("b.wav") + U32(160));
    EXPECT_EQ(sent[1].id, 8u);
    EXPECT_EQ(PayloadOf(sent[1]), Text("c d.wav") + U32(0));

    EXPECT_THROW(Send(device, 7, KMediaCommands::kmcPlay, "offset=\"1\""), KSingleParamException);
    KMediaDevice silent = Device(2, 0);
    EXPECT_EQ(Send(silent, 7, KMediaCommands::kmcPlay, "file_name=\"b.wav\""), ksNotAvailable);
    EXPECT_EQ(Send(silent, 7, KMediaCommands::kmcPlayFromFile, "b.wav"), ksNotAvailable);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(KMediaCommandsTest, ControlsReachThePlayerOrRecorderOfTheirChannel) {
    struct Case {
        uint32_t type;
        int code;
        uint32_t id;
        uint16_t messageCode;
        KBytes payload;
    } cases[] = {
        {2, 102, 31, 12, U32(1) + U32(0)}, {2, 104, 31, 12, U32(1) + U32(1)},
        {2, 106, 31, 12, U32(1) + U32(2)}, {24, 105, 61, 12, U32(0) + U32(1)},
        {3, 105, 31, 12, U32(0) + U32(1)}, {24, 107, 61, 12, U32(0) + U32(2)},
        {3, 107, 31, 12, U32(0) + U32(2)}, {24, 104, 31, 12, U32(1) + U32(1)},
        {2, 113, 31, 22, U8(1)},           {2, 114, 31, 22, U8(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " code " << c.code);
        baseline = MediaServer().Received().size();
        KMediaDevice device = Device(c.type);
        ASSERT_EQ(Send(device, 31, c.code), ksSuccess);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].Is(2, c.messageCode));
        EXPECT_EQ(sent[0].group, kMediaSerial);
        EXPECT_EQ(sent[0].id, c.id);
        EXPECT_EQ(PayloadOf(sent[0]), c.payload);
    }
}

TEST_F(KMediaCommandsTest, StoppingARecordingClearsTheSwitchThenTheFlag) {
    KMediaDevice device = Device(24);
    BindSwitching(device);
    ASSERT_EQ(Send(device, 31, KMediaCommands::kmcRecordToFile, "r.wav"), ksSuccess);
    channelCalls.clear();
    baseline = MediaServer().Received().size();

    ASSERT_EQ(Send(device, 31, KMediaCommands::kmcStopRecord), ksSuccess);
    ASSERT_EQ(channelCalls.size(), 1u);
    EXPECT_EQ(channelCalls[0].code, 97);
    EXPECT_EQ(channelCalls[0].object, 61);
    EXPECT_EQ(channelCalls[0].channel, 61u);
    EXPECT_FALSE(device.Ref(61)->IsRecording());
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 61u);
    EXPECT_EQ(PayloadOf(sent[0]), U32(0) + U32(0));

    channelCommandResult = 9;
    EXPECT_EQ(Send(device, 31, KMediaCommands::kmcStopRecord), 9);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(KMediaCommandsTest, TddMessagesUpTo256CharactersReachTheTddFeature) {
    KMediaDevice device = Device(2);
    KTddRecorder tdd;
    device.Ref(6)->DspHandlers().Set(KDspFeatures::Tdd, &tdd);
    const std::string longest(256, 'x');
    const std::string tooLong(257, 'x');
    EXPECT_EQ(Send(device, 6, KMediaCommands::kmcSendTddMsg, longest.c_str()), ksSuccess);
    EXPECT_EQ(Send(device, 6, KMediaCommands::kmcSendTddMsg, tooLong.c_str()), ksInvalidParams);
    EXPECT_EQ(Send(device, 6, KMediaCommands::kmcSendTddMsg), ksSuccess);
    ASSERT_EQ(tdd.messages.size(), 2u);
    EXPECT_EQ(tdd.messages[0], std::make_pair(6u, longest));
    EXPECT_EQ(tdd.messages[1], std::make_pair(6u, std::string()));
}

TEST_F(KMediaCommandsTest, TddDetectionFollowsItsCommands) {
    KMediaDevice device = Device(2);
    KTddRecorder tdd;
    device.Ref(6)->DspHandlers().Set(KDspFeatures::Tdd, &tdd);
    ASSERT_EQ(Send(device, 6, KMediaCommands::kmcEnableTddDetection), ksSuccess);
    EXPECT_TRUE(device.Ref(6)->IsTddDetectionOn());
    ASSERT_EQ(Send(device, 6, KMediaCommands::kmcDisableTddDetection), ksSuccess);
    EXPECT_FALSE(device.Ref(6)->IsTddDetectionOn());
    EXPECT_EQ(tdd.activations, (std::vector<std::pair<uint32_t, bool>>{{6u, true}, {6u, false}}));

    try {
        Send(device, 7, KMediaCommands::kmcEnableTddDetection);
        FAIL() << "a channel without TDD feature";
    } catch (const KNotImplementedException& e) {
        EXPECT_STREQ(e.what(), "DSP Feature: 12");
    }
}

TEST_F(KMediaCommandsTest, InterconnectionChannelsAndUnknownCodesAreRefused) {
    KMediaDevice device = Device(2);
    for (int code : {99, 102, 113, 166})
        EXPECT_EQ(Send(device, KMediaDevice::InterconnectionChannel, code, "file_name=\"a\""),
                  ksNotAvailable)
            << code;
    EXPECT_TRUE(Sent().empty());
    try {
        Send(device, 0, 100);
        FAIL() << "an unknown media command";
    } catch (const KNotImplementedException& e) {
        EXPECT_STREQ(e.what(), "Function CmdMedia not implemented");
    }
    EXPECT_THROW(Send(device, KMediaDevice::InterconnectionChannel + 1, 102), std::out_of_range);
}

}  // namespace
