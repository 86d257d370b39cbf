#include <gtest/gtest.h>

#include "VX9/Channels/Commands/KHmpChannelMessages.h"
#include "VX9/Channels/Commands/tests/KCommandTestSupport.h"
#include "VX9/Config/FaxConfig.h"
#include "VX9/vx9api.h"

namespace vx9test {
namespace {

using Bytes = std::vector<uint8_t>;

class KChannelMediaServerTest : public ::testing::Test {
protected:
    KChannelMediaServerTest() {
        KChannelCommands::SetDeviceSerialLookup([](uint32_t device) -> uint32_t {
            if (device == 1)
                return 0x00012345;
            throw KBaseException("Invalid device %u", device);
        });
    }
    ~KChannelMediaServerTest() override { KChannelCommands::SetDeviceSerialLookup(nullptr); }

    int Run(int32_t code, const char* text) {
        KTestCommand command(code, text);
        return KChannelCommands::Find(code)->handler(channel, &command.command);
    }
    // The one request sent, checked for its routing.
    comm::KEnvelope OnlyRequest(uint16_t code) {
        EXPECT_EQ(server.requests.size(), 1u);
        if (server.requests.empty())
            return comm::KEnvelope();
        comm::KEnvelope request = server.requests.front();
        EXPECT_EQ(request.module, 2);
        EXPECT_EQ(request.code, code);
        EXPECT_EQ(request.group, 4711u);
        EXPECT_EQ(request.id, 3u);
        return request;
    }

