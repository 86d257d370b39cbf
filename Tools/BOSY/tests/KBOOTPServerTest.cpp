// The BOOTP server in the private test network: the host side serves
// veth0 (10.9.0.1/24); modules send from the peer side, where the replies
// arrive as broadcasts to TxPort.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "KBosyTestSupport.h"
#include "KTestNetwork.h"
#include "ROzozi/KClock.h"
#include "Tools/BOSY/KBOOTPServer.h"
#include "Tools/BOSY/KNetProbes.h"

namespace {

using namespace bosy::test;

// Runs the BOOTP server against raw datagrams and judges it by the reply bytes, the notifier's
// calls and the number of matching log lines. Request builds a packet, KModule sends it and
// collects the answers, while KProbeStandIn can take the place of the server's address probe and
// KBootpRig ties these together. The device list is written before the server starts, and sending
// begins once StartBootp has seen both ports bound. Log lines outlive a single case, so counts are
// mostly taken beforehand and compared as differences. Checks that something did not happen mostly
// follow WaitTermination, when no late worker can change the result.
constexpr int kRxPort = 14102;
constexpr int kTxPort = 14103;
constexpr uint32_t kSerial = 1234;  // hardware address 0A:5C:71:00:04:D2

// A request as a module's boot loader sends it (RFC 951 with the RFC 1497
// vendor area), 300 bytes unless cut.
std::vector<unsigned char> Request(uint32_t serial, const std::string& identification = "",
                                   size_t length = 300) {
    // The buffer has at least 300 bytes whatever the length asked for, so the fixed offsets below
    // stay in range for a short request too; the cut comes at the end. At 300 bytes there is room
    // for an identification of up to 57 characters.
    std::vector<unsigned char> d(std::max<size_t>(length, 300), 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    d[4] = 0x12;
    d[7] = 0x78;  // xid
    // Only the low 24 bits of the serial fit the address: 1234 is 0x0004D2 and gives 00 04 D2,
    // while anything above 0xFFFFFF would lose its upper bits.
    const unsigned char mac[6] = {
        0x0A, 0x5C, 0x71, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)};
    memcpy(&d[28], mac, 6);
    const unsigned char cookie[4] = {99, 130, 83, 99};
    memcpy(&d[236], cookie, 4);
    size_t at = 240;
    // The vendor area starts at 240, right after the cookie, and holds tag, length and text. A
    // 31-character identification fills 242 to 272, which puts the end tag at 273; without one the
    // end tag is at 240 itself.
    if (!identification.empty()) {
        d[at++] = 43;
        d[at++] = uint8_t(identification.size());
        memcpy(&d[at], identification.data(), identification.size());
        at += identification.size();
    }
    d[at] = 255;
    // Cutting to 239 takes away the cookie's last byte along with the whole vendor area; a length
    // above 300 leaves zeros behind the end tag.
    d.resize(length);
    return d;
}

// Records the notifier's calls.
class KRecordingNotifier : public KBOOTPNotifier {
public:
    // The server may call from its own threads while the test reads, hence the lock. The client's
    // text is copied into the entry, for example "0A:5C:71:00:04:D2/0", so the pointer need not
    // stay valid after the call.
    void ClientStatus(const char* client, int phase) override {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(std::string(client) + "/" + std::to_string(phase));
    }
    std::vector<std::string> Calls() {
        // The list is returned as a copy made under the lock, so the caller can compare it while
        // further calls come in.
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The module side of the network: one socket on TxPort that sends the
// requests and receives the broadcast replies.
class KModule {
public:
    // Bound to the wildcard address because a socket bound to one unicast address would not
    // receive broadcasts on Linux. The object owns the descriptor and must not be copied, or it
    // would be closed twice.
    explicit KModule(KTestNetwork& network) : fd(network.PeerUdpSocket("0.0.0.0", kTxPort)) {}
    ~KModule() { close(fd); }
    void Send(const std::vector<unsigned char>& datagram, int port = kRxPort,
              const char* to = "10.9.0.255") {
        SendBytes(fd, to, uint16_t(port), datagram);
    }
    // The next datagram within timeoutMs; empty when none came.
    std::vector<unsigned char> Next(int timeoutMs = 5000) {
        std::vector<unsigned char> buffer(2048);
        // An error or timeout becomes an empty vector, which an empty datagram would also give.
        // With a timeout of 0 just what is already queued counts, so such a call proves silence
        // only once the server has finished sending.
        const int got = ReceiveWithin(fd, buffer.data(), int(buffer.size()), timeoutMs);
        buffer.resize(got < 0 ? 0 : size_t(got));
        return buffer;
    }
    static void SendBytes(int fd, const char* address, uint16_t port,
                          const std::vector<unsigned char>& datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, address, &to.sin_addr);
        // A failed ASSERT leaves this function alone: the calling test runs on and then fails at
        // its next wait for a reply or log line.
        ASSERT_EQ(sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to),
                  ssize_t(datagram.size()));
    }
    const int fd;
};

// Takes the four bytes in network order, as they stand in the packet: 12 is ciaddr, 16 yiaddr and
// 20 siaddr. The caller must have checked that the datagram reaches at least at + 4 bytes.
std::string Address(const std::vector<unsigned char>& d, size_t at) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &d[at], text, sizeof text);
    return text;
}

