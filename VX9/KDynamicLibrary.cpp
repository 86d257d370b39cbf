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

KISDNLib::KISDNLib(const char* fileName) : KDynamicLibrary(fileName) {
    Bind(kIsdnInit, "kIsdnInit");
    Bind(kIsdnShutDown, "kIsdnShutDown");
    Bind(kIsdnIsLocalFree, "kIsdnIsLocalFree");
    Bind(kIsdnIsLinkUp, "kIsdnIsLinkUp");
    Bind(kIsdnIsRemoteFree, "kIsdnIsRemoteFree");
    Bind(kIsdnLinkDeactivateInd, "kIsdnLinkDeactivateInd");
    Bind(kIsdnLinkActivateInd, "kIsdnLinkActivateInd");
    Bind(kIsdnLinkDeactivateReq, "kIsdnLinkDeactivateReq");
    Bind(kIsdnLinkActivateReq, "kIsdnLinkActivateReq");
    Bind(kIsdnSetDDRDigitCount, "kIsdnSetDDRDigitCount");
    Bind(kIsdnLinkConfigure, "kIsdnLinkConfigure");
    Bind(kIsdnLinkEnabledInd, "kIsdnLinkEnabledInd");
    Bind(kIsdnHostFreeInd, "kIsdnHostFreeInd");
    Bind(kIsdnHostBusyInd, "kIsdnHostBusyInd");
    Bind(kIsdnServerEntry, "kIsdnServerEntry");
    Bind(kIsdnCreateCall, "kIsdnCreateCall");
    Bind(kIsdnMessageInit, "kIsdnMessageInit");
    Bind(kIsdnPhyDataInd, "kIsdnPhyDataInd");
    Bind(kIsdnPhyDataConf, "kIsdnPhyDataConf");
    Bind(kIsdnRegisterInterfaceCallbacks, "kIsdnRegisterInterfaceCallbacks");
    Bind(kIsdnSetConfig, "kIsdnSetConfig");
}

KLibraryVX9::KLibraryVX9(const char* fileName) : KDynamicLibrary(fileName) {
    Bind(vx9Start, "vx9Start");
    Bind(vx9Stop, "vx9Stop");
    Bind(vx9RegisterEventHandler, "vx9RegisterEventHandler");
    Bind(vx9RegisterAudioListener, "vx9RegisterAudioListener");
    Bind(vx9SendCommand, "vx9SendCommand");
    Bind(vx9SendRawCommand, "vx9SendRawCommand");
    Bind(vx9RegisterMonitor, "vx9RegisterMonitor");
    Bind(vx9GetDeviceConfig, "vx9GetDeviceConfig");
    Bind(vx9GetDeviceStatus, "vx9GetDeviceStatus");
    Bind(vx9GetDeviceCount, "vx9GetDeviceCount");
    Bind(vx9GetDeviceType, "vx9GetDeviceType");
    Bind(vx9GetEventParam, "vx9GetEventParam");
    Bind(vx9SetGlobalParam, "vx9SetGlobalParam");
    Bind(vx9GetCmdDef, "vx9GetCmdDef");
    Bind(vx9QueryInformation, "vx9QueryInformation");
    Bind(vx9Ss7SendCustomMessage, "vx9Ss7SendCustomMessage");
    Bind(vx9Ss7RegisterReceivedMessageCallback, "vx9Ss7RegisterReceivedMessageCallback");
}

KSS7Lib::KSS7Lib(char* path) : KDynamicLibrary(path) {
    Bind(ss7SendCommand, "ss7SendCommand");
    Bind(ss7RegisterEventHandler, "ss7RegisterEventHandler");
}
