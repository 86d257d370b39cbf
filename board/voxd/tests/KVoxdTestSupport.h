#pragma once
// The audio daemon in process: the serial audio port and the packet engine
// as device nodes of the test (reads served from a script, and paced like
// the port's 4 ms blocks when the script is empty; writes, packets and
// requests recorded), MACs of the test's choice, the media-server stand-in
// and the daemon's log.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KLogManager.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/ModuleSystem/tests/KRecordingModuleSystem.h"
#include "board/voxd/KACtrl.h"
#include "board/voxd/KArpResolver.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace voxd::test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
constexpr auto kWait = 10s;

// One read of the port: a whole block, or a failure with its errno.
struct KRead {
    Bytes block;
    int error = 0;
};

class KFakeAudioNodes : public board::KDeviceNode {
public:
    static constexpr int Port = 41, Engine = 42;

    KFakeAudioNodes() { board::KDeviceNode::Install(this); }
    ~KFakeAudioNodes() override { board::KDeviceNode::Install(nullptr); }

    int Open(const std::string& path, int) override {
        std::lock_guard<std::mutex> hold(lock);
        if (path == "/dev/kmcasp1" && hasPort)
            return Port;
        if (path == "/dev/kpol" && hasEngine)
            return Engine;
        return -ENOENT;
    }
    int Close(int descriptor) override {
        std::lock_guard<std::mutex> hold(lock);
        closed.push_back(descriptor);
        return 0;
    }
    long Ioctl(int descriptor, unsigned long request, void* record) override {
        std::unique_lock<std::mutex> hold(lock);
        requests.push_back(request);
        if (descriptor == Port && request == KMCASP_CONFIG) {
            memcpy(&config, record, sizeof config);
            return configResult;
        }
        if (descriptor == Engine && request == KPOL_CONFIG) {
            memcpy(&pol, record, sizeof pol);
            return polResult;
        }
        if (descriptor == Engine && request == KPOL_SEND) {
            const auto* samples = static_cast<const uint8_t*>(record);
            if (sentPackets.size() < MaxKept)
                sentPackets.emplace_back(samples, samples + (pol.packetSize - pol.headerLength));
            changed.notify_all();
            return 0;
        }
        if (descriptor == Port && (request == KMCASP_PRU_START || request == KMCASP_PRU_PAUSE)) {
            memcpy(&offload, record, sizeof offload);
            return request == KMCASP_PRU_START ? pruStartResult : 0;
        }
        if (descriptor == Port && request == KMCASP_PRU_STATUS) {
            ++statusReads;
            changed.notify_all();
            if (statuses.empty())
                return -EIO;
            memcpy(record, &statuses.front(), sizeof(KmcaspPruStatus));
            if (statuses.size() > 1)
                statuses.pop_front();
            return 0;
        }
        ADD_FAILURE() << "unexpected request " << std::hex << request << " on " << descriptor;
        return -ENOTTY;
    }
    long Read(int descriptor, void* buffer, size_t size) override {
        std::unique_lock<std::mutex> hold(lock);
        if (descriptor != Port)
            return -EBADF;
        ++reads;
        // The port delivers a block every 4 ms; an empty script plays the
        // filler then.
        changed.wait_for(hold, 4ms, [&] { return !script.empty(); });
        changed.notify_all();
        if (script.empty()) {
            memset(buffer, filler, size);
            return long(size);
        }
        const KRead next = script.front();
        script.pop_front();
        if (next.error)
            return -next.error;
        memcpy(buffer, next.block.data(), std::min(size, next.block.size()));
        return long(next.block.size());
    }
    long Write(int descriptor, const void* buffer, size_t size) override {
        std::lock_guard<std::mutex> hold(lock);
        if (descriptor != Port)
            return -EBADF;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        if (written.size() < MaxKept)
            written.emplace_back(bytes, bytes + size);
        changed.notify_all();
        return writeResult ? writeResult : long(size);
    }

    void Push(KRead read) {
        std::lock_guard<std::mutex> hold(lock);
        script.push_back(std::move(read));
        changed.notify_all();
    }
    // Waits until the condition holds (under the nodes' lock).
    bool Await(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kWait, condition);
    }

    static constexpr size_t MaxKept = 4000;
    std::mutex lock;
    std::condition_variable changed;
    bool hasPort = true;
    bool hasEngine = false;
    long configResult = 0;
    long polResult = 0;
    long pruStartResult = 0;
    long writeResult = 0;
    uint8_t filler = 0x11;
    std::deque<KRead> script;
    std::deque<KmcaspPruStatus> statuses;
    std::vector<unsigned long> requests;
    std::vector<int> closed;
    std::vector<Bytes> written;
    std::vector<Bytes> sentPackets;
    KmcaspConfig config{};
    KPolConfig pol{};
    KmcaspPruConfig offload{};
    int reads = 0;
    int statusReads = 0;
};

