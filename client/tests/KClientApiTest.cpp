// The API functions of the client library as requests to a scripted server,
// and what they answer locally.

#include "client/KDataMirror.h"
#include "client/KClientApi.h"
#include "client/tests/KClientFixture.h"
#include "vx9comm/KCommand.h"

namespace vx9client::test {
namespace {

// Indexes 0, 1 and 2 carry the serials 4321, 5555 and 777. No serial equals an index, so a
// request's group shows whether the device was translated. The first number is the type, 24 for
// index 2.
const std::vector<KFakeDevice> kThreeDevices = {{3, 4321, 60}, {3, 5555, 30}, {24, 777, 30}};
// The start reads device i's configuration as object kConfig0 + i. Tests that need a record the
// mirror does not hold yet depend on this.
constexpr unsigned kConfig0 = 1000000000u;

vx9comm::KCommandParams ParamsOf(const comm::KEnvelope& request) {
    vx9comm::KCommandParams params;
    request.GetPayload(params);
    return params;
}

// The count and the type have no status code to return, so they answer 0 and -1 instead.
TEST_F(KClientTest, EveryRequestExportAnswersNotConnectedBeforeTheStart) {
    VX9_COMMAND seize{1, 1, nullptr};
    char buffer[32];
    uint32_t value = 0;
    EXPECT_EQ(vx9SendCommand(0, &seize), ksNotConnected);
    EXPECT_EQ(vx9SendRawCommand(0, 0, "ab", 2), ksNotConnected);
    EXPECT_EQ(vx9GetDeviceConfig(0, kConfig0, buffer, 28), ksNotConnected);
    EXPECT_EQ(vx9GetDeviceStatus(0, 100000, buffer, 16), ksNotConnected);
    EXPECT_EQ(vx9GetChannelStats(0, 0, 0, &value), ksNotConnected);
    EXPECT_EQ(vx9QueryInformation("q", buffer, sizeof buffer), ksNotConnected);
    EXPECT_EQ(vx9SetGlobalParam(5, 0), ksNotConnected);
    EXPECT_EQ(vx9Ss7SendCustomMessage("ab", 2), ksNotConnected);
    EXPECT_EQ(vx9Ss7RegisterReceivedMessageCallback(nullptr), ksNotConnected);
    EXPECT_EQ(vx9GetDeviceCount(), 0);
    EXPECT_EQ(vx9GetDeviceType(0), -1);
    EXPECT_EQ(vx9RegisterMonitor(nullptr, nullptr, nullptr), ksNotAvailable);
    EXPECT_EQ(vx9GetCmdDef(0, 0, 1), nullptr);
    // Parameter 2 is accepted without a connection, unlike parameter 5 above. The second call
    // leaves it at 0.
    EXPECT_EQ(vx9SetGlobalParam(2, 1), ksSuccess);
    EXPECT_EQ(vx9SetGlobalParam(2, 0), ksSuccess);
}

TEST_F(KClientTest, CommandsGoToTheSerialNumberOfTheDeviceNamedByIndexOrSerial) {
    KFakeApiServer server(kThreeDevices);
    StartWith(server);
    VX9_COMMAND seize{7, 1, nullptr};
    // Neither 5 nor 98 is an index below 3 or a known serial, so both calls are refused before
    // anything is sent.
    EXPECT_EQ(vx9SendCommand(5, &seize), ksInvalidParams);
    EXPECT_EQ(vx9SendCommand(98, &seize), ksInvalidParams);
    EXPECT_EQ(vx9SendCommand(1, &seize), 1) << "the scripted server answers with the code";
    EXPECT_EQ(vx9SendCommand(5555, &seize), 1);
    // -1 becomes 0xFFFFFFFF, which the serial map holds as an entry for itself.
    EXPECT_EQ(vx9SendCommand(-1, &seize), 1);
    EXPECT_EQ(vx9SendCommand(0, nullptr), ksInvalidParams);
    const auto sent = server.Requests(1);
    // Exactly three requests also proves that the two unknown devices and the null command never
    // reached the server.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].group, 5555u);
    EXPECT_EQ(sent[1].group, 5555u);
    EXPECT_EQ(sent[2].group, 0xFFFFFFFFu);
    EXPECT_EQ(sent[0].id, 7u);
    // A command of text parameters with no pointer sends an empty text.
    const auto params = ParamsOf(sent[0]);
    EXPECT_FALSE(params.HasBlock());
    EXPECT_EQ(params.Text(), "");
}

TEST_F(KClientTest, FixedSizeCommandsSendExactlyTheirBlockAndRefuseANullPointer) {
    KFakeApiServer server(kThreeDevices);
    StartWith(server);
    VX9_COMMAND mfc{0, 9, nullptr};
    // Code 9 needs a block, so the null pointer fails locally and the server counts no request.
    EXPECT_EQ(vx9SendCommand(0, &mfc), ksServerCommFail);
    EXPECT_EQ(server.Count(9), 0u);

    char info[64];
    memset(info, 'x', sizeof info);
    VX9_COMMAND user{0, 15, info};
    EXPECT_EQ(vx9SendCommand(0, &user), 15);
    ASSERT_TRUE(server.WaitForEnvelope(vx9comm::kmApi, 15, 2000ms));
    const auto params = ParamsOf(server.Requests(15).at(0));
    ASSERT_TRUE(params.HasBlock());
    // Of the caller's 64 bytes only 40 travel. The size comes from the command code, as
    // VX9_COMMAND is given no length here.
    EXPECT_EQ(params.Block().GetSize(), 40u);

    // A code above 16 bits travels as its low 16 bits.
    VX9_COMMAND wide{0, 0x10001, nullptr};
    vx9SendCommand(0, &wide);
    // 0x10001 keeps 0x0001, so the server counts it under code 1. That code takes text parameters,
    // which is why the null pointer is accepted.
    EXPECT_EQ(server.Count(1), 1u);
}

TEST_F(KClientTest, ASecondReadOfAConfigurationIsAnsweredByTheMirror) {
    KFakeApiServer server(kThreeDevices);
    StartWith(server);
    // Counted after the start, because the start itself reads each device's configuration.
    const size_t atStart = server.Count(vx9comm::kacDeviceConfig);
    VX9_DEVICE_CONFIG record{};
    // Not one of the records the start read.
    const unsigned object = kConfig0;
    ASSERT_EQ(vx9GetDeviceConfig(1, object, &record, 28), ksSuccess);
    EXPECT_EQ(record.SerialNumber, 5555);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), atStart + 1);
    // Cleared so that the serial number checked next can only come from the second read.
    record = {};
    ASSERT_EQ(vx9GetDeviceConfig(1, object, &record, 28), ksSuccess);
    EXPECT_EQ(record.SerialNumber, 5555);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), atStart + 1) << "the second read asked";

    // Another size of a kept record is an error; one above the record's size
    // is refused before anything else.
    EXPECT_EQ(vx9GetDeviceConfig(1, object, &record, 20), ksServerCommFail);
    EXPECT_EQ(vx9GetDeviceConfig(1, object, &record, 29), ksInvalidParams);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), atStart + 1);

    // Index and serial number are separate keys.
    ASSERT_EQ(vx9GetDeviceConfig(5555, object, &record, 28), ksSuccess);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), atStart + 2);
}

