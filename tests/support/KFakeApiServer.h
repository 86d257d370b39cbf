#pragma once
// A scripted API server that answers the client-server protocol of the VX9
// API as vx9server would, from a list of devices: count, type,
// configuration and status records, queries, and commands (answered with
// their code, or 0 and handed to a script that pushes the events of a call).

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "VX9/vx9api.h"
#include "tests/support/KScriptedCommServer.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"

namespace rozozi::test {

struct KFakeDevice {
    int type;
    int serial;
    int channels;
    int links = 0;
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
    // The sessions end before this server's members go: a session thread
    // still answering would reach a half-destroyed server.
    ~KFakeApiServer() override { Down(); }

    std::string queryAnswer = "answer";
    // Results that requests of these codes get in place of their code; set
    // before a client connects.
    std::map<uint16_t, int> answers;
    // When set, commands are answered 0 and then handed to the script,
    // which pushes the events the boards would report.
    std::function<void(KFakeApiServer&, const comm::KEnvelope&)> commandScript;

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

protected:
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
        if (const auto fixed = answers.find(request.code); fixed != answers.end()) {
            channel.SyncResponse(request, fixed->second, none);
            return;
        }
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
                    channel.SyncResponse(request, 5, block);
                    return;
                }
                VX9_DEVICE_CONFIG record{};
                record.DeviceModel = device->type;
                record.SerialNumber = device->serial;
                record.ChannelCount = device->channels;
                record.LinkCount = device->links;
                block.Assign(&record, sizeof(record));
                channel.SyncResponse(request, 0, block);
                return;
            }
            case vx9comm::kacDeviceStatus: {
                rozozi::KBufferHolder block;
                if (request.id >= 1000000000u) {
                    const int32_t ready = 1;  // the device's readiness
                    block.Assign(&ready, sizeof(ready));
                } else if (request.id < 10000) {
                    VX9_LINK_STATUS link{};
                    memset(link.Channels, '-', sizeof link.Channels);
                    block.Assign(&link, sizeof(link));
                } else {
                    VX9_CHANNEL_STATUS status{1, 2, 3, 4};
                    block.Assign(&status, sizeof(status));
                }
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
                if (commandScript && request.code <= vx9comm::LastCommandCode) {
                    channel.SyncResponse(request, 0, none);
                    commandScript(*this, request);
                    return;
                }
                // Commands and the rest: the code as the result, so that a
                // test sees the server's result come back.
                channel.SyncResponse(request, request.code, none);
        }
    }

private:
    std::vector<KFakeDevice> devices;
};

}  // namespace rozozi::test
