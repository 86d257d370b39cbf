/*
 * Turns the untyped entry points of a loaded ISDN library into a table of typed function pointers.
 * From fills the table entry by entry, and Cast takes the target type from the member it fills.
 */
#include "VX9/ISDN/KIsdnStackApi.h"

#include "VX9/KDynamicLibrary.h"

namespace {
// Function is deduced from the member, so a wrong pairing of entry and member still compiles and
// shows up only when called.
template <typename Function>
void Cast(KUntypedEntry entry, Function& function) {
    function = reinterpret_cast<Function>(entry);
}
}  // namespace

KIsdnStackApi KIsdnStackApi::From(const KISDNLib& l) {
    KIsdnStackApi api;
    Cast(l.kIsdnInit, api.Init);
    Cast(l.kIsdnShutDown, api.ShutDown);
    Cast(l.kIsdnRegisterInterfaceCallbacks, api.RegisterInterfaceCallbacks);
    Cast(l.kIsdnLinkConfigure, api.LinkConfigure);
    Cast(l.kIsdnSetConfig, api.SetConfig);
    Cast(l.kIsdnSetDDRDigitCount, api.SetDDRDigitCount);
    Cast(l.kIsdnLinkEnabledInd, api.LinkEnabledInd);
    Cast(l.kIsdnLinkActivateInd, api.LinkActivateInd);
    Cast(l.kIsdnLinkDeactivateInd, api.LinkDeactivateInd);
    Cast(l.kIsdnLinkActivateReq, api.LinkActivateReq);
    Cast(l.kIsdnLinkDeactivateReq, api.LinkDeactivateReq);
    Cast(l.kIsdnPhyDataInd, api.PhyDataInd);
    Cast(l.kIsdnPhyDataConf, api.PhyDataConf);
    Cast(l.kIsdnMessageInit, api.MessageInit);
    Cast(l.kIsdnServerEntry, api.ServerEntry);
    Cast(l.kIsdnCreateCall, api.CreateCall);
    Cast(l.kIsdnIsLinkUp, api.IsLinkUp);
    return api;
}