TEST_F(KClientTest, TheRefreshCommandAndAReloadEventMakeTheNextReadsAskAgain) {
    KFakeApiServer server(kThreeDevices);
    StartWith(server);
    const size_t types = server.Count(vx9comm::kacDeviceType);
    EXPECT_EQ(vx9GetDeviceType(2), 24);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceType), types) << "the start filled the mirror";

    VX9_COMMAND refresh{0, 259, nullptr};
    // The library carries out this command itself: it reports success, and the server sees no
    // request with code 259.
    EXPECT_EQ(vx9SendCommand(0, &refresh), ksSuccess);
    EXPECT_EQ(server.Count(259), 0u);
    EXPECT_EQ(vx9GetDeviceType(2), 24);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceType), types + 1);

    // A status change of device 0 leaves device 1 in the mirror; a reload
    // makes every device ask again.
    VX9_DEVICE_CONFIG record{};
    // The refresh emptied the mirror, so these two reads fill it again before the count is taken
    // as the baseline.
    ASSERT_EQ(vx9GetDeviceConfig(0, kConfig0, &record, 28), ksSuccess);
    ASSERT_EQ(vx9GetDeviceConfig(1, kConfig0 + 1, &record, 28), ksSuccess);
    const size_t configs = server.Count(vx9comm::kacDeviceConfig);
    vx9RegisterEventHandler(&RecordingHandler);
    server.PushEvent(245, 0, 0, nullptr, VX9_OBJ_DEVICE);
    // The handler's call is the sign that the event thread has dealt with the event. Reading
    // earlier could still find the old record in the mirror.
    ASSERT_TRUE(Seen().WaitFor(245));
    ASSERT_EQ(vx9GetDeviceConfig(1, kConfig0 + 1, &record, 28), ksSuccess);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), configs);
    ASSERT_EQ(vx9GetDeviceConfig(0, kConfig0, &record, 28), ksSuccess);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), configs + 1);

    server.PushEvent(246, 0xFFFFFFFF, 0, nullptr, VX9_OBJ_API);
    ASSERT_TRUE(Seen().WaitFor(246));
    ASSERT_EQ(vx9GetDeviceConfig(1, kConfig0 + 1, &record, 28), ksSuccess);
    // One request came from device 0 after its status change, and the second comes from device 1
    // after the reload.
    EXPECT_EQ(server.Count(vx9comm::kacDeviceConfig), configs + 2);
}

