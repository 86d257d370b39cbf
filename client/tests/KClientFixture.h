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
#include "VX9/Config/InternalConfigs.h"
#include "VX9/Config/NetworkConfig.h"
#include "VX9/vx9api.h"
#include "client/KDataMirror.h"
#include "client/KGlobalData.h"
#include "tests/support/KScriptedCommServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"
#include "vx9comm/Ss7ReceivedMessage.h"

namespace vx9client::test {

using namespace std::chrono_literals;
using rozozi::test::KScriptedCommServer;
using rozozi::test::KTestEnvironment;

struct KFakeDevice {
    int type;
    int serial;
    int channels;
};

// Answers the API requests from its device list.
class KFakeApiServer : public KScriptedCommServer {
public:
    explicit KFakeApiServer(std::vector<KFakeDevice> list,
                            comm::KHelloMsg hello = vx9comm::Hello(), uint16_t port = 0)
        : KScriptedCommServer(hello, port), devices(std::move(list)) {
        SetHandler([this](comm::KCommChannel& channel, comm::KEnvelope& request) {
            Answer(channel, request);
        });
    }

    std::string queryAnswer = "answer";

    // The API requests of a code that arrived so far.
    size_t Count(uint16_t code) {
        size_t n = 0;
        for (auto& e : Received())
            if (e.module == vx9comm::kmApi && e.code == code)
                ++n;
        return n;
    }
    std::vector<comm::KEnvelope> Requests(uint16_t code) {
        std::vector<comm::KEnvelope> found;
        for (auto& e : Received())
            if (e.module == vx9comm::kmApi && e.code == code)
                found.push_back(e);
        return found;
    }

    // An event of module 8 to every session.
    void PushEvent(uint16_t code, uint32_t device, uint32_t object, const void* params = nullptr,
                   int32_t objectType = VX9_OBJ_CHANNEL) {
        vx9comm::KEvent event;
        event.objectType = objectType;
        event.addInfo = 7;
        event.objectInfo = 9;
        event.params.Build(code, params, 0);
        Push(comm::KEnvelope(vx9comm::kmEvents, code, device, object, event));
    }

private:
    const KFakeDevice* Find(uint32_t number) const {
        if (number < devices.size())
            return &devices[number];
        for (auto& d : devices)
            if (uint32_t(d.serial) == number)
                return &d;
        return nullptr;
    }

    void Answer(comm::KCommChannel& channel, comm::KEnvelope& request) {
        if (!request.sync || request.module != vx9comm::kmApi)
            return;
        rozozi::KEmptyData none;
        const KFakeDevice* device = Find(request.group);
        switch (request.code) {
            case vx9comm::kacDeviceCount: {
                rozozi::KPlainData<unsigned int> count(unsigned(devices.size()));
                channel.SyncResponse(request, devices.empty() ? 1 : 0, count);
                return;
            }
            case vx9comm::kacDeviceType: {
                rozozi::KPlainData<int> type(device ? device->type : -1);
                channel.SyncResponse(request, 0, type);
                return;
            }
            case vx9comm::kacDeviceConfig: {
                rozozi::KBufferHolder block;
                if (!device) {
                    channel.SyncResponse(request, ksInvalidParams, block);
                    return;
                }
                VX9_DEVICE_CONFIG record{};
                record.DeviceModel = device->type;
                record.SerialNumber = device->serial;
                record.ChannelCount = device->channels;
                block.Assign(&record, sizeof(record));
                channel.SyncResponse(request, 0, block);
                return;
            }
            case vx9comm::kacDeviceStatus: {
                rozozi::KBufferHolder block;
                VX9_CHANNEL_STATUS status{1, 2, 3, 4};
                block.Assign(&status, sizeof(status));
                channel.SyncResponse(request, 0, block);
                return;
            }
            case vx9comm::kacChannelStats: {
                rozozi::KPlainData<unsigned int> value(31);
                channel.SyncResponse(request, request.code, value);
                return;
            }
            case vx9comm::kacQueryInformation: {
                rozozi::kstring answer(queryAnswer);
                channel.SyncResponse(request, 0, answer);
                return;
            }
            default:
                // Commands and the rest: the code as the result, so that a
                // test sees the server's result come back.
                channel.SyncResponse(request, request.code, none);
        }
    }

    std::vector<KFakeDevice> devices;
};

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