KNETInterfaceList HostInterfaces() {
    KNETInterfaceList interfaces;
    // A true result means that the search failed. EXPECT records this but still returns the list,
    // whatever it then holds.
    EXPECT_FALSE(KNETInterface::FindInterfaces({KTestNetwork::kHostAddress}, interfaces));
    return interfaces;
}

// Starts the server and waits until its receive thread has bound both
// ports: it begins only after Start has returned.
int StartBootp(KBOOTPServer& server, const KNETInterfaceList& interfaces) {
    const int result = server.Start(interfaces, kRxPort, kTxPort);
    // A datagram sent before the bind would be lost, as nothing queues for an unbound UDP port.
    // Results other than kStarted are passed on without waiting; -1 stands for a start whose ports
    // did not appear in time.
    if (result == KBOOTPServer::kStarted &&
        !(AwaitUdpPortBound(kRxPort, 5000) && AwaitUdpPortBound(kTxPort, 5000)))
        return -1;
    return result;
}

// A probe that answers as told, and can hold the workers until released.
class KProbeStandIn {
public:
    KBOOTPServer::KProbe Probe() {
        // The function keeps a pointer to this object, which must therefore outlive the server
        // that calls it. Address and timeout are ignored.
        return [this](const rozozi::kstring&, unsigned) {
            std::unique_lock<std::mutex> hold(mutex);
            ++waiting;
            changed.notify_all();
            // Waiting gives up the mutex, so several workers can be held here together. The 20 s
            // limit lets them go even if a failed test never calls Release. The result is read
            // after the wait, so a held worker returns the value set by then.
            changed.wait_for(hold, std::chrono::seconds(20), [&] { return !holding; });
            --waiting;
            return result;
        };
    }
    void Hold() {
        std::lock_guard<std::mutex> hold(mutex);
        holding = true;
    }
    void Release() {
        std::lock_guard<std::mutex> hold(mutex);
        holding = false;
        changed.notify_all();
    }
    // Useful only after Hold: a probe that is not held raises and lowers the count under one lock,
    // so a waiter would never see it. It shares the condition variable with the held workers,
    // which is why both sides use notify_all.
    bool AwaitWaiting(int count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return waiting >= count; });
    }
    int result = rozozi::kprSilent;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int waiting = 0;
};

