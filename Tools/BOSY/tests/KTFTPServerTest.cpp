// The TFTP server in the private test network: the packaged clients (tftp-hpa
// and busybox) and a hand-driven module socket in the modules' namespace
// fetch files from the host side, on a port taken from the settings.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "KBosyTestSupport.h"
#include "KTestNetwork.h"
#include "ROzozi/KConfig.h"
#include "Tools/BOSY/BOSYCfg.h"
#include "Tools/BOSY/KTFTPServer.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace {

namespace fs = std::filesystem;
using rozozi::test::KTestEnvironment;
using namespace bosy::test;

constexpr uint16_t kPort = 6969;

std::string Config(const std::string& name) {
    return KTestEnvironment::Get().WorkDir() + "/config/" + name;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 512) & 0xFF);
    return bytes;
}

// Collects the notifier's reports.
class KRecordingNotifier : public KTFTPNotifier {
public:
    void ClientStatus(const char* client, int status, const char*) override {
        std::lock_guard<std::mutex> hold(mutex);
        reports.push_back(std::string(client) + ":" + std::to_string(status));
    }
    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> hold(mutex);
        return reports;
    }

private:
    std::mutex mutex;
    std::vector<std::string> reports;
};

// A module driving the protocol by hand from the modules' namespace.
class KModule {
public:
    KModule(KTestNetwork& network, const char* address) : fd(network.PeerUdpSocket(address, 0)) {}
    ~KModule() {
        if (fd >= 0)
            close(fd);
    }
    void Send(const std::string& bytes, uint16_t port = kPort) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, KTestNetwork::kHostAddress, &to.sin_addr);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void Read(const std::string& name, const std::string& mode = "octet") {
        Send(std::string("\0\1", 2) + name + '\0' + mode + '\0');
    }
    // The next datagram within timeoutMs (empty when none), its sender's
    // port in from.
    std::string Next(int timeoutMs = 5000) {
        unsigned char buffer[1024];
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) != 1)
            return "";
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        const ssize_t got =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        from = ntohs(sender.sin_port);
        return got > 0 ? std::string(reinterpret_cast<char*>(buffer), size_t(got)) : "";
    }
    void Ack(uint16_t block) {
        Send(std::string{0, 4, char(block >> 8), char(block & 0xFF)}, from);
    }

    const int fd;
    uint16_t from = 0;
};

// Counts the log lines with a text from its making on, since the log is
// shared by every test of the process.
class KLogMark {
public:
    explicit KLogMark(std::string text)
        : text(std::move(text)), before(BosyLinesWith(this->text)) {}
    bool Await(size_t more = 1) { return AwaitBosyLines(text, before + more, 5000); }
    size_t New() const { return BosyLinesWith(text) - before; }

private:
    std::string text;
    size_t before;
};

// Waits, bounded, until no transfer runs: a module is idle again once its
// transfer thread has ended, a little after its last packet and log line.
bool AwaitNoTransfer(KTFTPServer& server) {
    return server.AwaitTransfersEnded(5000);
}

std::string Data(uint16_t block, const std::string& bytes) {
    return std::string{0, 3, char(block >> 8), char(block & 0xFF)} + bytes;
}

std::string Error(uint8_t code, const std::string& message) {
    return std::string{0, 5, 0, char(code)} + message + '\0';
}

