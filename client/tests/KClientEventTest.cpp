// Events from a scripted server to the application's handler or its
// polling, and the connection's loss and recovery as events.

#include <filesystem>
#include <memory>

#include "ROzozi/tests/KLogTestSupport.h"
#include "client/KClientApi.h"
#include "client/KEventDelivery.h"
#include "client/tests/KClientFixture.h"

namespace vx9client::test {
namespace {

const std::vector<KFakeDevice> kTwoDevices = {{3, 4321, 60}, {3, 5555, 30}};

// The lines of the client's communication log (its name carries the
// program, the start time and the process id) that hold the text.
int ClientLogCount(const std::string& text) {
    int n = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(rozozi::test::KTestEnvironment::Get().LogDir()))
        if (file.path().filename().string().find(".vx9-ccomm.") != std::string::npos)
            for (const std::string& line : rozozi::test::SplitLines(
                     rozozi::test::KTestEnvironment::ReadFile(file.path().string())))
                n += line.find(text) != std::string::npos;
    return n;
}

TEST_F(KClientTest, PollingTakesEveryEventFromTheStartOnAndChecksItsArguments) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    ASSERT_TRUE(server.WaitForEnvelope(comm::KEnvelope::CommModule, comm::kcmReqBroadcasts, 2000ms));
    // Pushed before anybody polls: kept, not lost.
    server.PushEvent(3, 1, 12, "a=\"1\"");
    server.PushEvent(4, 0, 13);

    int object = 0;
    // Exactly as large as the header's structure: a copy of one byte more
    // is an overrun the address sanitizer reports.
    auto buffer = std::make_unique<unsigned char[]>(sizeof(VX9_EVENT));
    VX9_EVENT& event = *new (buffer.get()) VX9_EVENT{};
    // A 32-bit build's 28 bytes among them: refused, not overrun.
    for (int refused : {0, 28, int(sizeof(VX9_EVENT)) + 1}) {
        int size = refused;
        EXPECT_EQ(vx9GetNextEvent(&object, &event, &size, 0), ksInvalidParams);
        EXPECT_EQ(size, int(sizeof(VX9_EVENT)));
        const std::string line =
            rozozi::fstring("event size %d refused, expected %d", refused, int(sizeof(VX9_EVENT)))
                .c_str();
        EXPECT_EQ(ClientLogCount(line), 1) << line;
    }
    int size = int(sizeof(VX9_EVENT));
    EXPECT_EQ(vx9GetNextEvent(nullptr, &event, &size, 0), ksInvalidParams);
    ASSERT_EQ(vx9GetNextEvent(&object, &event, &size, 5000), ksSuccess);
    EXPECT_EQ(event.Code, 3);
    EXPECT_EQ(object, 12);
    EXPECT_EQ(event.DeviceId, 1);
    EXPECT_EQ(event.AddInfo, 7);
    EXPECT_EQ(event.ObjectInfo, 9);
    EXPECT_EQ(event.ObjectType, VX9_OBJ_CHANNEL);
    ASSERT_EQ(event.ParamSize, 6);
    EXPECT_STREQ(static_cast<const char*>(event.Params), "a=\"1\"");
    ASSERT_EQ(vx9GetNextEvent(&object, &event, &size, 5000), ksSuccess);
    EXPECT_EQ(event.Code, 4);
    EXPECT_EQ(event.ParamSize, 1) << "an empty text counts its terminator";
    EXPECT_EQ(vx9GetNextEvent(&object, &event, &size, 0), ksTimeOut);

    vx9RegisterEventHandler(&RecordingHandler);
    EXPECT_EQ(vx9GetNextEvent(&object, &event, &size, 0), ksBusy);
}

TEST_F(KClientTest, AHandlerRegisteredLateFirstGetsWhatWaited) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    ASSERT_TRUE(server.WaitForEnvelope(comm::KEnvelope::CommModule, comm::kcmReqBroadcasts, 2000ms));
    server.PushEvent(3, 0, 1);
    // Taken by the event thread while nobody listens: it waits for polling.
    int object = 0;
    VX9_EVENT event{};
    int size = EventRecordSize;
    ASSERT_EQ(vx9GetNextEvent(&object, &event, &size, 5000), ksSuccess);
    server.PushEvent(4, 0, 1);
    ASSERT_TRUE(server.WaitForChannels(1, 1000ms));
    // Wait until the client has taken it, by a request answered after it.
    vx9SetGlobalParam(5, 0);
    vx9RegisterEventHandler(&RecordingHandler);
    ASSERT_TRUE(Seen().WaitFor(4)) << "the waiting event never reached the handler";
    server.PushEvent(5, 0, 1);
    ASSERT_TRUE(Seen().WaitFor(5));
    const auto seen = Seen().All();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event.Code, 4);
}