// A count of 0 is not kept as an answer, so two calls make two requests.
TEST_F(KClientTest, AnEmptyServerIsAskedForItsDeviceCountEveryTime) {
    KFakeApiServer server({});
    StartWith(server);
    const size_t asked = server.Count(vx9comm::kacDeviceCount);
    EXPECT_EQ(vx9GetDeviceCount(), 0);
    EXPECT_EQ(vx9GetDeviceCount(), 0);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceCount), asked + 2);
}

TEST_F(KClientTest, StatusReadsAreNeverMirroredAndAreCheckedAgainstTheRecordSize) {
    KFakeApiServer server(kThreeDevices);
    StartWith(server);
    VX9_CHANNEL_STATUS status{};
    // The record has 16 bytes, so 17 is refused before a request goes out, as the count of 0
    // shows.
    EXPECT_EQ(vx9GetDeviceStatus(0, 100000, &status, 17), ksInvalidParams);
    EXPECT_EQ(server.Count(vx9comm::kacDeviceStatus), 0u);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(vx9GetDeviceStatus(0, 100003, &status, sizeof status), ksSuccess);
    EXPECT_EQ(status.EnabledFeatures, 4u);
    // Two identical reads make two requests, where a configuration would have been answered by the
    // mirror the second time.
    EXPECT_EQ(server.Count(vx9comm::kacDeviceStatus), 2u);
    // A record of another size than the object's (60 bytes here) is refused.
    EXPECT_EQ(vx9GetDeviceStatus(0, 10000, &status, 16), ksFail);
}

