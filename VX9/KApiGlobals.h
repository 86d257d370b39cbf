#pragma once
// The main library's process-wide state: created by the load hook and by
// vx9Start, taken down by vx9Stop and the unload hook.

#include <cstdint>

#include "ROzozi/kstring.h"
#include "voip/KGlobalParameters.h"

class KMonitor;
class KBridge;
class BDILib;
class HWTLib;
class HWTHandler;
class KWaveLib;
class KApiIsdnManager;
class KApiDeviceManager;
class KApiVoIPHandler;

extern KMonitor* Monitor;
extern KBridge* PlxBridge;
extern KBridge* AT91Bridge;
extern BDILib* VPDLib;
extern HWTLib* WDLib;
extern HWTHandler* WatchDogHandler;
extern KApiIsdnManager* IsdnManager;
extern KApiDeviceManager* DeviceManager;
extern KApiVoIPHandler* VoIPHandler;
extern KWaveLib* WaveLib;
extern rozozi::kstring InitErrorMsg;
extern bool ApiStarted;
extern bool ApiStopped;

// The file names under which the start opens the helper libraries.
struct KHelperLibraryNames {
    const char* identificationData = "bdi.so";
    const char* watchdog = "libhwt.so";
};
extern KHelperLibraryNames HelperLibraries;

// The library's own version.
constexpr int ApiVersionMajor = 3;
constexpr int ApiVersionMinor = 4;
constexpr int ApiVersionBuild = 5;
constexpr int ApiRevisionNumber = 33632;
constexpr const char* ApiRevision = "(rev: 33632)";

// Load and unload hooks (not exported).
void vx9_init();
void vx9_fini();

// Throws KTemplateException<_ERROR_InvalidApiState> "Invalid API state"
// unless the library is loaded and not stopped.
void CheckState();
struct _ERROR_InvalidApiState {};

// The API log's line of an exception caught at an export: "Unexpected
// exception [%s] in %s", or without a text (what null) "UNKNOWN exception in %s".
void LogExportFailure(const char* what, const char* where);

// The device type of a device number or serial; -1 when there is no such device.
int DeviceTypeOfNumber(int device);

// The device manager of a started library; before the start (or after a
// failed one without devices) a KBaseException.
KApiDeviceManager& Devices();
