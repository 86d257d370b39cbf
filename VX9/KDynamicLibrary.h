#pragma once
// Bindings of the helper libraries that the main library opens by file name
// at run time: every entry point is bound at construction, and a binding
// fails as a whole when one of them is missing.

#include "ROzozi/KBaseException.h"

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
    void (*bdi2MaskResources)(int type, void* image, unsigned char* resources, unsigned char* channelCounts);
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
