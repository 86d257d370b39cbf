// The module's service channel server across a real UDP socket on
// loopback: a requester of the management tool's protocol runs whole
// exchanges against it, on the program's virtual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/TimerManager.h"
#include "Tools/ServiceChannel/KServiceProvisioning.h"
#include "Tools/ServiceChannel/ServiceProtocolRequester.h"
#include "Tools/ServiceChannel/tests/ServiceChannelFixture.h"
#include "board/Arch/DaVinci/tests/KSocDeviceNodes.h"
#include "board/Core/PravikEnv.h"
#include "board/Core/ServiceServer.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

using CryptoPP::SecByteBlock;
using Lines = std::vector<std::string>;
using Sizes = std::vector<size_t>;
constexpr uint32_t kRealWaitMs = 20000;

KServiceClock TestServiceClock() {
    return [] { return TestClock().NowMs(); };
}

// The management tool's end of one exchange, over its own socket.
class KRequesterPeer {
public:
    KRequesterPeer(const KServiceKeyFiles& keys, uint16_t serverPort, uint32_t command)
        : requester(keys, TestServiceClock()), module{"127.0.0.1", serverPort} {
        requester.SetCommand(command);
        socket.Bind(rozozi::kstring("127.0.0.1"), 0);
        socket.Connect("127.0.0.1", serverPort);
    }

    void Send(const SecByteBlock& message) {
        socket.Send(message.data(), uint32_t(message.size()));
        sizes.push_back(message.size());
    }
    void SendBytes(size_t count) {
        const SecByteBlock junk(count);
        socket.Send(junk.data(), uint32_t(junk.size()));
    }
    // The next answer; false when none came in time.
    bool Receive(SecByteBlock& answer) {
        if (!socket.WaitForData(kRealWaitMs))
            return false;
        unsigned char buffer[2048];
        const int got = socket.Recv(buffer, sizeof buffer);
        answer.Assign(buffer, size_t(got));
        sizes.push_back(answer.size());
        return true;
    }
    bool Pending() { return socket.WaitForData(0); }

