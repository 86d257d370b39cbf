#pragma once
// A scripted API server answering as vx9server would for a few devices, and
// a fixture that points the client's Network section at it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/vx9api.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "client/KDataMirror.h"
#include "client/KGlobalData.h"
#include "tests/support/KFakeApiServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"
#include "vx9comm/Ss7ReceivedMessage.h"

namespace vx9client::test {

using namespace std::chrono_literals;
using rozozi::test::KFakeApiServer;
using rozozi::test::KFakeDevice;
using rozozi::test::KTestEnvironment;

// Events as the application's handler saw them.
struct KSeenEvents {
    struct KSeen {
        int object;
        VX9_EVENT event;
        std::string params;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<KSeen> events;

    void Add(int object, const VX9_EVENT* e) {
        std::lock_guard<std::mutex> hold(mutex);
        KSeen seen{object, *e, {}};
        if (e->Params)
            seen.params.assign(static_cast<const char*>(e->Params), size_t(e->ParamSize));
        events.push_back(seen);
        changed.notify_all();
    }
    bool WaitFor(int code, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] {
            for (auto& s : events)
                if (s.event.Code == code)
                    return true;
            return false;
        });
    }
    std::vector<KSeen> All() {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
};

inline KSeenEvents& Seen() {
    static KSeenEvents seen;
    return seen;
}

inline int32_t RecordingHandler(int32_t object, VX9_EVENT* event) {
    Seen().Add(object, event);
    return 0;
}

class KClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm::KCommClientTimes times;
        times.retryStepMs = 20;
        times.syncWaitMs = 5000;
        SetCommTimes(times);
        ReportDeviceBySerialNumber = false;
        {
            std::lock_guard<std::mutex> hold(Seen().mutex);
            Seen().events.clear();
        }
    }
    void TearDown() override { vx9Stop(); }

    // The Network section naming the server's port and a short connection
    // time limit.
    static void Configure(uint16_t port, unsigned int timeoutMs = 300) {
        KTestEnvironment::WriteFile(
            KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "---\nNetwork:\n  LocalAudioInterface:\n  LocalAudioPort: 14200\n"
            "  MediaServerAddress:\n  MediaServerPort: 14102\n  VX9ServerAddress:\n"
            "  VX9ServerPort: " + std::to_string(port) + "\n  VX9QueryPort: 14130\n"
            "  VX9SnmpPort: 14161\n  ConnectionTimeout: " + std::to_string(timeoutMs) +
            "\n---\nInternalConfigs: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
    }

    // Starts the client against the server.
    void StartWith(KFakeApiServer& server) {
        Configure(server.Port() ? server.Port() : server.Up());
        const char* failure = vx9Start(3, 4, 5);
        ASSERT_EQ(failure, nullptr) << failure;
    }
};

}  // namespace vx9client::test