// Prepares the work directory and starts the server on the host side.
class KServedFolder {
public:
    explicit KServedFolder(int limit = 64) {
        KTestEnvironment::WriteFile(Config("bosy.yaml"),
                                    "bosy:\n  tftp: {AlternativePath: \"\"}\n"
                                    "  Firmwares: [{boot.bin: file1024.bin, evil: ../x}]\n");
        config::KConfig<config::BOSYCfg, 0>::instance(true);
        KTestEnvironment::WriteFile(Config("system.yaml"), "---\nNetwork: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
        WriteDevices(
            "Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.2}\n"
            "  - 1235: {Type: OBX, IP: 10.9.0.4}\n");
        fs::create_directories(folder);
        KTestEnvironment::WriteFile(folder + "file1024.bin", Pattern(1024));
        KTestEnvironment::WriteFile(folder + "file1500.bin", Pattern(1500));
        server.SetNotifier(&notifier);
        server.SetTimeouts(100, 300);
        KNETInterfaceList interfaces;
        EXPECT_FALSE(KNETInterface::FindInterfaces({KTestNetwork::kHostAddress}, interfaces));
        EXPECT_EQ(StartListening(server, 1, interfaces, kPort, limit), KTFTPServer::kStarted);
    }
    ~KServedFolder() { server.WaitTermination(); }

    KFreshBosyFiles fresh;
    KTFTPServer server;
    KRecordingNotifier notifier;
    const std::string folder = server.Folder().c_str();
};

TEST(KTFTPServerTest, StringParserReadsNulTerminatedStringsAfterTheOpcode) {
    const unsigned char packet[] = {0, 1, 'a', 'b', 0, 'o', 'c', 't', 'e', 't', 0, 'x'};
    KTFTPServer::TftpStrParser parser(packet, sizeof packet);
    EXPECT_EQ(parser.GetNextString(), "ab");
    EXPECT_EQ(parser.GetNextString(), "octet");
    EXPECT_EQ(parser.GetNextString(), "");  // no NUL before the end
    EXPECT_EQ(parser.GetNextString(), "");
}

TEST(KTFTPServerTest, PackagedClientsFetchAFileOfTwoFullBlocks) {
    if (!HasProgram("tftp") || !HasProgram("busybox"))
        GTEST_SKIP() << "tftp-hpa or busybox is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        KLogMark mapped("Requested firmware 'boot.bin' mapped to 'file1024.bin'");
        const std::string out = KTestEnvironment::Get().Root() + "/fetched";
        const std::string port = std::to_string(kPort);
        std::string output;
        EXPECT_EQ(
            network.Peer("tftp -m octet 10.9.0.1 " + port + " -c get file1024.bin " + out + ".hpa",
                         &output),
            0)
            << output;
        EXPECT_EQ(KTestEnvironment::ReadFile(out + ".hpa"), Pattern(1024));
        // A name of the Firmwares map is served from the mapped file.
        EXPECT_EQ(
            network.Peer("busybox tftp -g -r boot.bin -l " + out + ".bb 10.9.0.1 " + port, &output),
            0)
            << output;
        EXPECT_EQ(KTestEnvironment::ReadFile(out + ".bb"), Pattern(1024));
        EXPECT_EQ(mapped.New(), 1u);
        // A missing file: the client hears ERROR 1.
        EXPECT_NE(
            network.Peer("busybox tftp -g -r nothing.bin -l " + out + ".none 10.9.0.1 " + port,
                         &output),
            0);
        EXPECT_THAT(output, testing::HasSubstr("File not found"));
    });
}

// A link or a FIFO planted in the boot folder is refused and logged: the file
// a link names is never served.
TEST(KTFTPServerTest, ALinkOrAFifoInTheFolderIsRefusedAndLogged) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        const std::string victim = KTestEnvironment::Get().Root() + "/root-only.key";
        KTestEnvironment::WriteFile(victim, "secret");
        fs::remove(served.folder + "linked.bin");
        fs::remove(served.folder + "fifo.bin");
        fs::create_symlink(victim, served.folder + "linked.bin");
        ASSERT_EQ(mkfifo((served.folder + "fifo.bin").c_str(), 0600), 0);
        const struct {
            const char* name;
            const char* refusal;
        } cases[] = {{"linked.bin", "a link"}, {"fifo.bin", "not a regular file"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            KLogMark refused(std::string("Client 10.9.0.2 file [") + served.folder + c.name +
                             "] refused: " + c.refusal);
            KModule module(network, KTestNetwork::kModuleAddress);
            module.Read(c.name);
            EXPECT_EQ(module.Next(), Error(1, "File not found"));
            EXPECT_TRUE(refused.Await());
            ASSERT_TRUE(AwaitNoTransfer(served.server));
        }
        fs::remove(served.folder + "linked.bin");
        fs::remove(served.folder + "fifo.bin");
    });
}

TEST(KTFTPServerTest, AFolderIsAFileNotFound) {
    if (!HasProgram("tftp"))
        GTEST_SKIP() << "tftp-hpa is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        fs::create_directories(served.folder + "drivers");
        KLogMark refused("not found!");
        const std::string out = KTestEnvironment::Get().Root() + "/folder";
        const std::string port = std::to_string(kPort);
        for (const char* name : {".", "./", "drivers", "drivers/"}) {
            std::string output;
            network.Peer("tftp -m octet 10.9.0.1 " + port + " -c get " + name + " " + out, &output);
            EXPECT_THAT(output, testing::HasSubstr("File not found")) << name;
            ASSERT_TRUE(refused.Await()) << name;
            ASSERT_TRUE(AwaitNoTransfer(served.server));
            refused = KLogMark("not found!");
        }
        EXPECT_FALSE(fs::exists(out) && fs::file_size(out) > 0);
        // The module is idle again and each refusal was reported as such.
        KModule module(network, KTestNetwork::kModuleAddress);
        module.Read("drivers");
        EXPECT_EQ(module.Next(), Error(1, "File not found"));
        ASSERT_TRUE(AwaitNoTransfer(served.server));
        const std::vector<std::string> reports = served.notifier.Reports();
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "10.9.0.2:7"), 5);
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "10.9.0.2:2"), 0);
    });
}