// A started server with a stand-in probe and the module side's socket.
struct KBootpRig {
    KBootpRig(KTestNetwork& network, const std::string& devices, int probeResult,
              const KNETInterfaceList& interfaces = HostInterfaces())
        : module((WriteDevices(devices), network)) {
        probe.result = probeResult;
        // The probe is set before the start, so that no request can meet the server's own one. The
        // device list is already in place: it was written while the module member was being
        // initialised.
        server.SetProbe(probe.Probe());
        started = StartBootp(server, interfaces);
    }
    // The order of the members matters: they are destroyed from last to first, so the server goes
    // before the probe that its workers call.
    KProbeStandIn probe;
    KBOOTPServer server;
    KModule module;
    // A constructor cannot use ASSERT, so the outcome is kept here and each test checks it before
    // it sends anything.
    int started = -1;
};

TEST(KBOOTPServerTest, ConfiguredModuleGetsItsAddressByBroadcast) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        WriteDevices("Devices:\n  - 1234: {Type: OBX_V2-E1, IP: 10.9.0.20}\n");
        const size_t listening = BosyLinesWith("Listening on interface: 10.9.0.1");
        const size_t started = BosyLinesWith("Starting OBX serial 1234 with IP 10.9.0.20");
        const size_t foreign = BosyLinesWith("sent a reply to board");
        const size_t stops = BosyLinesWith("BOSY is shutting down");
        KBOOTPServer server;
        KRecordingNotifier notifier;
        server.SetNotifier(&notifier);
        // A start without interfaces is refused but leaves the server usable: the next one
        // succeeds. A start while it runs gives kFailed and, as the log count shows, opens no
        // second listener.
        EXPECT_EQ(server.Start({}, kRxPort, kTxPort), KBOOTPServer::kNoInterfaces);
        ASSERT_EQ(StartBootp(server, HostInterfaces()), KBOOTPServer::kStarted);
        EXPECT_EQ(server.Start(HostInterfaces(), kRxPort, kTxPort), KBOOTPServer::kFailed);
        EXPECT_EQ(BosyLinesWith("Listening on interface: 10.9.0.1"), listening + 1);
        KModule module(network);
        const std::vector<unsigned char> request =
            Request(kSerial, "OBX_V2-E1 1 0-E80 0-4C00 0-4C00");
        module.Send(request);
        // Sent to the chosen interface's broadcast address, then to that of
        // every interface: two copies with one interface.
        for (int copy = 0; copy < 2; ++copy) {
            const std::vector<unsigned char> reply = module.Next();
            ASSERT_EQ(reply.size(), 247u) << "copy " << copy;
            EXPECT_EQ(reply[0], 2);
            EXPECT_EQ(Address(reply, 12), "0.0.0.0");
            EXPECT_EQ(Address(reply, 16), "10.9.0.20");
            EXPECT_EQ(Address(reply, 20), "10.9.0.1");
            EXPECT_EQ(0, memcmp(&reply[0] + 1, &request[1], 11));  // htype to flags
            EXPECT_EQ(0, memcmp(&reply[28], &request[28], 16));    // chaddr
            EXPECT_EQ(std::vector<unsigned char>(reply.begin() + 240, reply.end()),
                      (std::vector<unsigned char>{1, 4, 255, 255, 255, 0, 255}));
        }
        EXPECT_TRUE(module.Next(0).empty());
        EXPECT_EQ(BosyLinesWith("Starting OBX serial 1234 with IP 10.9.0.20"), started + 1);
        // The leading blank and the line end are part of the search, so neither a longer serial
        // that ends in 1234 nor a longer last field would match.
        EXPECT_NE(rozozi::test::KTestEnvironment::ReadFile(server.RegisterPath())
                      .find(" 1234 OBX_V2-E1_6600 1 0 60 1 0:6:2\n"),
                  std::string::npos);
        // Waiting for the end comes first, so that the list of phases is complete and the shutdown
        // line is in the log.
        server.WaitTermination();
        EXPECT_EQ(notifier.Calls(),
                  (std::vector<std::string>{"0A:5C:71:00:04:D2/0", "0A:5C:71:00:04:D2/1"}));
        // The server's own reply came back on TxPort and was recognised.
        EXPECT_EQ(BosyLinesWith("sent a reply to board"), foreign);
        EXPECT_EQ(BosyLinesWith("BOSY is shutting down"), stops + 1);
    });
}

