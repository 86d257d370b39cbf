// vx9Start and vx9Stop of the client library: build the state, check the
// application's version, connect to the API server, switch events on and
// fill the device maps; and take it all down again.

#include <exception>
#include <new>
#include <mutex>

#include "ROzozi/KConfig.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "client/KDataMirror.h"
#include "client/KEventDelivery.h"
#include "client/KGlobalData.h"
#include "vx9comm/KProtocol.h"

using namespace vx9client;

namespace {

constexpr int kSupportedMajor = 3;
constexpr int kLastSupportedMinor = 4;
constexpr int kSenderPriority = 3;
constexpr uint32_t kFlushLimit = 1500;
constexpr uint32_t kRetryCount = 10;

// The application's version is 3.0 to 3.4, any build; numbers out of range
// count as 1.0.0.
void CheckVersion(int major, int minor, int build) {
    if (major < 0 || minor < 0 || build < 0 || major > 50 || minor > 99999 || build > 99999) {
        major = 1;
        minor = 0;
        build = 0;
    }
    if (major == kSupportedMajor && minor >= 0 && minor <= kLastSupportedMinor)
        return;
    KGlobalData::vx9StartReturn = rozozi::fstring(
        "VX9 client version incompatibility. Required by application: %d.%d.%d, "
        "Minimum/maximum possible version:: %d.%d.%d/%d.%d.%d",
        major, minor, build, kSupportedMajor, 0, 0, int(vx9comm::VersionMajor),
        int(vx9comm::VersionMinor), int(vx9comm::VersionBuild));
}

void Connect(KGlobalData& state) {
    const auto network = config::KConfig<config::NetworkConfig>::instance()->Get();
    const auto internal = config::KConfig<config::InternalConfigs>::instance()->Get();
    const rozozi::kstring address = network->VX9ServerAddress.empty()
                                        ? rozozi::kstring(vx9comm::DefaultServerAddress)
                                        : network->VX9ServerAddress;
    rozozi::KBufferedSocketOptions& buffered = state.comm.BufferedOptions();
    buffered.flushLimit = kFlushLimit;
    buffered.flushSleep = 0;
    buffered.bufferSize = config::InternalConfigs::ClientBufferBytes(internal->VX9ClientBuffer);
    buffered.retryCount = kRetryCount;
    buffered.priority = kSenderPriority;
    state.comm.UseBufferedTransport(true);
    state.comm.Connect(state.clientName, address, network->VX9ServerPort, vx9comm::Hello(),
                       network->ConnectionTimeout, true);
    state.comm.RequestEvents(&CommClientCallback, true);
    state.InitializeSerialIdMap();
}

void TearDown() {
    ClearPollQueue();
    delete Globals;
    Globals = nullptr;
}

}  // namespace

extern "C" {

VX9_API const char* vx9Start(int major, int minor, int build) {
    // A second start replaces the first one cleanly instead of leaking its
    // connection.
    if (Globals)
        vx9Stop();
    rozozi::Initialize();
    try {
        Globals = new KGlobalData();
    } catch (const std::bad_alloc&) {
        Globals = nullptr;
        rozozi::Finalize();
        return "Out of memory";
    } catch (const std::exception& e) {
        // A refused setting (the audio streaming port range) is named.
        Globals = nullptr;
        KGlobalData::vx9StartReturn = e.what();
        rozozi::Finalize();
        return KGlobalData::vx9StartReturn.c_str();
    }
    KGlobalData::vx9StartReturn.clear();
    {
        // Entries of an earlier start may come from another server.
        std::lock_guard<std::recursive_mutex> hold(DataLock());
        KDataMirror::Clear();
    }
    Globals->functionLogger.Notice("vx9Start(%d,%d,%d)", major, minor, build);
    CheckVersion(major, minor, build);
    if (KGlobalData::vx9StartReturn.empty()) {
        try {
            Connect(*Globals);
        } catch (const std::exception& e) {
            KGlobalData::vx9StartReturn =
                rozozi::fstring("Could not connect to vx9Server. Cause [%s]", e.what());
        } catch (...) {
            KGlobalData::vx9StartReturn = "Could not connect to vx9Server. UNKNOWN EXCEPTION";
        }
    }
    if (KGlobalData::vx9StartReturn.empty()) {
        Log(klNotice, "Connection success");
        return nullptr;
    }
    Log(klNotice, "%s", KGlobalData::vx9StartReturn.c_str());
    try {
        Globals->comm.Shutdown();
    } catch (const std::exception&) {
        Log(klWarning, "Error cleaning rozozi");
    }
    TearDown();
    rozozi::Finalize();
    return KGlobalData::vx9StartReturn.c_str();
}

VX9_API void vx9Stop(void) {
    if (Globals) {
        Globals->functionLogger.Notice("vx9Stop");
        try {
            Globals->comm.Shutdown();
        } catch (const std::exception& e) {
            Log(klWarning, "Error on vx9Stop [%s]", e.what());
        }
        // Each logger of the state tells the logging system of its end as
        // it is destroyed; telling it more often would end logging for the
        // whole process while loggers still live.
        TearDown();
    }
    TimerManager::stop();
    TimerManager::destroy();
    rozozi::Finalize();
}

}  // extern "C"
