// vx9call: a short application of the VX9 API. It lists the devices, their
// links and channels, places a call from the first channel of link 0 to link
// 1 (the two links are cabled to each other), answers it on the channel where
// it arrives, clears it, and prints every event it receives on the way.
// It links the client library, so the boards are driven by the API server
// that VX9ServerAddress and VX9ServerPort name.
// Exit status 0 when the call went through, 1 when it did not, 2 when the
// library could not start.
//   vx9call [<called number> [hold]]   (default 4321)
// With "hold" the connected call is cleared once a line arrives on standard
// input (or it closes, or 120 s pass), so that another program can use it.

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "vx9api.h"
#include "vx9codes.h"

namespace {

// How long one step of the call may take: register signalling on a busy
// host can take seconds per digit.
constexpr auto StepLimit = std::chrono::seconds(30);
constexpr auto ReadyLimit = std::chrono::seconds(20);

struct KSeenEvent {
    int device;
    int object;
    int32_t code;
};

// Events are printed in the library's thread and kept for the main thread.
std::mutex seenMutex;
std::condition_variable seenChanged;
std::deque<KSeenEvent> seen;
// The devices' serial numbers by index: an event's DeviceId is the serial
// with libvx9, the index with libvx9client.
std::vector<int> serials;

// The index of the device an event's DeviceId names (under seenMutex).
int DeviceOf(int deviceId) {
    for (size_t device = 0; device < serials.size(); ++device)
        if (serials[device] == deviceId)
            return int(device);
    return deviceId;
}

const char* EventName(int device, int32_t code) {
    const VX9_CMD_DEF* row = vx9GetEvtDescr(vx9GetDeviceType(device), code);
    return row && row->Name[0] ? row->Name : "?";
}

int32_t OnEvent(int32_t object, VX9_EVENT* event) {
    std::lock_guard<std::mutex> hold(seenMutex);
    const int device = DeviceOf(event->DeviceId);
    std::string params;
    if (event->Params && event->ParamSize > 0)
        params.assign(static_cast<const char*>(event->Params),
                      strnlen(static_cast<const char*>(event->Params), event->ParamSize));
    std::printf("event: device %d object %d %s (%d) addinfo %d%s%s\n", event->DeviceId, object,
                EventName(device, event->Code), event->Code, event->AddInfo,
                params.empty() ? "" : " ", params.c_str());
    std::fflush(stdout);
    seen.push_back({event->DeviceId, object, event->Code});
    seenChanged.notify_all();
    return 0;
}

// Waits for an event of one of two codes on a channel (any channel at or
// above `from` when `channel` is -1); returns its object or -1.
int WaitFor(int device, int channel, int from, int32_t code, int32_t failure) {
    std::unique_lock<std::mutex> hold(seenMutex);
    int found = -1;
    const bool ok = seenChanged.wait_for(hold, StepLimit, [&] {
        for (auto it = seen.begin(); it != seen.end(); ++it) {
            const bool mine = DeviceOf(it->device) == device &&
                              (channel >= 0 ? it->object == channel : it->object >= from);
            if (mine && (it->code == code || it->code == failure)) {
                found = it->code == code ? it->object : -2;
                seen.erase(it);
                return true;
            }
        }
        return false;
    });
    return ok ? found : -1;
}

// Drops the events seen so far, so that a wait after the next command
// finds only what that command brought (a channel's first EV_CHANNEL_FREE
// must not pass for the end of its call).
void Forget() {
    std::lock_guard<std::mutex> hold(seenMutex);
    seen.clear();
}

int Send(int device, int object, int32_t code, const char* params) {
    VX9_COMMAND command{object, code, const_cast<char*>(params)};
    const int result = vx9SendCommand(device, &command);
    std::printf("command: device %d object %d code %d %s -> %d\n", device, object, code,
                params ? params : "", result);
    std::fflush(stdout);
    return result;
}

void ListDevice(int device, VX9_DEVICE_CONFIG& config) {
    std::printf("device %d: type %d model %d serial %d, %d links, %d channels\n", device,
                vx9GetDeviceType(device), config.DeviceModel, config.SerialNumber,
                config.LinkCount, config.ChannelCount);
    for (int link = 0; link < config.LinkCount; ++link) {
        VX9_LINK_STATUS status{};
        if (vx9GetDeviceStatus(device, VX9_OBJ_ID_LINK_BASE + link, &status, sizeof status) !=
            ksSuccess) {
            std::printf("  link %d: no status\n", link);
            continue;
        }
        // One line-state character per channel; anything unprintable as '.'.
        char lines[sizeof status.Channels + 1] = {};
        for (size_t c = 0; c < sizeof status.Channels; ++c)
            lines[c] = std::isprint(static_cast<unsigned char>(status.Channels[c]))
                           ? status.Channels[c]
                           : '.';
        std::printf("  link %d: E1 status 0x%04X, lines [%s]\n", link, status.E1, lines);
    }
    // Channels in runs of the same state.
    int first = 0;
    VX9_CHANNEL_STATUS run{};
    bool haveRun = false;
    auto flush = [&](int last) {
        if (haveRun)
            std::printf("  channels %d-%d: call status %u, add info 0x%X\n", first, last,
                        run.CallStatus, run.AddInfo);
    };
    for (int channel = 0; channel < config.ChannelCount; ++channel) {
        VX9_CHANNEL_STATUS status{};
        if (vx9GetDeviceStatus(device, VX9_OBJ_ID_CHANNEL_BASE + channel, &status, sizeof status) !=
            ksSuccess)
            status.CallStatus = 0xFFFFFFFF;
        if (!haveRun || status.CallStatus != run.CallStatus || status.AddInfo != run.AddInfo) {
            flush(channel - 1);
            first = channel;
            run = status;
            haveRun = true;
        }
    }
    flush(config.ChannelCount - 1);
    std::fflush(stdout);
}

// A module's device is listed from the start; it is ready once the module
// has connected and taken its configuration. Each link then says for itself
// when it carries calls: its line reports no alarm and its channels have
// left the failed state (an ISDN link's once its D channel is up). Waits
// for all of it, within a bound.
// The call status of a channel that cannot carry a call (VX9_CHANNEL_STATUS).
constexpr uint32_t ChannelFailed = 4;

bool WaitUntilUp(int device, int links, int channels) {
    const auto deadline = std::chrono::steady_clock::now() + ReadyLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int32_t ready = 0;
        bool up =
            vx9GetDeviceStatus(device, VX9_OBJ_ID_DEVICE, &ready, sizeof ready) == ksSuccess &&
            ready == 1;
        for (int link = 0; up && link < links; ++link) {
            VX9_LINK_STATUS status{};
            up = vx9GetDeviceStatus(device, VX9_OBJ_ID_LINK_BASE + link, &status, sizeof status) ==
                     ksSuccess &&
                 status.E1 == 0;
        }
        for (int channel = 0; up && channel < channels; ++channel) {
            VX9_CHANNEL_STATUS status{};
            up = vx9GetDeviceStatus(device, VX9_OBJ_ID_CHANNEL_BASE + channel, &status,
                                    sizeof status) == ksSuccess &&
                 status.CallStatus != ChannelFailed;
        }
        if (up)
            return true;
        std::unique_lock<std::mutex> hold(seenMutex);
        seenChanged.wait_for(hold, std::chrono::milliseconds(200));
    }
    return false;
}

