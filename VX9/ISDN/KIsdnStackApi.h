#pragma once
// The functions of the ISDN stack library as the main library calls them:
// bound by name from libpristk.so, or given by a test.

#include <memory>

#include "KIsdn/KIsdnExports.h"

class KISDNLib;

struct KIsdnStackApi {
    decltype(&kIsdnInit) Init = nullptr;
    decltype(&kIsdnShutDown) ShutDown = nullptr;
    decltype(&kIsdnRegisterInterfaceCallbacks) RegisterInterfaceCallbacks = nullptr;
    decltype(&kIsdnLinkConfigure) LinkConfigure = nullptr;
    decltype(&kIsdnSetConfig) SetConfig = nullptr;
    decltype(&kIsdnSetDDRDigitCount) SetDDRDigitCount = nullptr;
    decltype(&kIsdnLinkEnabledInd) LinkEnabledInd = nullptr;
    decltype(&kIsdnLinkActivateInd) LinkActivateInd = nullptr;
    decltype(&kIsdnLinkDeactivateInd) LinkDeactivateInd = nullptr;
    decltype(&kIsdnLinkActivateReq) LinkActivateReq = nullptr;
    decltype(&kIsdnLinkDeactivateReq) LinkDeactivateReq = nullptr;
    decltype(&kIsdnPhyDataInd) PhyDataInd = nullptr;
    decltype(&kIsdnPhyDataConf) PhyDataConf = nullptr;
    decltype(&kIsdnMessageInit) MessageInit = nullptr;
    decltype(&kIsdnServerEntry) ServerEntry = nullptr;
    decltype(&kIsdnCreateCall) CreateCall = nullptr;
    decltype(&kIsdnIsLinkUp) IsLinkUp = nullptr;

    // The entry points of a loaded library, cast back to their types.
    static KIsdnStackApi From(const KISDNLib& library);
};
