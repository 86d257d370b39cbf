// The start and the stop of the main library, its load and unload hooks and
// the guard of every export that needs a started library.

#include <exception>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/TimerManager.h"
#include "VX9/HWTHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDynamicLibrary.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/KReporterMsg.h"
#include "VX9/Neighbours/KNeighbours.h"
#include "gsm/KGsmHost.h"

KMonitor* Monitor = nullptr;
KBridge* PlxBridge = nullptr;
KBridge* AT91Bridge = nullptr;
BDILib* VPDLib = nullptr;
HWTLib* WDLib = nullptr;
HWTHandler* WatchDogHandler = nullptr;
KApiIsdnManager* IsdnManager = nullptr;
KApiDeviceManager* DeviceManager = nullptr;
KApiVoIPHandler* VoIPHandler = nullptr;
KWaveLib* WaveLib = nullptr;
rozozi::kstring InitErrorMsg;
bool ApiStarted = false;
bool ApiStopped = false;
KHelperLibraryNames HelperLibraries;

namespace {

// The GSM modems arm their timers and describe themselves while the monitor
// is up, that is from the load hook to the unload hook.
const KGsmHost::Answers GsmHostAnswers{
    [] { return Monitor != nullptr; },
    [](const rozozi::kstring& text) {
        if (KMonitor* monitor = Monitor)
            monitor->AddToSysInfo(text);
    },
};
[[maybe_unused]] const bool GsmHostInstalled = (KGsmHost::Install(&GsmHostAnswers), true);

// The media-server connection singleton, and whether one was ever made since
// the library was loaded: a connection is made once per load.
KApiMediaConnection* MediaConnection = nullptr;
bool MediaConnectionCreated = false;

const char* const kFatalInitialization = "Fatal initialization error";

// What a start that failed half-way leaves behind.
bool StartLeftovers() {
    return PlxBridge || AT91Bridge || VPDLib || WDLib || IsdnManager || DeviceManager ||
           MediaConnection;
}

// A start that failed half-way is taken down too: its threads must not
// outlive the library's code.
void StopWhatTheStartLeft() {
    if (Monitor && !ApiStopped && (ApiStarted || StartLeftovers()))
        vx9Stop();
}

void StopAtExit(void*) {
    try {
        StopWhatTheStartLeft();
    } catch (...) {
    }
}

// At exit the handlers run in the reverse order of their registration, and
// the helper libraries' static objects (and those made during the start)
// registered theirs after the library's unload hook: a stop left to that
// hook would run on their remains. Each start that leaves something behind
// therefore registers a stop of its own, which runs first. It is bound to
// this library's image, so an unload runs it too and it never outlives the
// code.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* image);
extern "C" void* __dso_handle;

void StopBeforeTheStartsRemainsEnd() {
    if (ApiStarted || StartLeftovers())
        __cxa_atexit(StopAtExit, nullptr, &__dso_handle);
}

template <typename T>
void Destroy(T*& object) {
    delete object;
    object = nullptr;
}

// ---- Version check ------------------------------------------------------------

struct KVersion {
    int major, minor, build;
};

constexpr KVersion kMinimumVersion{3, 0, 0};
constexpr KVersion kMaximumVersion{ApiVersionMajor, ApiVersionMinor, ApiVersionBuild};

bool VersionOutOfRange(const KVersion& v) {
    return v.major < 0 || v.minor < 0 || v.build < 0 || v.major > 50 || v.minor > 99999 ||
           v.build > 99999;
}

// Applications built for 3.0 to 3.4 (any build) run on this library.
bool VersionAccepted(const KVersion& v) {
    return v.major == kMaximumVersion.major && v.minor >= kMinimumVersion.minor &&
           v.minor <= kMaximumVersion.minor;
}

// Null when accepted, else the refusal text.
const char* CheckVersion(KVersion v) {
    bool accepted = false;
    if (VersionOutOfRange(v))
        v = {1, 0, 0};
    else
        accepted = VersionAccepted(v);
    if (accepted)
        return nullptr;
    InitErrorMsg = rozozi::fstring(
        "VX9 version incompatibility. Required by application: %d.%d.%d, Minimum/maximum possible "
        "version:: %d.%d.%d/%d.%d.%d",
        v.major, v.minor, v.build, kMinimumVersion.major, kMinimumVersion.minor,
        kMinimumVersion.build, kMaximumVersion.major, kMaximumVersion.minor, kMaximumVersion.build);
    return InitErrorMsg.c_str();
}

// ---- Start steps ----------------------------------------------------------------

KLogger& ApiLog() {
    return Monitor->ApiLog();
}

void LoadWatchdog() {
    try {
        WDLib = new HWTLib(HelperLibraries.watchdog);
    } catch (const std::exception& e) {
        WDLib = nullptr;
        ApiLog().Info("Watchdog commands disabled [%s]", e.what());
    }
    WatchDogHandler = WDLib ? new HWTHandler(WDLib) : nullptr;
}

void ConnectMediaServer(KNeighbourFactory& neighbours) {
    ApiLog().Info("VX9 is about to connect to media server");
    if (MediaConnection)
        return;
    if (MediaConnectionCreated)
        throw KBaseException("Hmp Connection was closed");
    MediaConnectionCreated = true;
    MediaConnection = neighbours.CreateMediaConnection().release();
    MediaConnection->Connect();
}

void ReleaseMediaConnection() {
    if (!MediaConnection)
        return;
    MediaConnection->Disconnect();
    Destroy(MediaConnection);
}

void RaiseBridgeError(const KBridge* bridge) {
    if (!bridge->GetErrorText().empty())
        throw KBaseException(bridge->GetErrorText());
}

void DiscoverDevices(KNeighbourFactory& neighbours) {
    PlxBridge->StartInitialization();
    AT91Bridge->StartInitialization();
    RaiseBridgeError(PlxBridge);
    RaiseBridgeError(AT91Bridge);
    std::vector<KBridge*> bridges{PlxBridge, AT91Bridge};
    bool found = true;
    try {
        DeviceManager->AddDevices(bridges);
    } catch (const KNoDevicesException&) {
        found = false;
    }
    ApiLog().Info("Starting OBX control server");
    neighbours.ModuleServer().StartServerThread();
    if (!found || DeviceManager->GetDeviceCount() == 0)
        throw KBaseException("No Pelmo devices found.");
    PlxBridge->FinishInitialization();
    AT91Bridge->FinishInitialization();
}

// Every channel must carry a handler for each DSP feature.
void CheckDspFeatureHandlers() {
    for (unsigned d = 0; d < DeviceManager->GetDeviceCount(); ++d) {
        KApiDevice* device = DeviceManager->GetDevice(d);
        for (int channel = 0; channel < device->GetChannelCount(); ++channel) {
            for (int feature = 0; feature < KApiDevice::DspFeatureCount; ++feature) {
                if (device->HasDspFeature(channel, feature))
                    continue;
                const rozozi::kstring missing = rozozi::fstring("DSP Feature: %d", feature);
                throw KBaseException(
                    "Bad bad programmer, no donut for you! (Device=%d, Channel=%d, Signaling=%s "
                    "%s)",
                    static_cast<int>(d), channel,
                    KReporterMsg::GetString(device->GetChannelSignaling(channel)).c_str(),
                    missing.c_str());
            }
        }
    }
}

// Steps from the configuration check on; every failure becomes the start's text.
const char* StartSystem() {
    KNeighbourFactory& neighbours = vx9neighbours::Get();
    try {
        rozozi::Initialize();
        const rozozi::kstring invalid = neighbours.ValidateConfigs();
        if (!invalid.empty()) {
            InitErrorMsg = rozozi::fstring("Configuration %s", invalid.c_str());
            ApiLog().Error("%s", InitErrorMsg.c_str());
            rozozi::Finalize();
            return InitErrorMsg.c_str();
        }
        AT91Bridge = neighbours.CreateATBridge().release();
        PlxBridge = neighbours.CreatePlxBridge().release();
        VPDLib = new BDILib(HelperLibraries.identificationData);
        LoadWatchdog();
        IsdnManager = neighbours.CreateIsdnManager().release();
        DeviceManager = neighbours.CreateDeviceManager(WatchDogHandler).release();
        VoIPHandler = neighbours.VoIPCommands();
        Monitor->Initialize();
        ConnectMediaServer(neighbours);
        DiscoverDevices(neighbours);
        CheckDspFeatureHandlers();
        Monitor->SaveSystemInfo();
        Monitor->UpdateLogConfig();
        ApiLog().Info("VX9 successfully started");
        ApiStarted = true;
        return nullptr;
    } catch (const std::exception& e) {
        InitErrorMsg = e.what() ? e.what() : "";
        ApiLog().Error("%s", InitErrorMsg.c_str());
        // What the start made stays until the stop (a second start answers
        // "API already initialized"); the library's unloading runs that stop.
        ReleaseMediaConnection();
        KHostSystem::ReleaseRunOnce();
        rozozi::Finalize();
        return InitErrorMsg.c_str();
    }
}

const char* Start(int major, int minor, int build) {
    if (const char* refused = CheckVersion({major, minor, build}))
        return refused;
    if (!Monitor)
        return kFatalInitialization;
    // There is no way back from stopped within one load of the library: a
    // start after the stop is refused before it makes anything (the media
    // server's connection is made once per process, and what a start made
    // up to there would stay behind).
    if (ApiStopped) {
        InitErrorMsg = "Invalid API state";
        return InitErrorMsg.c_str();
    }
    if (!KHostSystem::CreateRunOnce()) {
        InitErrorMsg = "The system is already managed by another process.";
        return InitErrorMsg.c_str();
    }
    // Tables handed out to the application stay valid: they are built once.
    if (!ProtocolDefsManager)
        ProtocolDefsManager = new KProtocolDefsManager();
    ApiLog().Info("%s", Monitor->GetBanner().c_str());
    if (PlxBridge || AT91Bridge) {
        InitErrorMsg = "API already initialized";
        return InitErrorMsg.c_str();
    }
    const char* failure = StartSystem();
    StopBeforeTheStartsRemainsEnd();
    return failure;
}

// ---- Stop steps -------------------------------------------------------------------

void ReleaseHelperLibraries() {
    Destroy(VPDLib);
    Destroy(WatchDogHandler);
    if (WaveLib) {
        WaveLib->sndqStop();
        Destroy(WaveLib);
    }
    Destroy(WDLib);
    Destroy(IsdnManager);
    Destroy(ProtocolDefsManager);
}

void TakeDown() {
    KNeighbourFactory& neighbours = vx9neighbours::Get();
    TimerManager::stop();
    if (std::unique_ptr<KApiSS7Manager> ss7 = neighbours.TakeSS7Manager())
        ss7->FinalizeRemote();
    if (IsdnManager)
        IsdnManager->SetTerminated();
    ReleaseMediaConnection();
    ApiLog().Info("Stopping OBX control server");
    neighbours.ModuleServer().Shutdown();
    Destroy(DeviceManager);
    Monitor->SetEventCallback(nullptr);
    Destroy(PlxBridge);
    Destroy(AT91Bridge);
    ApiLog().Info("vx9Stop()");
    KHostSystem::ReleaseRunOnce();
    ReleaseHelperLibraries();
}

}  // namespace

