// An application of the client library for the many-module tests: it
// waits until every device reports ready with its links up and their
// channels free, then places the first call of every channel of link 0 on
// every device at once, to the same channel's device on link 1, answers
// each call where it arrives and counts the callers that see the answer.
//   module_calls_peer <devices> <seconds> [<dead>]
// The <dead> devices after the first <devices> have links that carry no
// calls: they are only awaited ready, and called not at all.
// Output, one line each: "ready <devices> devices in <ms> ms", then
// "failed device <d> channel <c>: <what> addinfo <n>" per failed call, then
// "calls: placed <n>, connected <n>, failed <n>",
// "make call to connect ms: p50 <ms> p99 <ms> max <ms>" and
// "queue warnings: <n>" (the links' EV_ISDN_QUEUE_STATUS 1 since the start).
// Exit status 0 when every call connected, 1 when one did not, 2 when the
// library did not start or the devices did not become ready in time.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vx9api.h"
#include "vx9codes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned DeviceConfigObject = 1000000000u;
constexpr int32_t EvIsdnQueueStatus = 44;

struct KEvent {
    int device;
    int object;
    int32_t code;
    int32_t addInfo;
};

std::mutex mutex;
std::condition_variable arrived;
std::deque<KEvent> events;
size_t queueWarnings = 0;

int32_t OnEvent(int32_t object, VX9_EVENT* event) {
    std::lock_guard<std::mutex> hold(mutex);
    if (event->Code == EvIsdnQueueStatus && event->AddInfo == 1)
        ++queueWarnings;
    events.push_back({event->DeviceId, object, event->Code, event->AddInfo});
    arrived.notify_all();
    return 0;
}

bool DeviceReady(int device) {
    int32_t ready = 0;
    return vx9GetDeviceStatus(device, DeviceConfigObject, &ready, sizeof ready) == ksSuccess &&
           ready == 1;
}

bool Ready(int device) {
    if (!DeviceReady(device))
        return false;
    VX9_DEVICE_CONFIG config{};
    if (vx9GetDeviceConfig(device, DeviceConfigObject, &config, sizeof config) != ksSuccess ||
        config.LinkCount < 2)
        return false;
    // Each link says for itself when it carries calls: its line is up and
    // its channels are free (an ISDN link's once its D channel is up).
    for (int link = 0; link < config.LinkCount; ++link) {
        VX9_LINK_STATUS status{};
        if (vx9GetDeviceStatus(device, link, &status, sizeof status) != ksSuccess ||
            status.E1 != 0)
            return false;
        for (char line : status.Channels)
            if (line != 0 && line != ' ')
                return false;
    }
    return true;
}

// Every device ready with its links up, and the dead ones ready; rechecked
// at each event (a link's state changes with one) and at least every 100 ms.
bool WaitUntilReady(int devices, int dead, Clock::time_point deadline) {
    for (;;) {
        int ready = 0;
        for (int device = 0; device < devices; ++device)
            ready += Ready(device) ? 1 : 0;
        for (int device = devices; device < devices + dead; ++device)
            ready += DeviceReady(device) ? 1 : 0;
        if (ready == devices + dead)
            return true;
        std::unique_lock<std::mutex> hold(mutex);
        if (arrived.wait_until(hold, std::min(deadline, Clock::now() + std::chrono::milliseconds(100))) ==
                std::cv_status::timeout &&
            Clock::now() >= deadline)
            return false;
        events.clear();
    }
}

struct KCall {
    Clock::time_point placed;
    double connectMs = -1;
    std::string failure;
};

int Send(int device, int object, int32_t code, const char* params) {
    VX9_COMMAND command{object, code, const_cast<char*>(params)};
    return vx9SendCommand(device, &command);
}

