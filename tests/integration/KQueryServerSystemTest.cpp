// The query server against the real API server with the module stand-in,
// each a process of its own: its answers are what the API's records say.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "ROzozi/KCommClient.h"
#include "VX9/RIViZ/tests/KScriptedModule.h"
#include "VX9/vx9api.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/integration/KSampleWorkDir.h"
#include "tests/integration/KServiceStart.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KProtocol.h"

using rozozi::test::KChildProcess;
using rozozi::test::KLoopbackServer;
using rozozi::test::KTestEnvironment;

namespace {

std::string Ask(uint16_t port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char piece[4096];
        ssize_t got;
        while ((got = recv(fd, piece, sizeof piece, 0)) > 0)
            answer.append(piece, size_t(got));
    }
    close(fd);
    return answer;
}

class KQueryServerSystemTest : public testing::Test {
protected:
    void SetUp() override { mediaServer.Up(); }
    void TearDown() override {
        for (KChildProcess* program : {hub.get(), module.get(), server.get()})
            if (program && program->Signal(SIGTERM)) {
                EXPECT_EQ(program->Wait(20000), 0) << program->Out() << program->Err();
            }
    }

    std::unique_ptr<KChildProcess> Service(const char* program, const char* library) {
        KChildProcess::Options options;
        options.environment = {
            {"LD_LIBRARY_PATH", library},
            {"PELMO_SYSLOG_FILE", KTestEnvironment::Get().Root() + "/syslog.log"},
            {"PELMO_CORE_DIR", KTestEnvironment::Get().Root() + "/core"}};
        return std::make_unique<KChildProcess>(std::vector<std::string>{program, "nofork"},
                                               options);
    }

    // The API server on ports chosen for it, written into the work directory.
    void StartServer(const char* library) {
        rozozi::test::StartOnFreePorts(server, "Starting vx9Server.... OK\n",
                                       KTestEnvironment::Get().Root() + "/syslog.log", [&] {
                                           for (uint16_t* port : {&modulePort, &apiPort})
                                               *port = KLoopbackServer::FreePort();
                                           WriteWorkDir();
                                           server = Service(PELMO_VX9SERVER, library);
                                       });
    }
    // The query server on its own ports, chosen anew for each start, once it
    // is connected to the API server. It binds its query port before it
    // prints OK, and a start that finds the port taken ends; its SNMP agent
    // binds its UDP port afterwards, on a thread of its own, and only its
    // log tells whether it could.
    void StartHub() {
        const std::string log = KTestEnvironment::Get().LogFile("queryserver");
        for (int attempt = 1;; ++attempt) {
            size_t mark = 0;  // where the last start's lines begin
            ASSERT_NO_FATAL_FAILURE(
                rozozi::test::StartOnFreePorts(hub, "Starting InfoHub... OK\n", log, [&] {
                    mark = KTestEnvironment::ReadFile(log).size();
                    queryPort = KLoopbackServer::FreePort();
                    snmpPort = KLoopbackServer::FreePort(SOCK_DGRAM);
                    ASSERT_NO_FATAL_FAILURE(
                        rozozi::test::SetSystemKeys({{"VX9QueryPort", std::to_string(queryPort)},
                                                     {"VX9SnmpPort", std::to_string(snmpPort)}}));
                    hub = Service(PELMO_INFOHUB, PELMO_LIBRARY_DIR);
                }));
            const char* agent = AwaitLine(log, mark, {kSnmpStarted, kSnmpUnavailable});
            if (agent == kSnmpStarted) {
                // Connected to the API server and its devices read.
                ASSERT_TRUE(AwaitLine(log, mark, {"QueryServer is up and running"}))
                    << KTestEnvironment::ReadFile(log).substr(mark);
                return;
            }
            const std::string told = KTestEnvironment::ReadFile(log).substr(mark);
            ASSERT_TRUE(agent == kSnmpUnavailable &&
                        told.find("Address already in use") != std::string::npos && attempt < 5)
                << told;
            ASSERT_TRUE(hub->Signal(SIGTERM));
            EXPECT_EQ(hub->Wait(20000), 0) << hub->Out() << hub->Err();
            hub.reset();
        }
    }
    static constexpr const char* kSnmpStarted = "Starting SNMP thread";
    static constexpr const char* kSnmpUnavailable =
        "Unable to open SNMP socket, SNMP is unavailable";
    // The first of the texts in the log after `mark`; nullptr when none came
    // in 20 s. Nothing but the log tells of the agent's bind.
    static const char* AwaitLine(const std::string& log, size_t mark,
                                 std::initializer_list<const char*> texts) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            const std::string content = KTestEnvironment::ReadFile(log);
            for (const char* text : texts)
                if (content.find(text, mark) != std::string::npos)
                    return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return nullptr;
    }

    // The sample work directory with the API server's ports (the query
    // server's come with its start), and the module 4711
    // in place of the sample's own (70000, two ISDN links) unless that one
    // is wanted.
    void WriteWorkDir() {
        rozozi::test::WriteSampleWorkDir({{"MediaServerPort", std::to_string(mediaServer.Port())},
                                          {"SignalingServerAddress", "127.0.0.1"},
                                          {"SignalingServerPort", std::to_string(modulePort)},
                                          {"VX9ServerPort", std::to_string(apiPort)},
                                          {"ConnectionTimeout", "1000"}});
        if (!sampleModule)
            KTestEnvironment::WriteFile(
                KTestEnvironment::Get().WorkDir() + "/config/devices.yaml",
                "---\nDevices:\n- 4711: {Type: OBXE16000, IP: 127.0.0.1, Links: [{0: {Type: E1}}, "
                "{1: {Type: E1}}]}\n");
    }

    // One request of the API server's protocol, as the client library sends it.
    int ApiRecord(uint16_t code, uint32_t object, rozozi::KSerializable& answer) {
        comm::KCommClient client(klsVX9Client, -1, -1, "query-system-client", 16);
        client.Connect("test", "127.0.0.1", apiPort, vx9comm::Hello(), 10000, true);
        comm::KEnvelope request(vx9comm::kmApi, code, 0, object);
        const int result = client.SendCommand(request, answer);
        client.Shutdown();
        return result;
    }
    std::string ApiLinkAlarms() {
        std::string alarms;
        for (uint32_t link = 0; link < 2; ++link) {
            rozozi::KBufferHolder record;
            VX9_LINK_STATUS status{};
            EXPECT_EQ(ApiRecord(vx9comm::kacDeviceStatus, link, record), ksSuccess);
            if (record.GetSize() == sizeof status)
                std::memcpy(&status, record.GetData(), sizeof status);
            alarms += (link ? ";" : "") + std::to_string(int16_t(status.E1));
        }
        return alarms;
    }

    mediaserver::KMediaServerStandIn mediaServer;
    uint16_t modulePort = 0, apiPort = 0, queryPort = 0, snmpPort = 0;
    bool sampleModule = false;
    std::unique_ptr<KChildProcess> server;
    std::unique_ptr<KChildProcess> module;
    std::unique_ptr<KChildProcess> hub;
};