    // The exchange's first message.
    SecByteBlock Open() { return requester.ProcessData(SecByteBlock(), module); }
    // Sends the message, takes the answer and makes the next message from
    // it: "" when all went well, else the failure's text.
    std::string Step(SecByteBlock& message) {
        Send(message);
        SecByteBlock answer;
        if (!Receive(answer))
            return "no answer";
        try {
            message = requester.ProcessData(answer, module);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // A whole exchange, closing message included.
    std::string Run() {
        SecByteBlock message = Open();
        while (!message.empty()) {
            const std::string failure = Step(message);
            if (!failure.empty())
                return failure;
        }
        Send(message);
        return "";
    }

    rozozi::KUdpSocket2 socket;
    ServiceProtocolRequester requester;
    const KServicePeer module;
    Sizes sizes;
};

class ServiceServerTest : public KBoardTest {
protected:
    ServiceServerTest() {
        logStart = LogStartAfterHeldLines();
        folder = rozozi::test::KTestEnvironment::Get().Root() + "/service-keys";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The module's folder, and the host's inside it.
        std::filesystem::create_directories(HostFolder());
        KServiceProvisioning::MakeModuleKeys(HostFolder(), "1234", folder);
        components.StartInternalServices();
        SystemInfo::Ref().LinkCount = 2;
        components.ClearJournal();
        system.ClearJournal();
    }
    ~ServiceServerTest() override { std::filesystem::remove_all(folder); }

    KServiceKeyFiles ProviderKeys() const { return KServiceKeyFiles::Provider(folder); }
    KServiceKeyFiles RequesterKeys() const {
        return KServiceKeyFiles::Requester(HostFolder(), "1234");
    }
    std::string HostFolder() const { return folder + "/host"; }

    // A server with the board's error channel as its logger, on a free
    // loopback port.
    std::unique_ptr<ServiceUdpServer> Serve() {
        auto server = std::make_unique<ServiceUdpServer>(ProviderKeys(), &HardwareInit::error);
        server->Provider().RegisterCallback(ServiceProtocol::kRebootCommand,
                                            &PravikEnv::RebootCommand);
        server->Bind(rozozi::kstring("127.0.0.1"), 0);
        server->Start();
        AwaitRunning(*server);
        return server;
    }
    // The requester and the provider share the process's key-agreement
    // group, whose lazy set-up is not for two threads at once: the
    // requester starts once the server has made its first key.
    static void AwaitRunning(ServiceUdpServer& server) {
        ASSERT_TRUE(server.AwaitRunning(kRealWaitMs));
    }
    static uint16_t PortOf(const ServiceUdpServer& server) {
        rozozi::kstring address;
        uint16_t port = 0;
        server.GetLocalAddress(address, port);
        return port;
    }
    // Moves the clock and waits for the timer service's pass at the new
    // time.
    static bool Advance(uint32_t ms) {
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms);
        return TimerManager::WaitForPassAfter(pass, kRealWaitMs);
    }
    Lines Texts() {
        FlushLog();
        return NewTexts();
    }
    // Waits (in real time, bounded) for a line that begins with the text.
    bool AwaitText(const std::string& begin) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealWaitMs);
        do {
            for (const std::string& text : Texts())
                if (text.rfind(begin, 0) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string folder;
};

TEST_F(ServiceServerTest, AFullExchangeRebootsTheModuleFiveSecondsAfterTheCommand) {
    auto server = Serve();
    KRequesterPeer peer(RequesterKeys(), PortOf(*server), 1000);
    EXPECT_EQ(peer.Run(), "");
    // The seven datagrams as a capture shows them: the requester's closing
    // message carries nothing.
    EXPECT_EQ(peer.sizes, (Sizes{128, 128, 96, 32, 32, 32, 0}));
    EXPECT_EQ(Texts(), Lines{"System reboot requested by remote administration"});
    EXPECT_EQ(components.Journal(), (Lines{"ByPassStop 0", "StopLink 0", "StopLink 1"}));
    rozozi::kstring requesterAddress;
    uint16_t requesterPort = 0;
    peer.socket.GetLocalAddress(requesterAddress, requesterPort);
    EXPECT_EQ(server->LastPort(), requesterPort) << "answers go to the sender";
    ASSERT_TRUE(Advance(PravikEnv::RemoteRebootDelayMs - TimerManager::PassPeriodMs));
    EXPECT_EQ(system.Journal(), Lines{});
    ASSERT_TRUE(Advance(TimerManager::PassPeriodMs));
    EXPECT_EQ(system.Journal(), (Lines{"reboot", "exit 255"}));
}

TEST_F(ServiceServerTest, AnotherCommandGetsTheFailureAnswerAndNoReboot) {
    auto server = Serve();
    KRequesterPeer peer(RequesterKeys(), PortOf(*server), 1001);
    EXPECT_EQ(peer.Run(), "Command error: -1");
    EXPECT_EQ(peer.sizes, (Sizes{128, 128, 96, 32, 32, 32}));
    ASSERT_TRUE(Advance(PravikEnv::RemoteRebootDelayMs + TimerManager::PassPeriodMs));
    EXPECT_EQ(system.Journal(), Lines{});
    EXPECT_EQ(components.Journal(), Lines{});
    EXPECT_EQ(Texts(), Lines{});
    // The provider is back at the start: the right command now reboots.
    KRequesterPeer again(RequesterKeys(), PortOf(*server), 1000);
    EXPECT_EQ(again.Run(), "");
    ASSERT_TRUE(Advance(PravikEnv::RemoteRebootDelayMs + TimerManager::PassPeriodMs));
    EXPECT_EQ(system.Journal(), (Lines{"reboot", "exit 255"}));
}

struct RefusedCase {
    const char* name;
    size_t bytes;
    std::string error;
};

TEST_F(ServiceServerTest, ARefusedDatagramGetsNoAnswerAndLeavesTheServerWaitingForAHandshake) {
    const RefusedCase cases[] = {
        {"key message first", 32, "RServer Error: Handshake error (32 != 128)"},
        // Read as its first 1024 bytes.
        {"above 1024 bytes", 1500, "RServer Error: Handshake error (1024 != 128)"},
        {"exactly 1024 bytes", 1024, "RServer Error: Handshake error (1024 != 128)"},
    };
    auto server = Serve();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = LogStartAfterHeldLines();
        KRequesterPeer peer(RequesterKeys(), PortOf(*server), 1001);
        peer.SendBytes(c.bytes);
        ASSERT_TRUE(AwaitText("RServer Error: "));
        EXPECT_EQ(Texts(), Lines{c.error});
        EXPECT_EQ(server->Provider().GetState(), 0);
        // The next exchange runs from the start, and nothing answered the
        // refused datagram.
        EXPECT_EQ(peer.Run(), "Command error: -1");
        EXPECT_EQ(peer.sizes, (Sizes{128, 128, 96, 32, 32, 32}));
    }
}

struct PauseCase {
    uint32_t pauseMs;
    bool startsOver;
};

TEST_F(ServiceServerTest, APauseOfMoreThanFiveSecondsWithinAnExchangeStartsItOver) {
    const PauseCase cases[] = {{4999, false}, {5001, true}};
    auto server = Serve();
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.pauseMs);
        logStart = LogStartAfterHeldLines();
        KRequesterPeer peer(RequesterKeys(), PortOf(*server), 1001);
        SecByteBlock message = peer.Open();
        ASSERT_EQ(peer.Step(message), "");
        ASSERT_EQ(message.size(), 96u);
        TestClock().Advance(c.pauseMs);
        if (!c.startsOver) {
            EXPECT_EQ(peer.Step(message), "");
            EXPECT_EQ(peer.Step(message), "Command error: -1");
            continue;
        }
        // The late key message is taken for a handshake and refused.
        peer.Send(message);
        ASSERT_TRUE(AwaitText("RServer Error: "));
        EXPECT_EQ(Texts(), Lines{"RServer Error: Handshake error (96 != 128)"});
        EXPECT_FALSE(peer.Pending());
        EXPECT_EQ(server->Provider().GetState(), 0);
    }
}