TEST(KBOOTPServerTest, WithTwoInterfacesTheReplyGoesOutThreeTimes) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        ASSERT_EQ(network.Host("ip addr add 10.9.1.1/24 brd + dev veth0"), 0);
        ASSERT_EQ(network.Peer("ip addr add 10.9.1.2/24 brd + dev veth1"), 0);
        KNETInterfaceList interfaces;
        ASSERT_FALSE(KNETInterface::FindInterfaces({}, interfaces));
        ASSERT_EQ(interfaces.size(), 2u);
        KBootpRig rig(network, "Devices:\n  - 1234: {Type: OBX, IP: 10.9.1.20}\n",
                      rozozi::kprSilent, interfaces);
        ASSERT_EQ(rig.started, KBOOTPServer::kStarted);
        // Bound by reference, since the rig holds a mutex and cannot be copied. The underscore in
        // started_ leaves the plain name free for the log counts of other tests.
        auto& [probe, server, module, started_] = rig;
        module.Send(Request(kSerial));
        // The chosen interface is the one of the module's subnet.
        for (int copy = 0; copy < 3; ++copy) {
            const std::vector<unsigned char> reply = module.Next();
            ASSERT_EQ(reply.size(), 247u) << "copy " << copy;
            EXPECT_EQ(Address(reply, 20), "10.9.1.1");
        }
        server.WaitTermination();
        EXPECT_TRUE(module.Next(0).empty());
    });
}

TEST(KBOOTPServerTest, AddressInUseIsNotHandedOut) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        // The peer side already answers on 10.9.0.2.
        WriteDevices("Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.2}\n");
        KBOOTPServer server;
        ASSERT_EQ(StartBootp(server, HostInterfaces()), KBOOTPServer::kStarted);
        KModule module(network);
        const std::string refused =
            "Could not start OBX serial 1234: IP address 10.9.0.2 is being used";
        const size_t errors = BosyLinesAtLevel('E'), notices = BosyLinesAtLevel('N');
        const size_t started = BosyLinesWith("Starting OBX serial");
        const size_t refusals = BosyLinesWith(refused);
        module.Send(Request(kSerial));
        // Waiting for the first refusal before sending again keeps the two requests from being
        // handled side by side, so it is certain which one is the second.
        ASSERT_TRUE(AwaitBosyLines(refused, refusals + 1, 10000));
        EXPECT_EQ(BosyLinesAtLevel('E'), errors + 1);
        // The second refusal within 900 s is a Notice, not an Error.
        module.Send(Request(kSerial));
        ASSERT_TRUE(AwaitBosyLines(refused, refusals + 2, 10000));
        EXPECT_EQ(BosyLinesAtLevel('E'), errors + 1);
        EXPECT_EQ(BosyLinesAtLevel('N'), notices + 1);
        server.WaitTermination();
        EXPECT_TRUE(module.Next(0).empty());
        EXPECT_EQ(BosyLinesWith("Starting OBX serial"), started);
    });
}