TEST(KTFTPServerTest, BlocksAreSentOneByOneUntilTheShortBlockIsAcknowledged) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        KModule module(network, KTestNetwork::kModuleAddress);
        KLogMark finished("Client 10.9.0.2 send finish");
        const std::string file = Pattern(1024);
        // Upper-case octet is octet.
        module.Read("file1024.bin", "OCTET");
        ASSERT_EQ(module.Next(), Data(1, file.substr(0, 512)));
        EXPECT_NE(module.from, kPort);  // each transfer has a socket of its own
        // A second request of the same module while it is busy is dropped;
        // the transfer goes on only once the server has seen it, or a late
        // read of it would find the module idle and serve it.
        KLogMark dropped("Machine requesting file is busy");
        module.Read("file1500.bin");
        ASSERT_TRUE(dropped.Await());
        // An acknowledgement of another block does not advance the transfer.
        module.Ack(0);
        module.Ack(1);
        ASSERT_EQ(module.Next(), Data(2, file.substr(512)));
        module.Ack(1);  // duplicate
        module.Ack(2);
        ASSERT_EQ(module.Next(), Data(3, ""));
        module.Ack(3);
        EXPECT_EQ(module.Next(300), "");
        // Once the transfer has ended the module is served again.
        ASSERT_TRUE(finished.Await());
        ASSERT_TRUE(AwaitNoTransfer(served.server));
        module.Read("file1500.bin");
        EXPECT_EQ(module.Next(), Data(1, Pattern(1500).substr(0, 512)));
        const std::vector<std::string> reports = served.notifier.Reports();
        EXPECT_EQ(reports[0], "10.9.0.2:0");
        EXPECT_EQ(reports[1], "10.9.0.2:1");
        EXPECT_EQ(reports[2], "10.9.0.2:2");
    });
}

TEST(KTFTPServerTest, AModuleThatNeverAcknowledgesGetsSixSendsThenTheTimeOutError) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        KModule module(network, KTestNetwork::kModuleAddress);
        KLogMark timedOut("Timed out waiting ack from 10.9.0.2");
        module.Read("file1024.bin");
        const std::string first = Data(1, Pattern(1024).substr(0, 512));
        for (int send = 0; send < KTFTPServer::kSends; ++send)
            ASSERT_EQ(module.Next(), first) << send;
        EXPECT_EQ(module.Next(), Error(0, "Timed out waiting ack"));
        ASSERT_TRUE(timedOut.Await());
        ASSERT_TRUE(AwaitNoTransfer(served.server));
        // The module is idle again.
        module.Read("file1024.bin");
        EXPECT_EQ(module.Next(), first);
    });
}

TEST(KTFTPServerTest, RefusedRequestsGetNoDataAndOnlyAMissingFileAnError) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        ASSERT_EQ(network.Peer("ip addr add 10.9.0.3/24 dev veth1"), 0);
        KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/data/secret", "s");
        KModule module(network, KTestNetwork::kModuleAddress);
        KLogMark malicious("Malicious firmware request: '");
        KLogMark parent("Malicious firmware request: '../secret'");
        KLogMark absolute("Malicious firmware request: '/etc/passwd'");
        KLogMark mapped("Malicious firmware request: '../x'");
        KLogMark mode("RequestMode 'netascii' is not supported");
        KLogMark write("Invalid tftp request [2] from 10.9.0.2");
        KLogMark stranger("Machine requesting file is not in list (10.9.0.3)");
        for (const char* name : {"../secret", "/etc/passwd", "evil"})
            module.Read(name);
        module.Read("file1024.bin", "netascii");
        module.Send(std::string("\0\1a\0octet", 8));                // 9 bytes or less
        module.Send(std::string("\0\2file1024.bin\0octet\0", 21));  // a write request
        EXPECT_TRUE(malicious.Await(3));
        EXPECT_EQ(parent.New(), 1u);
        EXPECT_EQ(absolute.New(), 1u);
        EXPECT_EQ(mapped.New(), 1u);
        EXPECT_TRUE(mode.Await());
        EXPECT_TRUE(write.Await());
        // A host that is not a module is not answered at all.
        KModule other(network, "10.9.0.3");
        other.Read("file1024.bin");
        EXPECT_TRUE(stranger.Await());
        EXPECT_EQ(other.Next(200), "");
        // Nothing of the refused requests was answered; a missing file gets
        // ERROR 1 from the transfer's socket.
        module.Read("missing.bin");
        EXPECT_EQ(module.Next(), Error(1, "File not found"));
        EXPECT_NE(module.from, kPort);
        EXPECT_EQ(module.Next(200), "");
    });
}

