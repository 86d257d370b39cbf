// An application of the main library for the SIP tests: it starts the
// library on the work directory it finds, then sends the software SIP
// device one command per input line and prints every event it gets.
//   input:  <object> <code> <parameter text>   e.g. 0 13 dest_addr="1000"
//           retry <object> <code> <parameter text>
// The second form sends the command again while the gateway answers that
// it is not configured yet (12): the SIP device reports its channels free
// at the start while the gateway still (re)configures its stack, and no
// event tells the application when that is done.
//   output: started <device>
//           result #<n> <object> <code> <result>   (n: the command's number from 1)
//           event <object> <code> #<n> <addinfo> <parameter text>
// where n counts the events of that object and code from 1, so that a test
// can wait for one particular event by its line's start.
// End of input stops the library; the exit status is 0 after a clean stop,
// 2 when the library did not start.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "vx9api.h"

namespace {

constexpr int kSipDeviceType = 17;
constexpr auto kRetryLimit = std::chrono::seconds(30);
constexpr auto kRetryPause = std::chrono::milliseconds(5);

std::mutex printMutex;
std::map<std::pair<int, int>, int> eventCounts;

void Print(const std::string& line) {
    std::lock_guard<std::mutex> hold(printMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int32_t OnEvent(int32_t object, VX9_EVENT* event) {
    if (vx9GetDeviceType(event->DeviceId) != kSipDeviceType)
        return 0;
    std::string params;
    if (event->Params && event->ParamSize > 0)
        params.assign(static_cast<const char*>(event->Params),
                      strnlen(static_cast<const char*>(event->Params), event->ParamSize));
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(printMutex);
        n = ++eventCounts[{object, event->Code}];
    }
    Print("event " + std::to_string(object) + " " + std::to_string(event->Code) + " #" +
          std::to_string(n) + " " + std::to_string(event->AddInfo) + " " + params);
    return 0;
}

int SipDevice() {
    for (int device = 0; device < vx9GetDeviceCount(); ++device)
        if (vx9GetDeviceType(device) == kSipDeviceType)
            return device;
    return -1;
}

}  // namespace

int main() {
    vx9RegisterEventHandler(&OnEvent);
    if (const char* failure = vx9Start(3, 4, 5)) {
        std::fprintf(stderr, "vx9Start: %s\n", failure);
        return 2;
    }
    const int device = SipDevice();
    if (device < 0) {
        std::fprintf(stderr, "no SIP device\n");
        vx9Stop();
        return 2;
    }
    Print("started " + std::to_string(device));
    std::string line;
    int commands = 0;
    while (std::getline(std::cin, line)) {
        const bool retry = line.rfind("retry ", 0) == 0;
        std::istringstream fields(retry ? line.substr(6) : line);
        int object = 0, code = 0;
        if (!(fields >> object >> code))
            continue;
        std::string params;
        std::getline(fields >> std::ws, params);
        const auto until = std::chrono::steady_clock::now() + kRetryLimit;
        int result;
        for (;;) {
            std::string text = params;  // the library may parse it in place
            VX9_COMMAND command{object, code, text.empty() ? nullptr : text.data()};
            result = vx9SendCommand(device, &command);
            if (!retry || result != ksNotAvailable || std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(kRetryPause);
        }
        Print("result #" + std::to_string(++commands) + " " + std::to_string(object) + " " +
              std::to_string(code) + " " + std::to_string(result));
    }
    vx9Stop();
    return 0;
}