TEST(KBOOTPServerTest, AddressInUseIsAnErrorOnceEvery900Seconds) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootpRig rig(network, "Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.20}\n",
                      rozozi::kprAnswered);
        ASSERT_EQ(rig.started, KBOOTPServer::kStarted);
        auto& [probe, server, module, started_] = rig;
        // The refusals' times follow the process clock.
        rozozi::KVirtualClock clock(5000000);
        // Installed by address, so the clock must be taken out again before it goes out of scope.
        // Log and reply timeouts are not affected, as they run on real time.
        rozozi::KClock::Install(&clock);
        const std::string refused =
            "Could not start OBX serial 1234: IP address 10.9.0.20 is being used";
        size_t refusals = BosyLinesWith(refused);
        size_t errors = BosyLinesAtLevel('E');
        // One refusal: its level, and whether it was an Error.
        auto refuse = [&]() {
            module.Send(Request(kSerial));
            // The level is counted after the refusal's line has appeared; counting earlier could
            // miss the Error and shift it to the next call.
            EXPECT_TRUE(AwaitBosyLines(refused, ++refusals, 10000));
            const size_t now = BosyLinesAtLevel('E');
            const bool error = now > errors;
            errors = now;
            return error;
        };
        EXPECT_TRUE(refuse());
        clock.Advance(900000);
        // Exactly 900000 ms after the Error is still a Notice; one more makes 900001 and an Error
        // again. The period thus runs from the last Error, not from the last refusal, which was
        // then just 1 ms old.
        EXPECT_FALSE(refuse());
        clock.Advance(1);
        EXPECT_TRUE(refuse());
        // A boot clears the time: the next refusal is an Error at once.
        probe.result = rozozi::kprSilent;
        module.Send(Request(kSerial));
        // Both copies are taken from the socket before the probe's result changes, so this request
        // has passed its probe by then. The clock stands still, so without the boot the next
        // refusal would be a Notice.
        EXPECT_EQ(module.Next().size(), 247u);
        EXPECT_EQ(module.Next().size(), 247u);
        probe.result = rozozi::kprAnswered;
        EXPECT_TRUE(refuse());
        // Up to here the test uses EXPECT and no ASSERT once the clock is installed: an early
        // return would leave a pointer to a dead object behind.
        rozozi::KClock::Install(nullptr);
        server.WaitTermination();
    });
}

TEST(KBOOTPServerTest, ReceiveThreadThatCannotBindEndsAndSaysSo) {
    const uint16_t rx = FreeUdpPort();
    // Occupies the port until the test ends, so the server's bind must fail.
    KUDPSock taken("", rx, true);
    KBOOTPServer server;
    KRecordingNotifier notifier;
    server.SetNotifier(&notifier);
    const std::string failed =
        "Error in server thread > Failed to bind socket to port " + std::to_string(rx) + ", ip ";
    const size_t before = BosyLinesWith(failed);
    // Start reports success because the bind happens later, on the receive thread. StartBootp
    // would not do here, since it waits for ports that never get bound.
    ASSERT_EQ(server.Start({{"127.0.0.1", "255.0.0.0", "127.255.255.255"}}, rx, FreeUdpPort()),
              KBOOTPServer::kStarted);
    ASSERT_TRUE(AwaitBosyLines(failed, before + 1, 5000));
    server.WaitTermination();
    // The failure belongs to no module, so the client's part is empty and phase 3 stands alone.
    EXPECT_EQ(notifier.Calls(), std::vector<std::string>{"/3"});
}

TEST(KBOOTPServerTest, ProbeThatCannotBeMadeHandsNothingOut) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootpRig rig(network, "Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.20}\n",
                      rozozi::kprFailed);
        ASSERT_EQ(rig.started, KBOOTPServer::kStarted);
        auto& [probe, server, module, started_] = rig;
        const size_t started = BosyLinesWith("Starting OBX serial 1234 with IP 10.9.0.20");
        const size_t warned = BosyLinesWith("Unable to send ping message");
        module.Send(Request(kSerial));
        ASSERT_TRUE(AwaitBosyLines("Unable to send ping message", warned + 1, 10000));
        EXPECT_EQ(BosyLinesWith("Starting OBX serial 1234 with IP 10.9.0.20"), started);
        // The same request now gets its address, which shows that a failed probe does not block
        // the module for later tries.
        probe.result = rozozi::kprSilent;
        module.Send(Request(kSerial));
        ASSERT_EQ(module.Next().size(), 247u);
        EXPECT_EQ(BosyLinesWith("Starting OBX serial 1234 with IP 10.9.0.20"), started + 1);
        server.WaitTermination();
    });
}