TEST_F(KClientTest, AQueryAnswerMustLeaveRoomForItsTerminator) {
    KFakeApiServer server(kThreeDevices);
    server.queryAnswer = "12345";
    StartWith(server);
    char answer[8];
    // "12345" needs 5 bytes and a terminator: a buffer of 5 fails and one of 6 succeeds.
    EXPECT_EQ(vx9QueryInformation("status", answer, 5), ksFail);
    EXPECT_EQ(vx9QueryInformation("status", answer, 6), ksSuccess);
    EXPECT_STREQ(answer, "12345");
    EXPECT_EQ(vx9QueryInformation(nullptr, answer, 6), ksSuccess);
    const auto asked = server.Requests(vx9comm::kacQueryInformation);
    // The call with the short buffer is among the three, so the room is checked only once the
    // answer has arrived.
    ASSERT_EQ(asked.size(), 3u);
    vx9comm::KQuery query;
    asked[2].GetPayload(query);
    EXPECT_EQ(query.query, "");
    // The request asks for 1024 bytes although the caller offered 6; the caller's own size is not
    // what the server is told.
    EXPECT_EQ(query.answerSize, 1024u);
}

TEST_F(KClientTest, RawCommandsAndSs7MessagesGoUntranslatedWithTheCallersBytes) {
    KFakeApiServer server(kThreeDevices);
    StartWith(server);
    // The zero byte in the middle shows that the given length counts, not the end of a string.
    // Device 1 stays group 1 and is not turned into serial 5555.
    EXPECT_EQ(vx9SendRawCommand(1, 3, "\x01\x02\x00\x04\x05", 5), vx9comm::kacRawCommand);
    // With size 0 the message is still sent as the whole text "abc".
    EXPECT_EQ(vx9Ss7SendCustomMessage("abc", 0), vx9comm::kacSs7CustomMessage);
    const auto raw = server.Requests(vx9comm::kacRawCommand).at(0);
    EXPECT_EQ(raw.group, 1u);
    EXPECT_EQ(raw.id, 3u);
    EXPECT_EQ(ParamsOf(raw).Block().GetSize(), 5u);
    const auto ss7 = server.Requests(vx9comm::kacSs7CustomMessage).at(0);
    EXPECT_EQ(ParamsOf(ss7).Text(), "abc");
    uint32_t value = 1;
    EXPECT_EQ(vx9GetChannelStats(0, 2, 3, nullptr), ksInvalidParams);
    // The scripted server answers with the request's code, which is not ksSuccess, so this read
    // counts as failed.
    EXPECT_EQ(vx9GetChannelStats(0, 2, 3, &value), vx9comm::kacChannelStats);
    EXPECT_EQ(value, 1u) << "a failed read leaves the value";
    EXPECT_EQ(vx9SetGlobalParam(5, 9), vx9comm::kacGlobalParam);
    const auto param = server.Requests(vx9comm::kacGlobalParam).at(0);
    EXPECT_EQ(param.group, 5u);
    EXPECT_EQ(param.id, 9u);
}

// No server is started here: the parameter lookup, the structure sizes and the descriptions are
// all answered locally.
TEST_F(KClientTest, EventParametersAreReadFromTextOnly) {
    char text[] = "a=\"1\" name=\"x y\"";
    VX9_EVENT event{1, 0, 0, 0, text, int32_t(sizeof text), 1};
    char value[16];
    EXPECT_EQ(vx9GetEventParam(&event, "name", value, sizeof value), ksSuccess);
    EXPECT_STREQ(value, "x y");
    EXPECT_EQ(vx9GetEventParam(&event, "none", value, sizeof value), ksInvalidParams);
    // The text stays the same and only the code changes, so it is the code that decides whether
    // parameters are read as text.
    event.Code = 15;  // block parameters
    EXPECT_EQ(vx9GetEventParam(&event, "a", value, sizeof value), ksInvalidParams);
    EXPECT_EQ(vx9GetStructSize(0, kConfig0), 28);
    ASSERT_NE(vx9GetCmdDescr(3, 13), nullptr);
    EXPECT_STREQ(vx9GetCmdDescr(3, 13)->Name, "CM_MAKE_CALL");
    // An unknown code gives a null pointer, so callers must test the result before they use it.
    EXPECT_EQ(vx9GetEvtDescr(3, 0x7FFF), nullptr);
    EXPECT_EQ(vx9GetStructSize(1, 100000), 16);
}

}  // namespace
}  // namespace vx9client::test