void LogExportFailure(const char* what, const char* where) {
    if (!Monitor)
        return;
    try {
        if (what)
            Monitor->ApiLog().Error("Unexpected exception [%s] in %s", what, where);
        else
            Monitor->ApiLog().Error("UNKNOWN exception in %s", where);
    } catch (...) {
    }
}

void CheckState() {
    if (!Monitor || ApiStopped)
        throw KTemplateException<_ERROR_InvalidApiState>("Invalid API state");
}

KApiDeviceManager& Devices() {
    if (!DeviceManager)
        throw KBaseException("The API is not started");
    return *DeviceManager;
}

int DeviceTypeOfNumber(int device) {
    if (!DeviceManager || device < 0)
        return -1;
    try {
        return DeviceManager->GetDevice(static_cast<unsigned>(device))->GetDeviceType();
    } catch (...) {
        return -1;
    }
}

void vx9_init() {
    if (Monitor)
        return;
    // A library loaded afresh starts as its static state does, also when the
    // same image is loaded again in one process.
    ApiStarted = false;
    ApiStopped = false;
    MediaConnectionCreated = false;
    PlxBridge = nullptr;
    AT91Bridge = nullptr;
    VoIPHandler = nullptr;
    WatchDogHandler = nullptr;
    WaveLib = nullptr;
    VPDLib = nullptr;
    Monitor = new KMonitor();
    for (int32_t& parameter : GlobalParameters)
        parameter = 0;
}

void vx9_fini() {
    if (!Monitor)
        return;
    StopWhatTheStartLeft();
    KMonitor* monitor = Monitor;
    Monitor = nullptr;
    delete monitor;
}

extern "C" {

VX9_API const char* vx9Start(int major, int minor, int build) {
    try {
        return Start(major, minor, build);
    } catch (const std::exception& e) {
        LogExportFailure(e.what(), "vx9Start");
    } catch (...) {
        LogExportFailure(nullptr, "vx9Start");
    }
    rozozi::Finalize();
    return kFatalInitialization;
}

VX9_API void vx9Stop(void) {
    try {
        CheckState();
        // A second stop is refused above; the first takes down what the
        // start made, whoever set the monitor stopping before it.
        ApiStopped = true;
        Monitor->SetStopping();
        TakeDown();
    } catch (const std::exception& e) {
        LogExportFailure(e.what(), "vx9Stop");
    } catch (...) {
        LogExportFailure(nullptr, "vx9Stop");
    }
    rozozi::Finalize();
}

}  // extern "C"
