// resetmodule and resetallmodules against the service channel's provider
// on a loopback UDP port of the test, with key files of the test's making.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <cryptopp/osrng.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ROzozi/tests/KTestClock.h"
#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/KServiceProvisioning.h"
#include "Tools/ServiceChannel/ServiceDiffieHellman.h"
#include "Tools/ServiceChannel/ServiceProtocolProvider.h"
#include "Tools/boardctl/ModuleReset.h"
#include "Tools/boardctl/ServiceUdpClient.h"
#include "Tools/boardctl/tests/KBoardCtlRun.h"

namespace boardctl::test {
namespace {

using testing::StartsWith;

std::atomic<int> reboots{0};
void CountReboot(unsigned) {
    ++reboots;
}

// A UDP socket on 127.0.0.1 at a port of the system's choice.
struct KUdpPort {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
    KUdpPort() {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            port = ntohs(local.sin_port);
    }
    ~KUdpPort() { close(fd); }
};

// The module's side: every datagram through the provider, answered to its
// source, as the board application's service server does.
class KTestProvider {
public:
    // With forge set, the module's address sends the requester forged
    // datagrams before and after each genuine answer.
    explicit KTestProvider(const std::string& folder = ModuleFolder(), bool forge = false)
        : forge(forge), provider(KServiceKeyFiles::Provider(folder)) {
        provider.Initialize();
        provider.RegisterCallback(1000, &CountReboot);
        worker = std::thread([this] { Serve(); });
    }
    ~KTestProvider() {
        stop = true;
        worker.join();
    }
    uint16_t Port() const { return udp.port; }

