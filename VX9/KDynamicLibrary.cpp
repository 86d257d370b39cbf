#include "VX9/KDynamicLibrary.h"

#include "ROzozi/KHostSystem.h"

KDynamicLibrary::KDynamicLibrary(const char* fileName) {
    char* error = nullptr;
    handle = KHostSystem::LoadDllLibrary(fileName, &error);
    if (!handle) throw KBaseException("Error loading %s: %s", fileName, error ? error : "unknown error");
}

void* KDynamicLibrary::GetFunc(const char* name) {
    void* f = KHostSystem::GetDllProcAddress(handle, name);
    if (!f) throw KBaseException("Cannot load dynamic function: %s", name);
    return f;
}

BDILib::BDILib(const char* fileName) : KDynamicLibrary(fileName) {
    Bind(bdi2GetCheck, "bdi2GetCheck");
    Bind(bdi2GetVer, "bdi2GetVer");
    Bind(bdi2GetBoardType, "bdi2GetBoardType");
    Bind(bdi2GetBoardSubType, "bdi2GetBoardSubType");
    Bind(bdi2GetBoardVersion, "bdi2GetBoardVersion");
    Bind(bdi2GetChannelCount, "bdi2GetChannelCount");
    Bind(bdi2GetYear, "bdi2GetYear");
    Bind(bdi2GetSerial, "bdi2GetSerial");
    Bind(bdi2GetResources, "bdi2GetResources");
    Bind(bdi2GetLinkCount, "bdi2GetLinkCount");
    Bind(bdi2MaskResources, "bdi2MaskResources");
    Bind(bdi2GetInternalSize, "bdi2GetInternalSize");
    Bind(bdi2GetDiffExtraSize, "bdi2GetDiffExtraSize");
}

HWTLib::HWTLib(const char* fileName) : KDynamicLibrary(fileName) {
    Bind(hwtDevCount, "hwtDevCount");
    Bind(hwtDevLinks, "hwtDevLinks");
    Bind(hwtDevSerial, "hwtDevSerial");
    Bind(hwtConfigure, "hwtConfigure");
    Bind(hwtStatus, "hwtStatus");
    Bind(hwtStartWatch, "hwtStartWatch");
    Bind(hwtStopWatch, "hwtStopWatch");
    Bind(hwtPingWatch, "hwtPingWatch");
    Bind(hwtDebugLog, "hwtDebugLog");
}

KWaveLib::KWaveLib(const char* fileName) : KDynamicLibrary(fileName) {
    Bind(sndqStop, "sndqStop");
    Bind(sndqStart, "sndqStart");
    Bind(sndqPlay, "sndqPlay");
    Bind(sndqStopPlay, "sndqStopPlay");
    Bind(sndqAddToBuffer, "sndqAddToBuffer");
}