TEST(KBOOTPServerTest, EleventhDatagramWhileTenWorkersAreBusyIsDropped) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KBootpRig rig(network, "Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.20}\n",
                      rozozi::kprSilent);
        ASSERT_EQ(rig.started, KBOOTPServer::kStarted);
        auto& [probe, server, module, started_] = rig;
        const std::string dropped = "Could not process request, max thread count reached (10/10)";
        const size_t before = BosyLinesWith(dropped);
        probe.Hold();
        for (int i = 0; i < 10; ++i)
            module.Send(Request(kSerial));
        // All ten must be inside the probe before the next datagram goes out; otherwise a worker
        // might still be free to take it.
        ASSERT_TRUE(probe.AwaitWaiting(10));
        EXPECT_EQ(server.Workers(), 10u);
        module.Send(Request(kSerial));
        EXPECT_TRUE(AwaitBosyLines(dropped, before + 1, 10000));
        // Released before the wait for termination, or the held workers would stay until their 20
        // s run out.
        probe.Release();
        server.WaitTermination();
    });
}

TEST(KBOOTPServerTest, ReplacementFirmwareForeignRepliesAndDroppedDatagrams) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        // Longer than the 128-byte file field, so that the name has to be cut to 127 characters
        // and a closing zero.
        const std::string firmware(200, 'f');
        KBootpRig rig(network,
                      "Devices:\n"
                      "  - 5000: {Type: OBX, IP: 10.9.0.21, Replacer: 1234, SetNewFirmware: yes, "
                      "Firmware: " +
                          firmware +
                          "}\n"
                          "  - 77: {Type: OBX}\n",
                      rozozi::kprSilent);
        ASSERT_EQ(rig.started, KBOOTPServer::kStarted);
        auto& [probe, server, module, started_] = rig;
        const size_t started = BosyLinesWith("Starting OBX serial");
        const size_t shorts = BosyLinesWith("Datagram of 239 bytes dropped");
        const size_t oversized = BosyLinesWith("Datagram of more than 1536 bytes dropped");
        const size_t replacing = BosyLinesWith(
            "Device 1234 is replacing device 5000, be sure device 5000 is turned off");
        const size_t unsuitable =
            BosyLinesWith("Could not find a suitable interface to send address ");
        // Dropped: short, wrong htype, wrong hlen, wrong cookie, no module,
        // unknown module, a request on TxPort, an entry without address.
        module.Send(Request(kSerial, "", 239));
        module.Send(Request(kSerial, "", 1600));
        std::vector<unsigned char> wrong = Request(kSerial);
        wrong[1] = 6;
        module.Send(wrong);
        wrong = Request(kSerial);
        wrong[2] = 16;
        module.Send(wrong);
        wrong = Request(kSerial);
        wrong[239] = 0;
        module.Send(wrong);
        wrong = Request(kSerial);
        // Byte 30 is the third of the hardware address, which starts at 28.
        wrong[30] = 0x72;  // not 0A:5C:71
        module.Send(wrong);
        module.Send(Request(999));
        // Straight to the host, so that it does not come back to the module.
        module.Send(Request(kSerial), kTxPort, KTestNetwork::kHostAddress);
        module.Send(Request(77));
        // Only the last of these requests is waited for here. The short and oversized ones are
        // counted after termination, and the rest show by the single boot line and the absence of
        // further replies.
        ASSERT_TRUE(AwaitBosyLines("Could not find a suitable interface to send address ",
                                   unsuitable + 1, 10000));
        // A foreign server's replies, for a configured module and another.
        std::vector<unsigned char> foreign = Request(5000);
        foreign[0] = 2;
        const unsigned char other[4] = {10, 9, 0, 99};
        memcpy(&foreign[20], other, 4);
        module.Send(foreign);
        foreign = Request(888);
        foreign[0] = 2;
        memcpy(&foreign[20], other, 4);
        module.Send(foreign);
        ASSERT_TRUE(AwaitBosyLines(
            "BOOTP conflict, another server[10.9.0.99] sent a reply to board 5000!", 1, 10000));
        ASSERT_TRUE(AwaitBosyLines("BOOTP server[10.9.0.99] sent a reply to board 888", 1, 10000));

        // The replacing module takes entry 5000, with its firmware's name
        // cut to the file field.
        std::vector<unsigned char> request = Request(kSerial);
        // Fills sname (44 to 107) and file (108 to 235) with letters, so the checks below would
        // notice if the server echoed them: sname must come back zeroed and file must hold the
        // configured name.
        memset(&request[44], 's', 64);
        memset(&request[108], 'x', 128);
        module.Send(request);
        std::vector<unsigned char> reply = module.Next();
        ASSERT_EQ(reply.size(), 247u);
        EXPECT_EQ(Address(reply, 16), "10.9.0.21");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[108])), firmware.substr(0, 127));
        EXPECT_EQ(reply[108 + 127], 0);
        EXPECT_EQ(std::vector<unsigned char>(reply.begin() + 44, reply.begin() + 108),
                  std::vector<unsigned char>(64, 0));
        EXPECT_EQ(BosyLinesWith("Device 1234 is replacing device 5000, be sure device 5000 is "
                                "turned off"),
                  replacing + 1);
        ASSERT_EQ(module.Next().size(), 247u);
        server.WaitTermination();
        EXPECT_TRUE(module.Next(0).empty());
        EXPECT_EQ(BosyLinesWith("Datagram of 239 bytes dropped"), shorts + 1);
        EXPECT_EQ(BosyLinesWith("Datagram of more than 1536 bytes dropped"), oversized + 1);
        EXPECT_EQ(BosyLinesWith("Starting OBX serial"), started + 1);
    });
}

