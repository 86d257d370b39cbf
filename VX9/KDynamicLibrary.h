#pragma once
// Bindings of the helper libraries that the main library opens by file name
// at run time: every entry point is bound at construction, and a binding
// fails as a whole when one of them is missing.

#include "ROzozi/KBaseException.h"
#include "VX9/vx9api.h"

class KDynamicLibrary {
public:
    // Throws KBaseException "Error loading %s: %s" when the library cannot be opened.
    explicit KDynamicLibrary(const char* fileName);
    // The library stays mapped until the process ends.
    virtual ~KDynamicLibrary() = default;
    KDynamicLibrary(const KDynamicLibrary&) = delete;
    KDynamicLibrary& operator=(const KDynamicLibrary&) = delete;

    // Throws KBaseException "Cannot load dynamic function: %s" for a missing symbol.
    void* GetFunc(const char* name);

protected:
    template <typename F>
    void Bind(F& field, const char* name) {
        field = reinterpret_cast<F>(GetFunc(name));
    }

private:
    void* handle = nullptr;
};

// The board identification data library ("bdi.so").
class BDILib : public KDynamicLibrary {
public:
    explicit BDILib(const char* fileName = "bdi.so");

    int (*bdi2GetCheck)(int type, void* image);
    int (*bdi2GetVer)(int type, void* image);
    int (*bdi2GetBoardType)(int type, void* image);
    int (*bdi2GetBoardSubType)(int type, void* image);
    int (*bdi2GetBoardVersion)(int type, void* image);
    int (*bdi2GetChannelCount)(int type, void* image, unsigned char slot);
    int (*bdi2GetYear)(int type, void* image);
    int (*bdi2GetSerial)(int type, void* image);
    int (*bdi2GetResources)(int type, void* image);
    int (*bdi2GetLinkCount)(int type, void* image);
    void (*bdi2MaskResources)(int type, void* image, unsigned char* resources,
                              unsigned char* channelCounts);
    int (*bdi2GetInternalSize)(int type);
    int (*bdi2GetDiffExtraSize)(int type);
};

// The USB hardware watchdog library ("libhwt.so").
class HWTLib : public KDynamicLibrary {
public:
    explicit HWTLib(const char* fileName = "libhwt.so");

    int (*hwtDevCount)();
    int (*hwtDevLinks)(int position);
    int (*hwtDevSerial)(int position);
    int (*hwtConfigure)(int position, int timeout, int links);
    int (*hwtStatus)(int position);
    int (*hwtStartWatch)(int position);
    int (*hwtStopWatch)(int position);
    int (*hwtPingWatch)(int position);
    void (*hwtDebugLog)(int on);
};

// A wave playback library of the platform; only the names are fixed here.
class KWaveLib : public KDynamicLibrary {
public:
    explicit KWaveLib(const char* fileName);

    int (*sndqStop)();
    int (*sndqStart)(void* context);
    int (*sndqPlay)(void* context);
    int (*sndqStopPlay)(void* context);
    int (*sndqAddToBuffer)(void* context, const void* data, int size);
};

// An entry point whose arguments and result belong to its library and to
// the one caller that casts it back.
using KUntypedEntry = void (*)();

// The ISDN protocol stack library ("libpristk.so"), opened by the ISDN manager.
class KISDNLib : public KDynamicLibrary {
public:
    explicit KISDNLib(const char* fileName = "libpristk.so");

    KUntypedEntry kIsdnInit;
    KUntypedEntry kIsdnShutDown;
    KUntypedEntry kIsdnIsLocalFree;
    KUntypedEntry kIsdnIsLinkUp;
    KUntypedEntry kIsdnIsRemoteFree;
    KUntypedEntry kIsdnLinkDeactivateInd;
    KUntypedEntry kIsdnLinkActivateInd;
    KUntypedEntry kIsdnLinkDeactivateReq;
    KUntypedEntry kIsdnLinkActivateReq;
    KUntypedEntry kIsdnSetDDRDigitCount;
    KUntypedEntry kIsdnLinkConfigure;
    KUntypedEntry kIsdnLinkEnabledInd;
    KUntypedEntry kIsdnHostFreeInd;
    KUntypedEntry kIsdnHostBusyInd;
    KUntypedEntry kIsdnServerEntry;
    KUntypedEntry kIsdnCreateCall;
    KUntypedEntry kIsdnMessageInit;
    KUntypedEntry kIsdnPhyDataInd;
    KUntypedEntry kIsdnPhyDataConf;
    KUntypedEntry kIsdnRegisterInterfaceCallbacks;
    KUntypedEntry kIsdnSetConfig;
};

// The main library itself, for a program that drives it by loading it.
class KLibraryVX9 : public KDynamicLibrary {
public:
    explicit KLibraryVX9(const char* fileName);

    const char* (*vx9Start)(int major, int minor, int build);
    void (*vx9Stop)();
    void (*vx9RegisterEventHandler)(KEventHandler handler);
    void (*vx9RegisterAudioListener)(void* listener);
    int (*vx9SendCommand)(int device, VX9_COMMAND* command);
    int (*vx9SendRawCommand)(int device, int dsp, void* data, int size);
    int (*vx9RegisterMonitor)(KMonitorHandler events, KMonitorHandler commands,
                              KMonitorHandler buffers);
    int (*vx9GetDeviceConfig)(int device, int object, void* buffer, int size);
    int (*vx9GetDeviceStatus)(int device, int object, void* buffer, int size);
    int (*vx9GetDeviceCount)();
    int (*vx9GetDeviceType)(int device);
    int (*vx9GetEventParam)(VX9_EVENT* event, const char* name, char* buffer, int size);
    int (*vx9SetGlobalParam)(int param, int value);
    VX9_CMD_DEF* (*vx9GetCmdDef)(int deviceType, int isEvent, int code);
    KUntypedEntry unbound[3] = {};
    int (*vx9QueryInformation)(const char* query, char* buffer, int size);
    int (*vx9Ss7SendCustomMessage)(const unsigned char* data, int length);
    void (*vx9Ss7RegisterReceivedMessageCallback)(void (*callback)(unsigned char serviceIndicator,
                                                                   const unsigned char* data,
                                                                   unsigned int length));
};

// The SS7 library of a program that drives the SS7 stack by loading it.
class KSS7Lib : public KDynamicLibrary {
public:
    explicit KSS7Lib(char* path);

    KUntypedEntry ss7SendCommand;
    KUntypedEntry ss7RegisterEventHandler;
};
