#pragma once
// The query server against a scripted API server: the fake answers the
// records, queries and commands of a table, the fixture points the Network
// section at it, runs the query server on a free port and asks it over TCP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/KConfig.h"
#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/InfoHub.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "client/KGlobalData.h"
#include "tests/support/KFakeApiServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"

namespace infohub::test {

using namespace std::chrono_literals;
using rozozi::test::KFakeDevice;
using rozozi::test::KTestEnvironment;

// An API server with records, queries and command results of its own; what
// the table does not hold, the plain fake answers (device count, type and
// configuration, readiness), and other objects are refused with 5.
class KHubApi : public rozozi::test::KFakeApiServer {
public:
    explicit KHubApi(std::vector<KFakeDevice> list, uint16_t port = 0)
        : KFakeApiServer(std::move(list), vx9comm::Hello(), port) {
        SetHandler([this](comm::KCommChannel& channel, comm::KEnvelope& request) {
            Serve(channel, request);
        });
    }

    template <typename Record>
    void Config(uint32_t device, uint32_t object, const Record& record, int result = 0) {
        Put(vx9comm::kacDeviceConfig, device, object, &record, sizeof record, result);
    }
    template <typename Record>
    void Status(uint32_t device, uint32_t object, const Record& record, int result = 0) {
        Put(vx9comm::kacDeviceStatus, device, object, &record, sizeof record, result);
    }
    void Refuse(uint16_t code, uint32_t device, uint32_t object, int result) {
        Put(code, device, object, nullptr, 0, result);
    }
    void Query(const std::string& text, const std::string& answer, int result = 0) {
        std::lock_guard<std::mutex> hold(tableMutex);
        queries[text] = {result, answer};
    }
    // The answer of every query the table does not hold; none: refused (5).
    void AnswerAnyQuery(const std::string& answer) {
        std::lock_guard<std::mutex> hold(tableMutex);
        anyQuery = answer;
        answerAny = true;
    }
    void CommandResult(int32_t code, int result) {
        std::lock_guard<std::mutex> hold(tableMutex);
        commandResults[uint16_t(code)] = result;
    }
    // Channel counters answer index * 10 + channel; a refused channel its code.
    void RefuseStats(uint32_t channel, int result) {
        std::lock_guard<std::mutex> hold(tableMutex);
        refusedStats[channel] = result;
    }

    struct Command {
        uint16_t code;
        uint32_t serial;
        uint32_t object;
        std::string text;
    };
    std::vector<Command> Commands() {
        std::vector<Command> found;
        for (auto& e : Received()) {
            if (e.module != vx9comm::kmApi || e.code > vx9comm::LastCommandCode)
                continue;
            vx9comm::KCommandParams params;
            e.GetPayload(params);
            found.push_back({e.code, e.group, e.id, params.Text()});
        }
        return found;
    }

private:
    using Key = std::tuple<uint16_t, uint32_t, uint32_t>;
    struct Entry {
        int result;
        std::string bytes;
    };

    // A device by its number or its serial, as the API takes both.
    uint32_t Serial(uint32_t device) const {
        const KFakeDevice* found = Find(device);
        return found ? uint32_t(found->serial) : device;
    }

    // The device records' objects carry the device too: by its serial.
    uint32_t Object(uint32_t object) const {
        if (object < kDeviceObject)
            return object;
        const uint32_t base = object / 100000000u * 100000000u;
        return base + Serial(object - base);
    }

    void Put(uint16_t code, uint32_t device, uint32_t object, const void* data, size_t size,
             int result) {
        std::lock_guard<std::mutex> hold(tableMutex);
        records[Key(code, Serial(device), Object(object))] =
            Entry{result, std::string(static_cast<const char*>(data), data ? size : 0)};
    }

    void Serve(comm::KCommChannel& channel, comm::KEnvelope& request) {
        if (!request.sync || request.module != vx9comm::kmApi)
            return;
        std::unique_lock<std::mutex> hold(tableMutex);
        rozozi::KEmptyData none;
        switch (request.code) {
            case vx9comm::kacDeviceConfig:
            case vx9comm::kacDeviceStatus: {
                auto found =
                    records.find(Key(request.code, Serial(request.group), Object(request.id)));
                if (found == records.end()) {
                    hold.unlock();
                    if (request.id >= kDeviceObject && request.id < kObxObject - 100000000u)
                        return Answer(channel, request);
                    rozozi::KBufferHolder empty;
                    channel.SyncResponse(request, ksInvalidParams, empty);
                    return;
                }
                rozozi::KBufferHolder block;
                block.Assign(found->second.bytes.data(), found->second.bytes.size());
                channel.SyncResponse(request, found->second.result, block);
                return;
            }
            case vx9comm::kacChannelStats: {
                rozozi::KPlainData<unsigned int> index;
                request.GetPayload(index);
                const auto refused = refusedStats.find(request.id);
                rozozi::KPlainData<unsigned int> value(index.value * 10 + request.id);
                channel.SyncResponse(request, refused == refusedStats.end() ? 0 : refused->second,
                                     value);
                return;
            }
            case vx9comm::kacQueryInformation: {
                vx9comm::KQuery query;
                request.GetPayload(query);
                const auto found = queries.find(query.query);
                const bool known = found != queries.end();
                rozozi::kstring answer(known ? found->second.second : answerAny ? anyQuery : "");
                channel.SyncResponse(request,
                                     known       ? found->second.first
                                     : answerAny ? 0
                                                 : 5,
                                     answer);
                return;
            }
            default:
                if (request.code <= vx9comm::LastCommandCode) {
                    const auto found = commandResults.find(request.code);
                    channel.SyncResponse(request, found == commandResults.end() ? 0 : found->second,
                                         none);
                    return;
                }
                hold.unlock();
                Answer(channel, request);
        }
    }