// A request built by a small program of its own from RFC 951's layout.
TEST(KBOOTPServerTest, RequestOfAnIndependentClientGetsTheConfiguredAddress) {
    if (!HasProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        WriteDevices("Devices:\n  - 1234: {Type: OBX, IP: 10.9.0.20}\n");
        KBOOTPServer server;
        ASSERT_EQ(StartBootp(server, HostInterfaces()), KBOOTPServer::kStarted);
        // The script repeats the ports, the serial (0x04d2) and the broadcast address as literals,
        // so they must change together with the constants above. Its packet is 236 bytes of
        // header, 5 of cookie and end tag and 59 of padding, 300 in all.
        const std::string client = R"(
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(('0.0.0.0', 14103))
s.settimeout(10)
# op htype hlen hops xid secs flags ciaddr yiaddr siaddr giaddr chaddr sname file
packet = struct.pack('!BBBBIHH4s4s4s4s16s64s128s', 1, 1, 6, 0, 0x1234abcd, 0, 0,
                     bytes(4), bytes(4), bytes(4), bytes(4),
                     bytes([0x0a, 0x5c, 0x71, 0x00, 0x04, 0xd2]) + bytes(10), bytes(64), bytes(128))
packet += bytes([99, 130, 83, 99, 255]) + bytes(59)
s.sendto(packet, ('10.9.0.255', 14102))
while True:
    reply, _ = s.recvfrom(2048)
    if reply[0] == 2 and struct.unpack('!I', reply[4:8])[0] == 0x1234abcd:
        break
print(socket.inet_ntoa(reply[16:20]), len(reply))
)";
        std::string output;
        // The quoted EOF keeps the shell from expanding anything in the script, which must not
        // contain a line EOF itself. If no reply comes within its 10 s the script ends with an
        // exception, and so with a status other than 0.
        EXPECT_EQ(network.Peer("python3 -c \"$(cat <<'EOF'\n" + client + "\nEOF\n)\"", &output), 0)
            << output;
        EXPECT_EQ(output, "10.9.0.20 247\n");
        server.WaitTermination();
    });
}

}  // namespace
