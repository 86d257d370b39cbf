// The SIM bridge against a local SIM server, a client program that echoes
// its input (so that a server line comes back to the server only when it
// reached the client with the client prefix) and the pseudo-terminal the
// client would open, over a recorded FPGA SIM interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "board/Core/SimBridge/SimManager.h"

namespace {

constexpr int WaitMs = 10000;

class KRecordingSim : public SimInterface {
public:
    void PowerOn(uint32_t) override {}
    void PowerOff(uint32_t) override {}
    void Select(uint32_t, int) override {}
    void Configure(uint32_t, int value) override {
        std::lock_guard<std::mutex> hold(mutex);
        configured.push_back(value);
    }
    void Reset(uint32_t) override {}
    int ReadFlag27(uint32_t) override { return flag27; }
    int ReadFlag28(uint32_t) override { return flag28; }
    uint8_t ReadCounters(uint32_t, int& flags) override {
        std::lock_guard<std::mutex> hold(mutex);
        flags = 0;
        return uint8_t(received.size());
    }
    void ReadStatus(uint32_t, int& flags) override { flags = 0; }
    void Read(uint32_t, uint32_t length, uint8_t* buffer) override {
        std::lock_guard<std::mutex> hold(mutex);
        std::copy(received.begin(), received.begin() + length, buffer);
        received.erase(received.begin(), received.begin() + length);
    }
    // Bytes the card side of the interface holds for the bridge.
    void Receive(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> hold(mutex);
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    void Write(uint32_t, uint32_t length, const uint8_t* data) override {
        std::lock_guard<std::mutex> hold(mutex);
        written.emplace_back(data, data + length);
    }

    std::vector<std::vector<uint8_t>> Written() {
        std::lock_guard<std::mutex> hold(mutex);
        return written;
    }
    std::vector<int> Configured() {
        std::lock_guard<std::mutex> hold(mutex);
        return configured;
    }

    std::atomic<int> flag27{0};
    std::atomic<int> flag28{0};

private:
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> written;
    std::vector<int> configured;
    std::vector<uint8_t> received;
};

// Reads from the descriptor until the text has arrived (or the time is up).
std::string ReadUntil(int fd, size_t size) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    while (text.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, size - text.size()));
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return text;
}

class SimManagerTest : public ::testing::Test {
protected:
    SimManagerTest() {
        char pattern[] = "/tmp/simbridgeXXXXXX";
        dir = mkdtemp(pattern);
        places.clientProgram = dir + "/client";
        places.devicePrefix = dir + "/simcard";
        {
            std::ofstream script(places.clientProgram);
            // Echoes its input; a server line "cmd:..." comes out as the
            // client's own line "...".
            script << "#!/bin/sh\nexec sed -u 's/^simcp:cmd://'\n";
        }
        chmod(places.clientProgram.c_str(), 0755);

        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);

        watch = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(watch, dir.c_str(), IN_CREATE);
    }
    ~SimManagerTest() override {
        bridge.reset();
        for (int fd : {terminal, server, listener, watch})
            if (fd >= 0)
                close(fd);
        std::system(("rm -rf " + dir).c_str());
    }

    // Starts the bridge, takes its connection, sends the first data (which
    // the bridge drops) and opens the device link once the client runs.
    void Start() {
        bridge = std::make_unique<SimManager>(0, "127.0.0.1", port, places, sim);
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, WaitMs), 1);
        server = accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0);
        ASSERT_EQ(send(server, "greeting\n", 9, 0), 9);

        OpenDevice(1);
        // Two round trips: the pass that answers the second began after the
        // first answer, so the greeting has been read by then.
        ASSERT_EQ(Ask("v", 5), "v0201");
        ASSERT_EQ(Ask(".", 1), ".");
    }

    // Opens the client's side of the terminal once the bridge has made its
    // link the given number of times (each client start makes it anew).
    void OpenDevice(int creations) {
        const std::string device = bridge->DevicePath();
        const std::string name = device.substr(dir.size() + 1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
        while (links < creations) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            ASSERT_GT(left.count(), 0) << "no device link " << device;
            pollfd w{watch, POLLIN, 0};
            if (poll(&w, 1, int(left.count())) <= 0)
                continue;
            alignas(inotify_event) char events[4096];
            const ssize_t got = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len && name == event->name)
                    ++links;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        terminal = open(device.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0) << device;
        termios raw{};
        tcgetattr(terminal, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
    }

    std::string Ask(const std::string& text, size_t replySize) {
        if (write(terminal, text.data(), text.size()) != ssize_t(text.size()))
            return "write failed";
        return ReadUntil(terminal, replySize);
    }

    std::string dir;
    SimManager::Places places;
    KRecordingSim sim;
    int listener = -1;
    int server = -1;
    int terminal = -1;
    int watch = -1;
    int links = 0;
    uint16_t port = 0;
    std::unique_ptr<SimManager> bridge;
};