// One call from the first channel of link 0 to link 1: true when it was
// answered and both sides went free again.
constexpr int HoldLimitMs = 120000;

bool PlaceCall(int device, int channelsPerLink, const std::string& called, bool hold) {
    const int caller = 0;
    Forget();
    const std::string params = std::string(CM_MAKE_CALL_KEY_DEST_ADDR) + "=\"" + called + "\" " +
                               CM_MAKE_CALL_KEY_ORIG_ADDR + "=\"1234\"";
    if (Send(device, caller, CM_MAKE_CALL, params.c_str()) != ksSuccess)
        return false;
    const int callee = WaitFor(device, -1, channelsPerLink, EV_NEW_CALL, EV_CHANNEL_FAIL);
    if (callee < 0) {
        std::printf("call: no new call on link 1%s\n",
                    callee == -2 ? " (a channel failed)" : "");
        return false;
    }
    if (Send(device, callee, CM_CONNECT, nullptr) != ksSuccess)
        return false;
    if (WaitFor(device, caller, 0, EV_CONNECT, EV_CALL_FAIL) < 0) {
        std::printf("call: the caller saw no answer\n");
        return false;
    }
    std::printf("call: connected, channel %d to channel %d\n", caller, callee);
    std::fflush(stdout);
    if (hold) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        char line[16];
        if (poll(&input, 1, HoldLimitMs) == 1)
            (void)!read(STDIN_FILENO, line, sizeof line);
    }
    Forget();
    if (Send(device, caller, CM_DISCONNECT, nullptr) != ksSuccess)
        return false;
    const bool callerFree = WaitFor(device, caller, 0, EV_CHANNEL_FREE, -100) >= 0;
    const bool calleeFree = WaitFor(device, callee, 0, EV_CHANNEL_FREE, -100) >= 0;
    std::printf("call: cleared (caller %s, callee %s)\n", callerFree ? "free" : "not free",
                calleeFree ? "free" : "not free");
    return callerFree && calleeFree;
}

}  // namespace

int main(int argc, char** argv) {
    // The number is a parameter value of the call command: digits only.
    const std::string number = argc > 1 ? argv[1] : "4321";
    const bool hold = argc > 2 && std::strcmp(argv[2], "hold") == 0;
    if (argc > 3 || (argc > 2 && !hold) || number.empty() || number.size() > 20 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "Usage: vx9call [<called number> [hold]]\n");
        return 2;
    }
    if (const char* failure = vx9Start(3, 4, 5)) {
        std::fprintf(stderr, "vx9Start: %s\n", failure);
        return 2;
    }
    vx9RegisterEventHandler(&OnEvent);
    const int devices = vx9GetDeviceCount();
    std::printf("devices: %d\n", devices);
    for (int device = 0; device < devices; ++device) {
        VX9_DEVICE_CONFIG config{};
        vx9GetDeviceConfig(device, VX9_OBJ_ID_DEVICE, &config, sizeof config);
        std::lock_guard<std::mutex> hold(seenMutex);
        serials.push_back(config.SerialNumber);
    }
    bool called = false;
    for (int device = 0; device < devices && !called; ++device) {
        VX9_DEVICE_CONFIG config{};
        if (vx9GetDeviceConfig(device, VX9_OBJ_ID_DEVICE, &config, sizeof config) != ksSuccess)
            continue;
        ListDevice(device, config);
        if (config.LinkCount < 2)
            continue;
        if (!WaitUntilUp(device, config.LinkCount, config.ChannelCount)) {
            std::printf("device %d: not ready with its links up within %lld s\n", device,
                        static_cast<long long>(ReadyLimit.count()));
            ListDevice(device, config);
            continue;
        }
        std::printf("device %d: ready, links up\n", device);
        ListDevice(device, config);
        called = PlaceCall(device, config.ChannelCount / config.LinkCount, number, hold);
    }
    std::printf("result: %s\n", called ? "the call went through" : "no call went through");
    vx9Stop();
    return called ? 0 : 1;
}