// MACs of the test's choice, or none (GetMAC's 0).
class KFixedResolver : public KArpResolver {
public:
    KFixedResolver() { KArpResolver::Install(this); }
    ~KFixedResolver() override { KArpResolver::Install(nullptr); }
    int GetMAC(uint8_t* local, uint8_t* server, uint32_t localIp, uint32_t serverIp,
               const char* name, KLogger&, int) override {
        std::lock_guard<std::mutex> hold(lock);
        asked.push_back(std::string(name) + " " + std::to_string(localIp) + " " +
                        std::to_string(serverIp));
        if (!resolves)
            return 0;
        memcpy(local, localMac, 6);
        memcpy(server, serverMac, 6);
        return 1;
    }
    std::mutex lock;
    bool resolves = true;
    uint8_t localMac[6] = {0x0A, 0x5C, 0x71, 0x00, 0x04, 0xD2};
    uint8_t serverMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::vector<std::string> asked;
};

// The module's serial number: it names the session's shared-memory
// segments, so each test process takes its own.
inline uint32_t Serial() {
    static const uint32_t serial = 1000 + uint32_t(getpid()) % 60000;
    return serial;
}
// The device prefix of the controller's log lines.
inline std::string Device() {
    return "|D" + std::to_string(Serial()) + "| ";
}

inline const rozozi::test::KTestEnvironment& Environment() {
    return rozozi::test::KTestEnvironment::Get();
}

// The daemon's log since the fixture began.
class KVoxdLog {
public:
    KVoxdLog() { start = Text().size(); }
    static std::string Text() {
        if (KLogManager* manager = KLogManager::Instance())
            manager->FlushWriters();
        return rozozi::test::KTestEnvironment::ReadFile(Environment().LogDir() + "/fw_voxd.log");
    }
    std::string New() const {
        const std::string text = Text();
        return text.size() > start ? text.substr(start) : "";
    }
    bool Has(const std::string& line) const { return New().find(line) != std::string::npos; }
    // The log writer writes behind the caller: a line of another thread is
    // waited for, with a bound.
    bool Await(const std::string& line) const {
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (!Has(line)) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    size_t Count(const std::string& line) const {
        const std::string text = New();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

private:
    size_t start = 0;
};

// The Network section the controller reads: the media server on loopback
// at the given port.
inline void WriteNetwork(uint16_t mediaServerPort, const std::string& server = "127.0.0.1",
                         uint16_t localAudioPort = 14200) {
    rozozi::test::KTestEnvironment::WriteFile(
        Environment().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  MediaServerAddress: \"" + server +
            "\"\n  MediaServerPort: " + std::to_string(mediaServerPort) +
            "\n  LocalAudioPort: " + std::to_string(localAudioPort) + "\n");
    config::KConfig<config::NetworkConfig>::instance(true);
}

// The module's kernel command line.
inline void WriteCommandLine(const std::string& line) {
    rozozi::test::KTestEnvironment::WriteFile(Environment().ModuleRoot() + "/proc/cmdline",
                                              line + "\n");
}

// Runs a shell command line: its exit status (-1 when it did not start)
// and its standard output.
inline int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* run = popen(command.c_str(), "r");
    if (!run)
        return -1;
    char chunk[256];
    while (fgets(chunk, sizeof chunk, run))
        output += chunk;
    const int status = pclose(run);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A block whose every channel byte tells the channel and the frame.
inline Bytes PatternBlock(int channels, uint8_t seed) {
    Bytes block(size_t(channels) * 32);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(seed + i);
    return block;
}

inline riviz::KClientTdmBuffer Packet(uint16_t channels, uint16_t ms, uint8_t value,
                                      uint32_t size = 0) {
    riviz::KClientTdmBuffer packet(channels, ms);
    if (size)
        packet.samples.Allocate(size);
    memset(packet.samples.GetData(), value, packet.samples.GetSize());
    return packet;
}

// A controller on the fake nodes with the media-server stand-in serving its
// session.
class KControllerTest : public ::testing::Test {
protected:
    KControllerTest() : system(Environment().ModuleRoot()) {
        server.ServeTdmSessions();
        server.Up();
        WriteNetwork(server.Port());
        WriteCommandLine("console=ttyS0 ip=10.0.0.7:10.0.0.1:10.0.0.254:255.255.255.0:obx");
    }
    ~KControllerTest() override {
        if (controller)
            controller->Stop();
        KACtrl::_Instance = nullptr;
        controller.reset();
    }
    KACtrl& Make(int channels, bool big = false) {
        controller = std::make_unique<KACtrl>(Serial(), channels, big);
        KACtrl::_Instance = controller.get();
        return *controller;
    }
    // The media server's end of the controller's session.
    rozozi::KIpcChannel& ServerEnd() {
        rozozi::KIpcChannel* end = server.WaitForTdmSession(sessionIndex, kWait);
        if (!end)
            throw std::runtime_error("no TDM session came");
        end->SetAsync();
        return *end;
    }
    // The next packet the media server receives (async channel: polled
    // with a bound).
    bool ReceiveAtServer(riviz::KClientTdmBuffer& packet) {
        rozozi::KIpcChannel& end = ServerEnd();
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            if (end.Receive(packet))
                return true;
            std::unique_lock<std::mutex> hold(nodes.lock);
            nodes.changed.wait_for(hold, 2ms);
        }
        return false;
    }

    board::test::KRecordingModuleSystem system;
    KFakeAudioNodes nodes;
    KFixedResolver resolver;
    mediaserver::KMediaServerStandIn server;
    KVoxdLog log;
    std::unique_ptr<KACtrl> controller;
    // The session of the controller under test (one per controller).
    size_t sessionIndex = 0;
};

}  // namespace voxd::test