// An off-path host sends valid first messages between every step of a
// genuine exchange: it still reboots the module, and once its message 3 has
// verified the exchange is bound to the requester alone.
TEST_F(ServiceServerTest, SpoofedFirstMessagesBetweenTheStepsDoNotStopTheReboot) {
    auto server = Serve();
    KRequesterPeer peer(RequesterKeys(), PortOf(*server), 1000);
    KRequesterPeer spoofer(RequesterKeys(), PortOf(*server), 1000);
    // A spoofed message 1 gets its answer before the next genuine step.
    const auto spoof = [&] {
        spoofer.requester.Reset();
        spoofer.Send(spoofer.Open());
        SecByteBlock answer;
        EXPECT_TRUE(spoofer.Receive(answer));
        EXPECT_EQ(answer.size(), 128u);
    };
    SecByteBlock message = peer.Open();
    spoof();
    ASSERT_EQ(peer.Step(message), "");  // messages 1 and 2
    spoof();
    ASSERT_EQ(server->Provider().GetState(), 1);
    ASSERT_EQ(peer.Step(message), "");  // messages 3 and 4
    spoofer.requester.Reset();
    spoofer.Send(spoofer.Open());
    ASSERT_TRUE(AwaitText("RServer Error: Datagram from 127.0.0.1:"));
    ASSERT_EQ(peer.Step(message), "");  // messages 5 and 6
    peer.Send(message);
    EXPECT_EQ(peer.sizes, (Sizes{128, 128, 96, 32, 32, 32, 0}));
    EXPECT_TRUE(AwaitText("System reboot requested by remote administration"));
    EXPECT_FALSE(spoofer.Pending());
}

// Datagrams from anyone on the module's network: each refusal is logged, up
// to ten in ten seconds; the next window's first line counts the rest.
TEST_F(ServiceServerTest, RefusalsAreLoggedAtMostTenInTenSeconds) {
    auto server = Serve();
    KRequesterPeer peer(RequesterKeys(), PortOf(*server), 1001);
    for (int i = 0; i < 25; ++i)
        peer.SendBytes(32);
    // A whole exchange after them: every refused datagram has been served.
    EXPECT_EQ(peer.Run(), "Command error: -1");
    const Lines refused(ServiceUdpServer::kRefusalLines, "RServer Error: Handshake error (32 != 128)");
    EXPECT_EQ(Texts(), refused);
    logStart = LogStartAfterHeldLines();
    TestClock().Advance(ServiceUdpServer::kRefusalWindowMs);
    peer.SendBytes(32);
    ASSERT_TRUE(AwaitText("RServer Error: Handshake error"));
    EXPECT_EQ(Texts(), (Lines{"RServer Error: 15 more refused datagrams not logged",
                              "RServer Error: Handshake error (32 != 128)"}));
}

struct StartCase {
    const char* name;
    std::string address;
    std::string looseFile;  // made readable by others
    std::string missingFile;
    std::string error;
};

TEST_F(ServiceServerTest, TheServerStartsOnlyOnTheModuleAddressWithRootOnlyKeys) {
    const StartCase cases[] = {
        {"no address", "", "", "",
         "service channel server not started: no module address on the kernel command line"},
        {"loose key", "127.0.0.1", "service-provider.key", "",
         "service channel server not started: Key file " + folder +
             "/service-provider.key has mode 0644: it must be readable by its owner only (0600)"},
        {"missing key", "127.0.0.1", "", "service-requester.pub",
         "service channel server not started: Cannot open key file " + folder +
             "/service-requester.pub: No such file or directory"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = LogStartAfterHeldLines();
        if (!c.looseFile.empty())
            chmod((folder + "/" + c.looseFile).c_str(), 0644);
        const std::string missing = folder + "/" + c.missingFile;
        if (!c.missingFile.empty())
            std::filesystem::rename(missing, missing + ".away");
        EXPECT_EQ(CreateServiceServer(ProviderKeys(), c.address, 0), nullptr);
        EXPECT_EQ(Texts(), Lines{c.error}) << "one line";
        if (!c.looseFile.empty())
            chmod((folder + "/" + c.looseFile).c_str(), 0600);
        if (!c.missingFile.empty())
            std::filesystem::rename(missing + ".away", missing);
    }
    // With its keys in order the server binds the address it was given,
    // never every address.
    auto server = CreateServiceServer(ProviderKeys(), "127.0.0.2", 0);
    ASSERT_NE(server, nullptr);
    AwaitRunning(*server);
    rozozi::kstring address;
    uint16_t port = 0;
    server->GetLocalAddress(address, port);
    EXPECT_EQ(address, "127.0.0.2");
    KRequesterPeer peer(RequesterKeys(), port, 1001);
    peer.socket.Connect("127.0.0.2", port);
    peer.Send(peer.Open());
    SecByteBlock answer;
    ASSERT_TRUE(peer.Receive(answer));
    EXPECT_EQ(answer.size(), 128u);
    // Its refusals reach the board's log.
    logStart = LogStartAfterHeldLines();
    peer.SendBytes(7);
    EXPECT_TRUE(AwaitText("RServer Error: Message length error (7 != 96)"));
}

}  // namespace
}  // namespace board::test
