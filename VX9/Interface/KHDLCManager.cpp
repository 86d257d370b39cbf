#include "VX9/Interface/KHDLCManager.h"

#include <atomic>
#include <cstdlib>

#include "ROzozi/KBaseException.h"
#include "VX9/Interface/KHDLCRouter.h"
#include "VX9/Interface/KInstalled.h"

namespace {
void CheckEvent(KDevice* device, uint8_t* event) {
    if (!device || !event)
        throw KBaseException("HDLC event without device or event bytes");
}
}  // namespace

// The library's own manager, installed on first use while no stack
// installed its own: link changes and frames of every link find a manager.
KHDLCManager& KHDLCManager::Instance() {
    return KInstalled<KHDLCManager>::GetOrInstall([] {
        static KHdlcLibraryOwners owners;
        return std::make_unique<KHDLCRouter>(owners);
    });
}

// ---- The library's own owners

void KHdlcLibraryOwners::IsdnPhyDataInd(KDevice*, int, uint8_t* frame, uint32_t) {
    std::free(frame);
}

void KHDLCManager::Install(std::unique_ptr<KHDLCManager> manager) {
    KInstalled<KHDLCManager>::Install(std::move(manager));
}

void KHDLCManager::EvtDataConf(KDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    CheckEvent(device, event);
    Instance().DataConf(device, event);
}

void KHDLCManager::EvtDataInd(KDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    CheckEvent(device, event);
    Instance().DataInd(device, event);
}

void KHDLCManager::EvtErrorInd(KDevice* device, uint8_t* event, VX9_CMD_DEF*) {
    CheckEvent(device, event);
    Instance().ErrorInd(device, event);
}

// A manager that routes no frames refuses to send and to reassemble, so
// that the missing joint shows in the log.
int KHDLCManager::PhyDataReq(KDevice*, uint8_t, const uint8_t*, uint32_t) {
    throw KNotImplementedException("Function %s not implemented", "KHDLCManager::PhyDataReq");
}

void KHDLCManager::EnableRawEvents(bool) {
    throw KNotImplementedException("Function %s not implemented", "KHDLCManager::EnableRawEvents");
}

void KHDLCManager::HdlcPartialData(KDevice*, int, int, const uint8_t*, uint32_t) {
    throw KNotImplementedException("Function %s not implemented", "KHDLCManager::HdlcPartialData");
}