TEST_F(KClientTest, BlockParametersDeviceNumberingAndTheRemainingFields) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    vx9RegisterEventHandler(&RecordingHandler);
    char info[40];
    for (int i = 0; i < 40; ++i)
        info[i] = char(i);
    server.PushEvent(15, 1, 2, info);
    ASSERT_TRUE(Seen().WaitFor(15));
    auto seen = Seen().All().back();
    EXPECT_EQ(seen.event.ParamSize, 40);
    EXPECT_EQ(seen.params, std::string(info, 40));
    EXPECT_EQ(seen.event.DeviceId, 1);

    EXPECT_EQ(vx9SetGlobalParam(1, 1), ksSuccess);
    EXPECT_GE(KLogger::LOG_DEVICE_WIDTH, 4);
    server.PushEvent(3, 1, 2, "abc");
    ASSERT_TRUE(Seen().WaitFor(3));
    seen = Seen().All().back();
    EXPECT_EQ(seen.event.DeviceId, 5555);
    EXPECT_EQ(seen.event.ParamSize, 4);
    // A device the maps do not know keeps its number.
    server.PushEvent(5, 77, 2);
    ASSERT_TRUE(Seen().WaitFor(5));
    EXPECT_EQ(Seen().All().back().event.DeviceId, 77);
}

// Parameters in another form than the code's would be read by the
// application past their end: such events are not delivered.
TEST_F(KClientTest, ParametersInAnotherFormThanTheCodesAreNotDelivered) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    vx9RegisterEventHandler(&RecordingHandler);
    // Object type, additional and object information, then the parameters.
    const auto event = [](uint16_t code, std::vector<uint8_t> params) {
        std::vector<uint8_t> bytes(12, 0);
        bytes.insert(bytes.end(), params.begin(), params.end());
        comm::KEnvelope envelope(vx9comm::kmEvents, code, 0, 1);
        envelope.payload.Assign(bytes.data(), uint32_t(bytes.size()));
        return envelope;
    };
    const std::vector<uint8_t> shortBlock = {1, 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<uint8_t> textBlock = {1, 3, 0, 0, 0, 'a', 'b', 'c'};
    const std::vector<uint8_t> text = {0, 4, 0, 0, 0, 'a', 'b', 'c', 0};
    server.Push(event(15, shortBlock));  // 40 bytes by its code
    server.Push(event(15, text));
    server.Push(event(3, textBlock));    // a text without its NUL
    server.Push(event(3, text));
    ASSERT_TRUE(Seen().WaitFor(3));
    const auto seen = Seen().All();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event.ParamSize, 4);
    EXPECT_EQ(seen[0].params, std::string("abc", 4));
}

int32_t ThrowingHandler(int32_t object, VX9_EVENT* event) {
    Seen().Add(object, event);
    if (event->Code == 3)
        throw std::runtime_error("application fault");
    return 0;
}

TEST_F(KClientTest, AThrowingHandlerDoesNotStopDeliveryAndOnlyOwnPingAnswersArrive) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    vx9RegisterEventHandler(&ThrowingHandler);
    // A payload that does not decode is skipped; no part of it is delivered.
    rozozi::KPlainData<uint16_t> garbage(7);
    server.Push(comm::KEnvelope(vx9comm::kmEvents, 2, 0, 1, garbage));
    server.PushEvent(3, 0, 1);
    server.PushEvent(PingAnswer, 0, 0);  // another client's ping
    VX9_COMMAND ping{0, PingCommand, nullptr};
    server.PushEvent(4, 0, 1);
    ASSERT_TRUE(Seen().WaitFor(4));
    EXPECT_EQ(vx9SendCommand(0, &ping), 4097 & 0xFFFF) << "the scripted server answers the code";
    // The scripted server answers 4097: a failed ping clears the flag again.
    server.PushEvent(PingAnswer, 0, 0);
    server.PushEvent(6, 0, 1);
    ASSERT_TRUE(Seen().WaitFor(6));
    for (auto& s : Seen().All())
        EXPECT_NE(s.event.Code, PingAnswer);
    EXPECT_EQ(Seen().All().size(), 3u);

    // A ping the server takes (result 0) gets its answer once.
    server.SetHandler([](comm::KCommChannel& channel, comm::KEnvelope& request) {
        rozozi::KEmptyData none;
        if (request.sync)
            channel.SyncResponse(request, 0, none);
    });
    EXPECT_EQ(vx9SendCommand(0, &ping), ksSuccess);
    server.PushEvent(PingAnswer, 0, 0);
    server.PushEvent(PingAnswer, 0, 0);
    server.PushEvent(7, 0, 1);
    ASSERT_TRUE(Seen().WaitFor(7));
    int answers = 0;
    for (auto& s : Seen().All())
        answers += s.event.Code == PingAnswer;
    EXPECT_EQ(answers, 1);
}