    std::mutex tableMutex;
    std::map<Key, Entry> records;
    std::map<std::string, std::pair<int, std::string>> queries;
    std::map<uint16_t, int> commandResults;
    std::map<uint32_t, int> refusedStats;
    bool answerAny = false;
    std::string anyQuery;
};

// The Network section: the API server's port and a free query port. The
// SNMP port is one that nothing listens on.
inline void ConfigureNetwork(uint16_t apiPort, unsigned int timeoutMs = 300,
                             const std::string& extra = "", uint16_t snmpPort = 0) {
    using rozozi::test::KLoopbackServer;
    KTestEnvironment::WriteFile(
        KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
        "---\nNetwork:\n  VX9ServerAddress: 127.0.0.1\n  VX9ServerPort: " +
            std::to_string(apiPort) + "\n  VX9QueryPort: " +
            std::to_string(KLoopbackServer::FreePort()) + "\n  VX9SnmpPort: " +
            std::to_string(snmpPort ? snmpPort : KLoopbackServer::FreePort()) +
            "\n  ConnectionTimeout: " + std::to_string(timeoutMs) + "\n" + extra +
            "---\nInternalConfigs: {}\n");
    config::KConfig<config::NetworkConfig>::instance(true);
    config::KConfig<config::InternalConfigs>::instance(true);
}

// One request over TCP: what the server answers until it closes.
inline std::string Ask(uint16_t port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        if (!request.empty())
            (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char piece[4096];
        ssize_t got;
        while ((got = recv(fd, piece, sizeof piece, 0)) > 0)
            answer.append(piece, size_t(got));
    } else {
        answer = "<no connection>";
    }
    close(fd);
    return answer;
}

template <typename Condition>
bool Await(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

inline std::string QueryLog() {
    return KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("queryserver"));
}

inline size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// The log from this point on.
class LogMark {
public:
    LogMark() : start(QueryLog().size()) {}
    std::string Since() const {
        const std::string all = QueryLog();
        return all.size() > start ? all.substr(start) : std::string();
    }
    bool AwaitLine(const std::string& piece) const {
        return Await([&] { return Since().find(piece) != std::string::npos; });
    }

private:
    size_t start;
};

// The query server connected to a fake API server of two devices.
class InfoHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm::KCommClientTimes times;
        times.retryStepMs = 20;
        times.syncWaitMs = 5000;
        vx9client::SetCommTimes(times);
        vx9client::ReportDeviceBySerialNumber = false;
    }
    void TearDown() override { Hub()->Stop(); }

    static InfoHub* Hub() { return InfoHub::Instance(); }

    // A UDP port of every address, held by a socket of the test's (the
    // caller closes `holder` to free it) as another program would hold it;
    // 0 when none could be bound.
    static uint16_t HoldUdpPort(int& holder) {
        holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t size = sizeof at;
        if (bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
            ADD_FAILURE() << "no UDP port to hold: " << std::strerror(errno);
            close(holder);
            holder = -1;
            return 0;
        }
        return ntohs(at.sin_port);
    }

    // extra: more keys of the Network section, each "  Key: value\n".
    void StartConnected(std::vector<KFakeDevice> devices, const std::string& extra = "") {
        api = std::make_unique<KHubApi>(std::move(devices));
        const uint16_t apiPort = api->Up();
        // The query port is found free and bound a moment later, while the
        // tests beside this one bind theirs: one taken in between is found
        // again.
        for (int attempt = 1;; ++attempt) {
            ConfigureNetwork(apiPort, 300, extra);
            try {
                RunUntilUp();
                return;
            } catch (const rozozi::KSocketException& e) {
                if (attempt == 5 || !std::strstr(e.what(), std::strerror(EADDRINUSE)))
                    throw;
            }
        }
    }
    // Runs the hub until it is up. It is connected a little before it has
    // read the API's devices into its cache, and its line comes after both.
    void RunUntilUp() {
        const LogMark mark;
        Hub()->Run();
        ASSERT_TRUE(Await([] { return Hub()->IsConnected(); })) << QueryLog();
        ASSERT_TRUE(mark.AwaitLine("QueryServer is up and running")) << mark.Since();
    }
    std::string Ask(const std::string& request) { return test::Ask(Hub()->GetPort(), request); }
    std::string Parse(const std::string& element) {
        rozozi::kstring answer;
        Hub()->TheParser(rozozi::kstring(element), TextQuery, answer);
        return answer;
    }

    std::unique_ptr<KHubApi> api;
};

}  // namespace infohub::test