TEST(KTFTPServerTest, RequestsBeyondTheTransferLimitAreDropped) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served(1);
        ASSERT_EQ(network.Peer("ip addr add 10.9.0.4/24 dev veth1"), 0);
        KModule first(network, KTestNetwork::kModuleAddress);
        KModule second(network, "10.9.0.4");
        KLogMark limit("Max clients(1) reached");
        KLogMark finished("Client 10.9.0.2 send finish");
        first.Read("file1024.bin");
        ASSERT_FALSE(first.Next().empty());
        second.Read("file1024.bin");
        EXPECT_TRUE(limit.Await());
        first.Ack(1);
        first.Next();
        first.Ack(2);
        first.Next();
        first.Ack(3);
        ASSERT_TRUE(finished.Await());
        ASSERT_TRUE(AwaitNoTransfer(served.server));
        second.Read("file1024.bin");
        EXPECT_FALSE(second.Next().empty());
    });
}

// Holds the receive thread in the first acceptance until opened, so that
// the requests of modules booting together are all queued behind it.
class KGateNotifier : public KRecordingNotifier {
public:
    void ClientStatus(const char* client, int status, const char* text) override {
        KRecordingNotifier::ClientStatus(client, status, text);
        if (status != ktsAccepted)
            return;
        std::unique_lock<std::mutex> hold(mutex);
        opened.wait_for(hold, std::chrono::seconds(10), [this] { return open; });
    }
    void Open() {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        opened.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

TEST(KTFTPServerTest, ModulesBootingTogetherGetNoMoreTransfersThanTheLimit) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KGateNotifier gate;  // outlives the server's threads
        KServedFolder served(2);
        const std::vector<std::string> addresses = {"10.9.0.2", "10.9.0.3", "10.9.0.4",
                                                    "10.9.0.5", "10.9.0.6"};
        std::string devices = "Devices:\n";
        for (size_t i = 0; i < addresses.size(); ++i) {
            devices += "  - " + std::to_string(1234 + i) + ": {Type: OBX, IP: " + addresses[i] +
                       "}\n";
            if (i > 0) {
                ASSERT_EQ(network.Peer("ip addr add " + addresses[i] + "/24 dev veth1"), 0);
            }
        }
        WriteDevices(devices);
        served.server.SetNotifier(&gate);
        std::vector<std::unique_ptr<KModule>> modules;
        for (const std::string& address : addresses)
            modules.push_back(std::make_unique<KModule>(network, address.c_str()));
        KLogMark limit("Max clients(2) reached");
        KLogMark accepted("Request ip=");
        for (auto& module : modules)
            module->Read("file1024.bin");
        gate.Open();
        ASSERT_TRUE(limit.Await(3));
        EXPECT_EQ(accepted.New(), 2u);
        size_t answered = 0;
        for (auto& module : modules)
            if (!module->Next(300).empty())
                ++answered;
        EXPECT_EQ(answered, 2u);
    });
}

TEST(KTFTPServerTest, AStopCancelsARunningTransfer) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KServedFolder served;
        KModule module(network, KTestNetwork::kModuleAddress);
        module.Read("file1024.bin");
        ASSERT_FALSE(module.Next().empty());
        EXPECT_FALSE(served.server.Stop());
        std::string last;
        for (std::string next = module.Next(); !next.empty(); next = module.Next(1000))
            last = next;
        EXPECT_EQ(last, Error(0, "Operation cancelled"));
        served.server.WaitTermination();
        EXPECT_EQ(served.server.Transfers(), 0);
        EXPECT_EQ(served.server.ReceiveThreads(), 0);
        EXPECT_TRUE(served.server.Stop());
    });
}

}  // namespace
