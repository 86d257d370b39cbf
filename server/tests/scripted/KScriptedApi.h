#pragma once
// The main library's exported functions as the API server's tests script
// them: the answers are set here, and every call is recorded. Linked into
// the test program in place of libvx9.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "VX9/vx9api.h"
#include "server/KSs7Api.h"

namespace vx9server::test {

struct KRecordedCommand {
    int device;
    int object;
    int code;
    std::vector<uint8_t> params;  // up to and with the first NUL, or 300 bytes
};

struct KScriptedApi {
    std::mutex mutex;
    std::vector<int> channelsPerDevice;  // one entry per device
    int commandResult = 0;
    int deviceType = 7;
    int structSize = 16;
    int recordResult = 0;
    std::string queryAnswer = "answer";
    int lastQuerySize = -1;
    std::vector<KRecordedCommand> commands;
    std::vector<std::vector<uint8_t>> rawCommands;
    std::vector<std::vector<uint8_t>> ss7Messages;
    std::vector<std::pair<int, int>> globalParams;
    KEventHandler eventHandler = nullptr;
    KSs7ReceivedMessageCallback ss7Callback = nullptr;
    const char* startFailure = nullptr;
    int starts = 0;
    int stops = 0;
    // vx9Stop writes "library stopped" to standard error.
    bool reportStop = false;

    void Reset();
    static KScriptedApi& Get();
};

}  // namespace vx9server::test