    KManualTimers timers;
    KRecordingMediaServer server;
    KCommandTestChannel channel{nullptr};
};

TEST_F(KChannelMediaServerTest, SwitchSendsTheOtherDevicesSerialTheChannelAndTheFlags) {
    EXPECT_EQ(Run(163, "device=\"1\" channel=\"4\" enable=\"yes\""), ksSuccess);
    EXPECT_EQ(KRecordingMediaServer::PayloadOf(OnlyRequest(20)),
              (Bytes{0x45, 0x23, 0x01, 0x00, 4, 0, 0, 0, 1, 0, 0, 0}));

    server.requests.clear();
    EXPECT_EQ(Run(163, "device=\"1\" channel=\"x\" enable=\"no\" bridge_mode=\"true\""), ksSuccess);
    EXPECT_EQ(KRecordingMediaServer::PayloadOf(OnlyRequest(20)),
              (Bytes{0x45, 0x23, 0x01, 0x00, 0, 0, 0, 0, 0, 1, 0, 0}));
}

TEST_F(KChannelMediaServerTest,
       SwitchWithoutDeviceChannelOrEnableOrWithAnUnknownDeviceSendsNothing) {
    for (const char* text :
         {"channel=\"4\" enable=\"yes\"", "device=\"1\" enable=\"yes\"",
          "device=\"1\" channel=\"4\"", "device=\"2\" channel=\"4\" enable=\"yes\"",
          "device=\"one\" channel=\"4\" enable=\"yes\"", "device=\"1\" \"4\""}) {
        channel.lines.clear();
        EXPECT_EQ(Run(163, text), ksInvalidParams) << text;
        EXPECT_EQ(channel.lines.size(), 1u) << text;
    }
    EXPECT_TRUE(server.requests.empty());
    EXPECT_EQ(channel.lines[0].rfind("1 Invalid params CM_SWITCH [", 0), 0u) << channel.lines[0];
}

TEST_F(KChannelMediaServerTest, TheMediaServersAnswerIsTheResultAndAFailedClearIsLogged) {
    server.results[21] = ksFail;
    EXPECT_EQ(Run(97, nullptr), ksFail);
    EXPECT_TRUE(KRecordingMediaServer::PayloadOf(OnlyRequest(21)).empty());
    EXPECT_EQ(channel.lines, std::vector<std::string>{"1 Could not clear HMP switch"});
}

TEST_F(KChannelMediaServerTest, DetectionRequestsCarryNoLocaleAndSetTheFeatureOnSuccess) {
    EXPECT_EQ(Run(164, nullptr), ksSuccess);
    EXPECT_EQ(KRecordingMediaServer::PayloadOf(OnlyRequest(32)),
              (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(channel.features, 0x200u);

    server.results[32] = ksNotAvailable;
    EXPECT_EQ(Run(165, nullptr), ksNotAvailable);
    EXPECT_EQ(channel.features, 0x200u);
    server.results[32] = ksSuccess;
    EXPECT_EQ(Run(165, nullptr), ksSuccess);
    EXPECT_EQ(channel.features, 0u);

    server.failure = "Hmp Connection was closed";
    EXPECT_EQ(Run(164, nullptr), ksFail);
    EXPECT_EQ(channel.lines,
              std::vector<std::string>{
                  "1 Error sending DETECTION_TONES cfg to HMP. Msg=Hmp Connection was closed"});
    EXPECT_EQ(channel.features, 0u);
}

class KChannelFaxTest : public KChannelMediaServerTest {
protected:
    KInstalledSection<config::FaxConfig> fax{
        "{ID: 'Office', HeaderText: 'Pelmo', UseHeader: true}"};
};

TEST_F(KChannelFaxTest, StartFaxTxSendsOriginHeaderAndRate) {
    EXPECT_EQ(channel.StartFaxTx("orig_addr=\"12\" rate=\"4800\""), ksSuccess);
    EXPECT_EQ(
        KRecordingMediaServer::PayloadOf(OnlyRequest(60)),
        (Bytes{3, 0, 0, 0, '1', '2', 0, 6, 0, 0, 0, 'P', 'e', 'l', 'm', 'o', 0, 0xC0, 0x12, 0, 0}));
    EXPECT_TRUE(channel.faxTx);
}

TEST_F(KChannelFaxTest, AFaxRateOtherThan4800Or9600IsRefusedBeforeAnythingIsSent) {
    try {
        channel.StartFaxTx("rate=\"14400\"");
        FAIL() << "started at 14400";
    } catch (const KSingleParamException& e) {
        EXPECT_STREQ(e.what(), "Invalid fax rate 14400 in CM_START_FAX_TX");
    }
    EXPECT_TRUE(server.requests.empty());
    EXPECT_FALSE(channel.faxTx);
}

TEST_F(KChannelFaxTest, ReceptionFilesAndStopsCarryTheirFields) {
    EXPECT_EQ(channel.StartFaxRx("filename=\"in.tif\""), ksSuccess);
    EXPECT_EQ(KRecordingMediaServer::PayloadOf(OnlyRequest(61)),
              (Bytes{7, 0, 0, 0, 'i', 'n', '.', 't', 'i', 'f', 0,
                     7, 0, 0, 0, 'O', 'f', 'f', 'i', 'c', 'e', 0}));
    EXPECT_TRUE(channel.faxRx);

    server.requests.clear();
    EXPECT_EQ(channel.AddFaxFile("filename=\"a\" last=\"true\""), ksSuccess);
    EXPECT_EQ(KRecordingMediaServer::PayloadOf(OnlyRequest(63)), (Bytes{2, 0, 0, 0, 'a', 0, 1}));

    struct Case {
        bool reception;
        Bytes payload;
    } stops[] = {{true, {1, 0, 0, 0}}, {false, {0, 0, 0, 0}}};
    channel.faxTx = true;
    for (const Case& c : stops) {
        server.requests.clear();
        server.results[62] = ksFail;
        EXPECT_EQ(c.reception ? channel.StopFaxRx() : channel.StopFaxTx(), ksFail);
        EXPECT_EQ(c.reception ? channel.faxRx : channel.faxTx, true);  // unchanged on failure
        server.requests.clear();
        server.results[62] = ksSuccess;
        EXPECT_EQ(c.reception ? channel.StopFaxRx() : channel.StopFaxTx(), ksSuccess);
        EXPECT_EQ(KRecordingMediaServer::PayloadOf(OnlyRequest(62)), c.payload);
        EXPECT_EQ(c.reception ? channel.faxRx : channel.faxTx, false);
    }
}

}  // namespace
}  // namespace vx9test