struct KSs7Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::string>> messages;
};
KSs7Seen& Ss7Seen() {
    static KSs7Seen seen;
    return seen;
}
int Ss7Handler(unsigned char si, const unsigned char* bytes, unsigned int size) {
    std::lock_guard<std::mutex> hold(Ss7Seen().mutex);
    Ss7Seen().messages.emplace_back(si, bytes ? std::string((const char*)bytes, size) : "<none>");
    Ss7Seen().changed.notify_all();
    return 0;
}

TEST_F(KClientTest, ReceivedSs7MessagesCallOnlyTheSs7Handler) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    vx9RegisterEventHandler(&RecordingHandler);
    EXPECT_EQ(vx9Ss7RegisterReceivedMessageCallback(&Ss7Handler), ksSuccess);
    vx9comm::Ss7ReceivedMessage message;
    message.serviceIndicator = 5;
    message.message.Build(vx9comm::kacSs7ReceivedMessage, "\x01\x02\x03", 3);
    server.Push(comm::KEnvelope(vx9comm::kmEvents, vx9comm::kacSs7ReceivedMessage, 0, 0, message));
    server.PushEvent(4, 0, 1);
    ASSERT_TRUE(Seen().WaitFor(4));
    std::unique_lock<std::mutex> hold(Ss7Seen().mutex);
    ASSERT_TRUE(Ss7Seen().changed.wait_for(hold, 2000ms, [] { return !Ss7Seen().messages.empty(); }));
    EXPECT_EQ(Ss7Seen().messages[0], std::make_pair(5, std::string("\x01\x02\x03")));
    EXPECT_EQ(Seen().All().size(), 1u) << "an SS7 message became an event";
}

TEST_F(KClientTest, ARestartedServerGivesDisconnectThenReconnectAndNotConnectedBetween) {
    KFakeApiServer server(kTwoDevices);
    StartWith(server);
    vx9RegisterEventHandler(&RecordingHandler);
    const uint16_t port = server.Port();
    server.Down();
    ASSERT_TRUE(Seen().WaitFor(EvClientDisconnect));
    VX9_COMMAND seize{0, 1, nullptr};
    VX9_DEVICE_CONFIG record{};
    EXPECT_EQ(vx9SendCommand(0, &seize), ksNotConnected);
    EXPECT_EQ(vx9GetDeviceConfig(0, 1000000000u, &record, 28), ksNotConnected);
    EXPECT_EQ(vx9GetDeviceCount(), 0);

    // The server comes back on the same port with other serial numbers.
    KFakeApiServer again({{3, 9999, 30}}, vx9comm::Hello(), port);
    again.Up();
    ASSERT_TRUE(Seen().WaitFor(EvClientReconnect, 10000ms));
    const auto seen = Seen().All();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].event.Code, EvClientDisconnect);
    EXPECT_EQ(seen[1].event.Code, EvClientReconnect);
    for (int i : {0, 1}) {
        EXPECT_EQ(seen[i].object, 0);
        EXPECT_EQ(seen[i].event.DeviceId, 0);
        EXPECT_EQ(seen[i].event.ObjectType, -1);
        EXPECT_EQ(seen[i].event.Params, nullptr);
        EXPECT_EQ(seen[i].event.ParamSize, 0);
    }
    // The maps were rebuilt before the reconnection was delivered, and
    // events are on again.
    EXPECT_TRUE(again.WaitForEnvelope(comm::KEnvelope::CommModule, comm::kcmReqBroadcasts, 2000ms));
    {
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        EXPECT_EQ(Globals->serialMap.count(9999), 1u);
        EXPECT_EQ(Globals->serialMap.count(4321), 0u);
    }
    EXPECT_EQ(vx9SendCommand(0, &seize), 1);
    EXPECT_EQ(again.Requests(1).at(0).group, 9999u);
}

}  // namespace
}  // namespace vx9client::test