    static std::string ConfigFolder() { return KTestEnvironment::Get().WorkDir() + "/config"; }
    static std::string ModuleFolder() { return KTestEnvironment::Get().WorkDir() + "/module"; }

private:
    void Serve() {
        while (!stop) {
            pollfd ready{udp.fd, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            unsigned char buffer[2048];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = recvfrom(udp.fd, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &size);
            if (n <= 0)
                continue;
            try {
                char text[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                const auto answer = provider.ProcessData(CryptoPP::SecByteBlock(buffer, size_t(n)),
                                                         {text, ntohs(from.sin_port)});
                if (answer.empty())
                    continue;
                if (forge)
                    SendForgeries(from);
                sendto(udp.fd, answer.data(), answer.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), size);
                if (forge)
                    SendForgeries(from);
                last = answer;
            } catch (const std::exception&) {
                // The datagram gets no answer, as on the module.
            }
        }
    }

    // A valid public value of another key pair, random bytes of each
    // message's length and of others, and the module's last answer again.
    void SendForgeries(const sockaddr_in& to) {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::DH& dh = GetDiffieHellman();
        CryptoPP::SecByteBlock privateKey(dh.PrivateKeyLength()), publicKey(dh.PublicKeyLength());
        dh.GenerateKeyPair(random, privateKey, publicKey);
        std::vector<CryptoPP::SecByteBlock> forged{publicKey, last};
        for (size_t length : {128u, 32u, 96u, 1u, 1500u}) {
            CryptoPP::SecByteBlock bytes(length);
            random.GenerateBlock(bytes, bytes.size());
            forged.push_back(bytes);
        }
        for (const auto& datagram : forged)
            sendto(udp.fd, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    const bool forge;
    CryptoPP::SecByteBlock last;
    KUdpPort udp;
    ServiceProtocolProvider provider;
    std::atomic<bool> stop{false};
    std::thread worker;
};

class ResetModuleTest : public testing::Test {
protected:
    void SetUp() override {
        reboots = 0;
        WriteKeys();
        WriteDevices("Devices:\n- 10001:\n    IP: 127.0.0.1\n- 10002:\n    Type: OBXE16000\n");
    }

    // The keys of module 10001 as modulekeys makes them; 09999 is the same
    // module under a second name.
    static void WriteKeys() {
        const std::string config = KTestProvider::ConfigFolder();
        std::filesystem::remove_all(KTestProvider::ModuleFolder());
        for (const char* name : {"service-requester.key", "service-requester.pub",
                                 "service-provider-10001.pub", "service-provider-09999.pub"})
            std::filesystem::remove(config + "/" + name);
        KServiceProvisioning::MakeModuleKeys(config, "10001", KTestProvider::ModuleFolder());
        KServiceKeyFile::Write(
            config + "/service-provider-09999.pub",
            KServiceKeyFile::ReadPublicKey(config + "/service-provider-10001.pub"));
    }
    static void WriteDevices(const std::string& text) {
        KTestEnvironment::WriteFile(KTestProvider::ConfigFolder() + "/devices.yaml",
                                    "---\n" + text);
    }
    // Both ports of the channel moved to the test's.
    KChildProcess::Options Ports(uint16_t provider) {
        KChildProcess::Options options;
        options.environment = {{"PELMO_SERVICE_PROVIDER_PORT", std::to_string(provider)},
                               {"PELMO_SERVICE_REQUESTER_PORT", std::to_string(FreeUdpPort())}};
        return options;
    }
    static uint16_t FreeUdpPort() { return KUdpPort().port; }
};

TEST_F(ResetModuleTest, AnAddressIsRebootedOverTheServiceChannel) {
    KTestProvider module;
    const KRun run = RunBoardCtl({"resetmodule", "127.0.0.1", "ignored"}, Ports(module.Port()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(reboots, 1);
}

TEST_F(ResetModuleTest, ANameIsLookedUpInTheDevicesListAndOneWithoutAddressIsRefused) {
    KTestProvider module;
    const KRun listed = RunBoardCtl({"resetmodule", "10001"}, Ports(module.Port()));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(reboots, 1) << "10001 is the serial, not the address 0.0.39.17";
    for (const char* name : {"10002", "10003", "0.0.0.0", "255.255.255.255", "10.7"}) {
        const KRun refused = RunBoardCtl({"resetmodule", name}, Ports(module.Port()));
        EXPECT_EQ(refused.status, 5) << name;
        EXPECT_EQ(refused.out, std::string("Could not use \"") + name + "\" as an OBX Identifier.");
        EXPECT_EQ(refused.err, "");
    }
    EXPECT_EQ(reboots, 1);
    const KRun none = RunBoardCtl({"resetmodule"});
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.err, StartsWith("Invalid parameters: Too few arguments\n\tresetmodule"));
}

TEST_F(ResetModuleTest, AllModulesWithAnAddressAreResetInNameOrder) {
    KTestProvider module;
    const KRun one = RunBoardCtl({"resetallmodules"}, Ports(module.Port()));
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "Resetting device 10001(127.0.0.1)\n") << "10002 has no address";
    EXPECT_EQ(reboots, 1);
    reboots = 0;
    WriteDevices(
        "Devices:\n- 10002:\n    Type: OBXE16000\n- 10001:\n    IP: 127.0.0.1\n"
        "- 10000: {IP: ~}\n  09999: {IP: 127.0.0.1}\n");
    const KRun run = RunBoardCtl({"resetallmodules", "x"}, Ports(module.Port()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Resetting device 09999(127.0.0.1)\nResetting device 10001(127.0.0.1)\n");
    EXPECT_EQ(reboots, 2);
    WriteDevices("Devices: []\n");
    const KRun empty = RunBoardCtl({"resetallmodules"}, Ports(module.Port()));
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

TEST_F(ResetModuleTest, AModuleThatDoesNotAnswerFailsByTimeout) {
    KUdpPort silent;  // bound, never answering
    const KRun run = RunBoardCtl({"resetmodule", "127.0.0.1"}, Ports(silent.port), 30000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error sending message (msg=1000): Protocol timeout stt=0\n");
}

// The same exchange in this process, on its clock: the wait for the
// module's answer, then the grace before the refusal.
TEST_F(ResetModuleTest, AModuleThatDoesNotAnswerFailsAfterFiveSecondsOfWaitAndTwoOfGrace) {
    // Read once by the process: the requester's port a free one, the
    // module's one that nobody answers on.
    static const bool portsSet = [] {
        setenv("PELMO_SERVICE_PROVIDER_PORT", std::to_string(FreeUdpPort()).c_str(), 1);
        setenv("PELMO_SERVICE_REQUESTER_PORT", std::to_string(FreeUdpPort()).c_str(), 1);
        return true;
    }();
    ASSERT_TRUE(portsSet);
    KTestClock clock;
    const int others = clock.Waiters();
    const uint64_t start = clock.NowMs();
    ServiceUdpClient client("127.0.0.1", "10001");
    client.SetCommand(kRebootMessage);
    // Each wait for the module lasts all it was given: nothing comes.
    std::vector<uint32_t> armed;
    client.SetDataWait([&](rozozi::KUdpSocket2&, uint32_t ms) {
        armed.push_back(ms);
        clock.Advance(ms);
        return false;
    });
    auto failed = std::async(std::launch::async, [&]() -> std::string {
        try {
            client.ServiceThread();
            return "answered";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    ASSERT_TRUE(DriveUntilReady(clock, failed, 1, others));
    EXPECT_EQ(failed.get(), "Protocol timeout stt=0");
    EXPECT_EQ(armed, std::vector<uint32_t>{5000});
    EXPECT_EQ(clock.NowMs() - start, 7000u);
}

TEST_F(ResetModuleTest, FailedModulesAreReportedAndCounted) {
    KTestProvider module;
    // The requester's port held by another program.
    KUdpPort taken;
    KChildProcess::Options busy = Ports(module.Port());
    busy.environment[1].second = std::to_string(taken.port);
    const KRun one = RunBoardCtl({"resetmodule", "127.0.0.1"}, busy);
    EXPECT_EQ(one.status, 1);
    EXPECT_THAT(one.err, StartsWith("Error sending message (msg=1000): Socket error"));
    const KRun all = RunBoardCtl({"resetallmodules"}, busy);
    EXPECT_EQ(all.status, 1) << "an exchange that failed counts";
    EXPECT_EQ(all.out, "Resetting device 10001(127.0.0.1)\n");
    EXPECT_THAT(all.err, StartsWith("Error sending message (msg=1000): Socket error"));
    EXPECT_EQ(reboots, 0);

    std::filesystem::remove(KTestProvider::ConfigFolder() + "/service-provider-10001.pub");
    const KRun noKeys = RunBoardCtl({"resetallmodules"}, Ports(module.Port()));
    EXPECT_EQ(noKeys.status, 1);
    EXPECT_THAT(noKeys.err, StartsWith("Error resetting device 10001(127.0.0.1): "));
    const KRun single = RunBoardCtl({"resetmodule", "127.0.0.1"}, Ports(module.Port()));
    EXPECT_EQ(single.status, 1);
    EXPECT_THAT(single.err, StartsWith("ERROR: "));
}

// The host keeps each module's public value under its serial number: an
// address that the Devices list does not name has none.
TEST_F(ResetModuleTest, AnAddressOutsideTheDevicesListIsRefusedForWantOfItsKey) {
    KTestProvider module;
    const KRun run = RunBoardCtl({"resetmodule", "127.0.0.2"}, Ports(module.Port()));
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, StartsWith("ERROR: No module with address 127.0.0.2 in devices.yaml"));
    EXPECT_EQ(reboots, 0);
}

TEST_F(ResetModuleTest, ModulekeysMakesTheKeysThatResetmoduleReachesTheModuleWith) {
    const std::string config = KTestProvider::ConfigFolder();
    const std::string folder = KTestEnvironment::Get().WorkDir() + "/module-20001";
    std::filesystem::remove_all(folder);
    std::filesystem::remove(config + "/service-provider-20001.pub");
    const KRun made = RunBoardCtl({"modulekeys", "20001", folder});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out,
              folder + "/service-provider.key: copy to /etc/pelmo/config/ on module 20001 (owned "
                       "by root, mode 0600)\n" +
                  folder + "/service-requester.pub: copy to /etc/pelmo/config/ on module 20001 "
                           "(owned by root, mode 0600)\n" +
                  config + "/service-provider-20001.pub: stays on this host; resetmodule "
                           "reaches module 20001 with it\n");
    const KRun again = RunBoardCtl({"modulekeys", "20001", folder});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, testing::HasSubstr("exists already"));
    const KRun badName = RunBoardCtl({"modulekeys", "../20001", folder + "-bad"});
    EXPECT_EQ(badName.status, 1);
    EXPECT_THAT(badName.err, testing::HasSubstr("No service key can be named after"));
    EXPECT_FALSE(std::filesystem::exists(folder + "-bad"));

    WriteDevices("Devices:\n- 20001:\n    IP: 127.0.0.1\n");
    KTestProvider module(folder);
    const KRun reset = RunBoardCtl({"resetmodule", "20001"}, Ports(module.Port()));
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(reboots, 1);
    // Module 10001's key does not open module 20001.
    WriteDevices("Devices:\n- 10001:\n    IP: 127.0.0.1\n");
    const KRun other = RunBoardCtl({"resetmodule", "127.0.0.1"}, Ports(module.Port()));
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(reboots, 1);
}

// Anyone may send valid first messages to the module; a flood of them from
// another address, a thousand a second, does not keep the reset out.
TEST_F(ResetModuleTest, SpoofedFirstMessagesDoNotStopAReset) {
    KTestProvider module;
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    int sent = 0, answered = 0;
    std::thread spoofer([&] {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::DH& dh = GetDiffieHellman();
        CryptoPP::SecByteBlock privateKey(dh.PrivateKeyLength()), publicKey(dh.PublicKeyLength());
        dh.GenerateKeyPair(random, privateKey, publicKey);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(module.Port());
        const int source = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in other{};
        other.sin_family = AF_INET;
        other.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);  // 127.0.0.2
        bind(source, reinterpret_cast<sockaddr*>(&other), sizeof other);
        std::unique_lock<std::mutex> hold(lock);
        // Bounded: at most a minute of flood.
        while (!stop && sent < 60000) {
            sendto(source, publicKey.data(), publicKey.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent;
            unsigned char answer[256];
            while (recv(source, answer, sizeof answer, MSG_DONTWAIT) > 0)
                ++answered;
            changed.notify_all();
            // The attacker's pace, not a wait for anything.
            changed.wait_for(hold, std::chrono::milliseconds(1), [&] { return stop; });
        }
        close(source);
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return answered >= 3; }));
    }
    const KRun run = RunBoardCtl({"resetmodule", "127.0.0.1"}, Ports(module.Port()));
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
        changed.notify_all();
    }
    spoofer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(reboots, 1);
    EXPECT_GT(sent, 100) << "the flood ran while the reset did";
}

// Whoever can send from the module's address answers each message first and
// again after the module: its datagrams are dropped and the genuine exchange
// goes on.
TEST_F(ResetModuleTest, ForgedDatagramsFromTheModulesAddressDoNotStopAReset) {
    KTestProvider module(KTestProvider::ModuleFolder(), true);
    for (int round = 1; round <= 3; ++round) {
        const KRun run = RunBoardCtl({"resetmodule", "127.0.0.1"}, Ports(module.Port()));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(reboots, round);
    }
}

TEST_F(ResetModuleTest, AMissingOrBrokenDevicesListIsAnError) {
    std::filesystem::remove(KTestProvider::ConfigFolder() + "/devices.yaml");
    const KRun missing = RunBoardCtl({"resetallmodules"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, StartsWith("ERROR: Could not open file["));
    WriteDevices("Devices:\n- [a, b]: {IP: 127.0.0.1}\n");
    const KRun broken = RunBoardCtl({"resetmodule", "box1"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_THAT(broken.err, StartsWith("ERROR: "));
    WriteDevices("Other: 1\n");
    const KRun noDocument = RunBoardCtl({"resetallmodules"});
    EXPECT_EQ(noDocument.status, 1);
    EXPECT_THAT(noDocument.err,
                StartsWith("ERROR: Could not find document 'Devices' in file 'devices.yaml'"));
}

}  // namespace
}  // namespace boardctl::test