TEST_F(SimManagerTest, DeviceProtocolCommandsAreAnswered) {
    Start();
    struct Case {
        const char* input;
        const char* reply;
    };
    for (const Case& c : {Case{"Q", "?51"}, Case{"+", "$"}, Case{"i0000", "u"},
                          // A high nibble of 0 would divide by zero.
                          Case{"b05", "?"}, Case{"b37", "$"},
                          // A lower-case digit ends a data byte with "u".
                          Case{"1g", "u"}, Case{"v", "v0201"}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Ask(c.input, std::string(c.reply).size()), c.reply);
    }
    // 7 x 4096 / 3, low byte.
    EXPECT_EQ(sim.Configured(), (std::vector<int>{0x55}));
}

TEST_F(SimManagerTest, DataBytesAndRunsGoToTheSimInterface) {
    Start();
    ASSERT_EQ(Ask("A5*0307", 0), "");
    // The block goes out at the end of the pass that parsed it, after its
    // replies: the second round trip's answer comes from a later pass.
    ASSERT_EQ(Ask(".", 1), ".");
    ASSERT_EQ(Ask(".", 1), ".");
    const std::vector<std::vector<uint8_t>> written = sim.Written();
    ASSERT_FALSE(written.empty());
    std::vector<uint8_t> all;
    for (const auto& block : written)
        all.insert(all.end(), block.begin(), block.end());
    EXPECT_EQ(all, (std::vector<uint8_t>{0xA5, 0x07, 0x07, 0x07}));
}

TEST_F(SimManagerTest, StoredAtrGoesToTheFpgaAtTheNextResetOn) {
    Start();
    ASSERT_EQ(Ask("x033B1234", 1), "$");
    // The modem's reset tracking: on after the power-on command.
    ASSERT_EQ(Ask("-", 1), "$");
    sim.flag28 = 1;
    ASSERT_EQ(ReadUntil(terminal, 1), "-");
    EXPECT_TRUE(sim.Written().empty());
    sim.flag28 = 0;
    sim.flag27 = 1;
    ASSERT_EQ(ReadUntil(terminal, 1), "+");
    EXPECT_EQ(sim.Written(), (std::vector<std::vector<uint8_t>>{{0x12, 0x34}}));
}

TEST_F(SimManagerTest, ServerLinesReachTheClientWithItsPrefix) {
    Start();
    ASSERT_EQ(send(server, "\nABC\nDEF\n", 9, 0), 9);
    // The echoing client answers each "simcp:" line; the bridge passes the
    // rest of it back to the server, and drops the prefix alone (the empty
    // line's echo). The greeting never comes back.
    EXPECT_EQ(ReadUntil(server, 8), "ABC\nDEF\n");
}

TEST_F(SimManagerTest, LostServerIsReconnectedAndItsFirstDataDroppedAgain) {
    Start();
    close(server);
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, WaitMs), 1);
    server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    ASSERT_EQ(send(server, "again\n", 6, 0), 6);
    // The client kept running on the same terminal.
    ASSERT_EQ(Ask(".", 1), ".");
    ASSERT_EQ(Ask(".", 1), ".");
    EXPECT_TRUE(bridge->IsClientRunning());
    ASSERT_EQ(send(server, "XYZ\n", 4, 0), 4);
    EXPECT_EQ(ReadUntil(server, 4), "XYZ\n");
}

TEST_F(SimManagerTest, ClientEndingOnAControlCodeIsStartedAgain) {
    Start();
    ASSERT_EQ(send(server, "cmd:control:303\n", 16, 0), 16);
    // The old terminal goes away with the client, and a new one comes.
    pollfd p{terminal, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, WaitMs), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    close(terminal);
    terminal = -1;
    OpenDevice(2);
    EXPECT_EQ(Ask("v", 5), "v0201");
    EXPECT_TRUE(bridge->IsClientRunning());
}

TEST_F(SimManagerTest, ClientAnnouncingTheSimStartsTheCardTraffic) {
    Start();
    EXPECT_FALSE(bridge->IsSimReady());
    // Control code 1: the reset tracking runs with a forced check, which
    // answers "+" while flag 28 is low.
    ASSERT_EQ(send(server, "cmd:control:001\n", 16, 0), 16);
    ASSERT_EQ(ReadUntil(terminal, 1), "+");
    EXPECT_TRUE(bridge->IsSimReady());
    EXPECT_TRUE(bridge->IsConnected());
    EXPECT_TRUE(bridge->IsClientRunning());

    // What the card side holds reaches the terminal in hexadecimal.
    sim.Receive({0x9F, 0x0A});
    EXPECT_EQ(ReadUntil(terminal, 4), "9F0A");

    // With "@" set and nothing waiting, the null procedure byte goes out.
    ASSERT_EQ(Ask("@.", 1), ".");
    ASSERT_EQ(Ask(".", 1), ".");
    bool nullProcedure = false;
    for (const std::vector<uint8_t>& block : sim.Written())
        nullProcedure = nullProcedure || block == std::vector<uint8_t>{0x60};
    EXPECT_TRUE(nullProcedure);
}

}  // namespace