TEST_F(KQueryServerSystemTest, QueriesAnswerWhatTheApiServerReports) {
    ASSERT_NO_FATAL_FAILURE(StartServer(PELMO_HELPER_STUBS));
    module = std::make_unique<KChildProcess>(std::vector<std::string>{
        PELMO_MODULE_STANDIN, "4711", "127.0.0.1", std::to_string(modulePort), "--retry-ms", "20"});
    ASSERT_TRUE(
        modtest::WaitForLog("vx9", "OBX module connected (4711)", 1, std::chrono::seconds(20)));
    ASSERT_NO_FATAL_FAILURE(StartHub());

    rozozi::KPlainData<unsigned int> count;
    ASSERT_EQ(ApiRecord(vx9comm::kacDeviceCount, 0, count), ksSuccess);
    rozozi::KBufferHolder record;
    VX9_DEVICE_CONFIG config{};
    ASSERT_EQ(ApiRecord(vx9comm::kacDeviceConfig, 1000000000u, record), ksSuccess);
    ASSERT_EQ(record.GetSize(), sizeof config);
    std::memcpy(&config, record.GetData(), sizeof config);
    EXPECT_EQ(
        Ask(queryPort,
            "QUERY vx9.Connected;QUERY vx9.DeviceCount;QUERY vx9.Config.Device.0.SerialNumber;"
            "QUERY vx9.Config.Device.0.LinkCount;QUERY vx9.Config.Device.0.ChannelCount"),
        "1;" + std::to_string(count.value) + ";" + std::to_string(config.SerialNumber) + ";" +
            std::to_string(config.LinkCount) + ";" + std::to_string(config.ChannelCount));
    EXPECT_EQ(config.SerialNumber, 4711);

    // The alarm words, once they hold still between two reads of the API.
    std::string api, query;
    for (int attempt = 0; attempt < 50; ++attempt) {
        api = ApiLinkAlarms();
        query = Ask(queryPort, "QUERY vx9.Status.Link.0.0.E1;QUERY vx9.Status.Link.0.1.E1");
        if (query == api && ApiLinkAlarms() == api)
            break;
    }
    EXPECT_EQ(query, api);
    EXPECT_THAT(Ask(queryPort, "QUERY vx9.Status.LinkErrorCounter.0.0"),
                testing::MatchesRegex("([0-9]+,){14}[0-9]+"));
}

// The query server's link block on the sample module's ISDN link (user
// side, cabled to its network-side link): the API server takes the link's
// D channel down and answers the command a success; a link the device has
// not is refused.
TEST_F(KQueryServerSystemTest, BlockingAnIsdnLinkIsExecuted) {
    sampleModule = true;
    ASSERT_NO_FATAL_FAILURE(StartServer(PELMO_LIBRARY_DIR));
    module = std::make_unique<KChildProcess>(
        std::vector<std::string>{PELMO_MODULE_STANDIN, "70000", "127.0.0.1",
                                 std::to_string(modulePort), "--retry-ms", "20"});
    ASSERT_TRUE(
        modtest::WaitForLog("vx9", "OBX module connected (70000)", 1, std::chrono::seconds(20)));
    ASSERT_NO_FATAL_FAILURE(StartHub());
    EXPECT_EQ(Ask(queryPort, "CMD vx9.BlockLink.0.0"), "Executed");
    EXPECT_EQ(Ask(queryPort, "CMD vx9.BlockLink.0.3"), "Command failed (5)");
}

}  // namespace