const char* FailureName(int32_t code) {
    switch (code) {
        case EV_CALL_FAIL:
            return "EV_CALL_FAIL";
        case EV_CHANNEL_FAIL:
            return "EV_CHANNEL_FAIL";
        case EV_DISCONNECT:
            return "EV_DISCONNECT";
        case EV_NO_ANSWER:
            return "EV_NO_ANSWER";
        default:
            return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "Usage: module_calls_peer <devices> <seconds> [<dead>]\n");
        return 2;
    }
    const int devices = std::atoi(argv[1]);
    const auto limit = std::chrono::seconds(std::atoi(argv[2]));
    const int dead = argc == 4 ? std::atoi(argv[3]) : 0;
    if (const char* failure = vx9Start(3, 4, 5)) {
        std::fprintf(stderr, "vx9Start: %s\n", failure);
        return 2;
    }
    vx9RegisterEventHandler(&OnEvent);
    const auto start = Clock::now();
    if (vx9GetDeviceCount() < devices + dead || !WaitUntilReady(devices, dead, start + limit)) {
        int ready = 0;
        for (int device = 0; device < vx9GetDeviceCount(); ++device)
            ready += Ready(device) ? 1 : 0;
        std::printf("not ready: %d of %d devices\n", ready, devices);
        vx9Stop();
        return 2;
    }
    std::printf("ready %d devices in %lld ms\n", devices,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           Clock::now() - start)
                                           .count()));
    std::fflush(stdout);

    std::vector<int> perLink(static_cast<size_t>(devices));
    std::map<std::pair<int, int>, KCall> calls;
    {
        std::lock_guard<std::mutex> hold(mutex);
        events.clear();
    }
    const char* params = "dest_addr=\"4321\" orig_addr=\"1234\"";
    for (int device = 0; device < devices; ++device) {
        VX9_DEVICE_CONFIG config{};
        vx9GetDeviceConfig(device, DeviceConfigObject, &config, sizeof config);
        perLink[static_cast<size_t>(device)] = config.ChannelCount / config.LinkCount;
        for (int channel = 0; channel < perLink[static_cast<size_t>(device)]; ++channel) {
            KCall& call = calls[{device, channel}];
            call.placed = Clock::now();
            const int result = Send(device, channel, CM_MAKE_CALL, params);
            if (result != ksSuccess)
                call.failure = "CM_MAKE_CALL answered " + std::to_string(result);
        }
    }
    // Answers every new call on link 1; a caller's answer or failure settles its call.
    size_t settled = 0;
    for (const auto& [key, call] : calls)
        settled += call.failure.empty() ? 0 : 1;
    const auto deadline = Clock::now() + limit;
    while (settled < calls.size() && Clock::now() < deadline) {
        std::deque<KEvent> taken;
        {
            std::unique_lock<std::mutex> hold(mutex);
            arrived.wait_until(hold, deadline, [] { return !events.empty(); });
            taken.swap(events);
        }
        for (const KEvent& e : taken) {
            // The dead devices take no call: their channels' failures are theirs.
            if (e.device < 0 || e.device >= devices)
                continue;
            const int channels = perLink[static_cast<size_t>(e.device)];
            if (e.object >= channels) {
                if (e.code == EV_NEW_CALL && Send(e.device, e.object, CM_CONNECT, nullptr) != ksSuccess)
                    std::printf("answer refused on device %d channel %d\n", e.device, e.object);
                continue;
            }
            auto found = calls.find({e.device, e.object});
            if (found == calls.end())
                continue;
            KCall& call = found->second;
            if (call.connectMs >= 0 || !call.failure.empty())
                continue;
            if (e.code == EV_CONNECT) {
                call.connectMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - call.placed).count();
                ++settled;
            } else if (e.code == EV_NEW_CALL) {
                call.failure = "EV_NEW_CALL on the caller";
                ++settled;
            } else if (const char* name = FailureName(e.code)) {
                call.failure = std::string(name) + " addinfo " + std::to_string(e.addInfo);
                ++settled;
            }
        }
    }
    size_t connected = 0;
    std::vector<double> times;
    for (auto& [key, call] : calls) {
        if (call.connectMs >= 0) {
            ++connected;
            times.push_back(call.connectMs);
            continue;
        }
        std::printf("failed device %d channel %d: %s\n", key.first, key.second,
                    call.failure.empty() ? "no answer in time" : call.failure.c_str());
    }
    std::printf("calls: placed %zu, connected %zu, failed %zu\n", calls.size(), connected,
                calls.size() - connected);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        auto at = [&](double share) {
            return times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))];
        };
        std::printf("make call to connect ms: p50 %.1f p99 %.1f max %.1f\n", at(0.5), at(0.99),
                    times.back());
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::printf("queue warnings: %zu\n", queueWarnings);
    }
    std::fflush(stdout);
    // The calls end with the library: the module stand-ins clear them.
    vx9Stop();
    return connected == calls.size() ? 0 : 1;
}
