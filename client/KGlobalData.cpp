/*
 * Builds the state that one start of the library works with and translates device names for its
 * calls. InitializeSerialIdMap queries the server through the library's own exports and fills two
 * maps, which SerialOf and IndexOf read under the same lock. Both maps take an index or a serial
 * number as the key. Connected and Log test Globals first, so they can be called with no state
 * built.
 */
#include "client/KGlobalData.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdarg>
#include <mutex>

#include "client/KDataMirror.h"

namespace vx9client {

KGlobalData* Globals = nullptr;
std::atomic<bool> ReportDeviceBySerialNumber{false};
rozozi::kstring KGlobalData::vx9StartReturn;

namespace {

constexpr int kCommFlags = 23;
constexpr int kApiFlags = 7;
constexpr unsigned int kNoDevice = 0xFFFFFFFF;
constexpr size_t kMaxNameLength = 255;

comm::KCommClientTimes& CommTimes() {
    static comm::KCommClientTimes times;
    return times;
}

// The executable's name, "vx9-c" when it cannot be read, then ".<pid>".
rozozi::kstring ClientName() {
    char path[4096];
    // readlink writes no terminator, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    rozozi::kstring name = "vx9-c";
    if (n > 0) {
        path[n] = '\0';
        const char* slash = strrchr(path, '/');
        name = rozozi::kstring(slash ? slash + 1 : path).substr(0, kMaxNameLength);
    }
    return rozozi::fstring("%s.%d", name.c_str(), int(getpid()));
}

}  // namespace

// Testing n first keeps log10 away from 0, where it has no finite result to convert. 60 gives
// ceil(1.78) = 2, 4321 gives ceil(3.64) = 4.
int LogDigits(unsigned int n) { return n > 1 ? int(std::ceil(std::log10(double(n)))) : 0; }

void SetCommTimes(const comm::KCommClientTimes& times) { CommTimes() = times; }

KGlobalData::KGlobalData()
    : comm(klsVX9Client, klVX9ClientMessage, klVX9ClientComm, "vx9-ccomm", kCommFlags),
      clientLogger(klsVX9Client, klVX9ClientComm, "VX9C", "vx9-ccomm", kCommFlags),
      commandMonitor(klsVX9Client, klVX9ClientCommands, "API", "vx9-c", kApiFlags),
      eventMonitor(klsVX9Client, klVX9ClientEvents, "API", "vx9-c", kApiFlags),
      functionLogger(klsVX9Client, klVX9ClientFuncCall, "API", "vx9-c", kApiFlags),
      audioLogger(klsVX9Client, klVX9ClientRTAudio, "AUDIO", "vx9-ccomm", kCommFlags),
      clientName(ClientName()),
      audio(std::make_unique<KAudioClient>()) {
    comm.SetTimes(CommTimes());
}

KGlobalData::~KGlobalData() = default;

bool KGlobalData::SerialOf(unsigned int device, unsigned int& serial) {
    std::lock_guard<std::recursive_mutex> hold(DataLock());
    auto found = serialMap.find(device);
    if (found == serialMap.end())
        return false;
    serial = found->second;
    return true;
}

bool KGlobalData::IndexOf(unsigned int device, unsigned int& index) {
    std::lock_guard<std::recursive_mutex> hold(DataLock());
    auto found = indexMap.find(device);
    if (found == indexMap.end())
        return false;
    index = found->second;
    return true;
}

void KGlobalData::InitializeSerialIdMap() {
    {
        // The lock ends before the loop, so other threads' lookups need not wait for the whole
        // round of server requests. Until the loop reaches a device, lookups of it fail.
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        serialMap.clear();
        indexMap.clear();
        // Lets device -1 pass the translation unchanged instead of being refused as unknown.
        serialMap[kNoDevice] = kNoDevice;
        indexMap[kNoDevice] = kNoDevice;
    }
    for (int i = 0; i < vx9GetDeviceCount(); ++i) {
        // Called only for its effect on the mirror, by index here and by serial number below.
        vx9GetDeviceType(i);
        VX9_DEVICE_CONFIG record{};
        if (vx9GetDeviceConfig(i, 1000000000u + unsigned(i), &record, sizeof(record)) != ksSuccess)
            continue;
        const unsigned int serial = unsigned(record.SerialNumber);
        if (ReportDeviceBySerialNumber)
            KLogger::LOG_DEVICE_WIDTH = std::max(KLogger::LOG_DEVICE_WIDTH, LogDigits(serial));
        KLogger::LOG_CHANNEL_WIDTH =
            std::max(KLogger::LOG_CHANNEL_WIDTH, LogDigits(unsigned(record.ChannelCount)));
        vx9GetDeviceType(int(serial));
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        serialMap[unsigned(i)] = serial;
        // With serial 5555 at index 1, keys 1 and 5555 both give 5555 here and 1 in indexMap.
        serialMap[serial] = serial;
        indexMap[unsigned(i)] = unsigned(i);
        indexMap[serial] = unsigned(i);
    }
}

bool Connected() { return Globals && Globals->comm.IsConnected(); }

void Log(KLogLevel level, const char* fmt, ...) {
    if (!Globals)
        return;
    va_list args;
    va_start(args, fmt);
    Globals->clientLogger.vLog(level, fmt, args);
    va_end(args);
}

}  // namespace vx9client
