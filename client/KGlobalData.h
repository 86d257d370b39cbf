#pragma once
// The one state of the client library: the connection to the API server,
// the loggers and monitors, the application's handlers and the map between
// device numbers and serial numbers that every call uses. vx9Start builds
// it and connects; vx9Stop tears it down.

#include <atomic>
#include <map>
#include <memory>

#include "ROzozi/KCommClient.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "VX9/KAppCmdMonitor.h"
#include "VX9/KAppEvtMonitor.h"
#include "VX9/vx9api.h"
#include "client/KAudioClient.h"

namespace vx9client {

using KSs7Handler = int (*)(unsigned char serviceIndicator, const unsigned char* bytes,
                            unsigned int size);

class KGlobalData {
public:
    // Never connects.
    KGlobalData();
    ~KGlobalData();
    KGlobalData(const KGlobalData&) = delete;
    KGlobalData& operator=(const KGlobalData&) = delete;

    // Rebuilds both maps from the server: after the start and after every
    // reconnection. A device whose configuration cannot be read is left out.
    void InitializeSerialIdMap();

    // The serial number or index of a device named either way; false when
    // the device is in neither map.
    bool SerialOf(unsigned int device, unsigned int& serial);
    bool IndexOf(unsigned int device, unsigned int& index);

    // The text vx9Start returns on failure: it outlives the state, up to
    // the next vx9Start.
    static rozozi::kstring vx9StartReturn;

    comm::KCommClient comm;
    KLogger clientLogger;
    KAppCmdMonitor commandMonitor;
    KAppEvtMonitor eventMonitor;
    KLogger functionLogger;
    KLogger audioLogger;
    std::atomic<int> deviceCount{0};
    std::atomic<KEventHandler> eventHandler{nullptr};
    std::atomic<KSs7Handler> ss7Handler{nullptr};
    std::atomic<bool> pingPending{false};
    // Under DataLock().
    std::map<unsigned int, unsigned int> serialMap;
    std::map<unsigned int, unsigned int> indexMap;
    rozozi::kstring clientName;
    // The audio streams; built last, as it reads the Network section and may
    // refuse its port range.
    std::unique_ptr<KAudioClient> audio;
};

// Null while the library is not started; every export tests it first.
extern KGlobalData* Globals;
// Events and the command log name devices by serial number instead of index.
extern std::atomic<bool> ReportDeviceBySerialNumber;

// Started and holding a connection (not during a reconnection).
bool Connected();
// The digits of a number as the log widths count them: ceil(log10(n)), 0
// for 0 and 1.
int LogDigits(unsigned int n);

// A line through the client logger; nothing when not started.
void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);

// The comm client's times for the states built from now on; tests shorten
// the pauses between connection attempts.
void SetCommTimes(const comm::KCommClientTimes& times);

}  // namespace vx9client
