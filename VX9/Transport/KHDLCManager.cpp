#include "VX9/Transport/KHDLCManager.h"

#include <mutex>

#include "ROzozi/KBaseException.h"

namespace {
std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<KHDLCManager>& Installed() {
    static std::unique_ptr<KHDLCManager> manager;
    return manager;
}

void CheckEvent(KDevice* device, uint8_t* event) {
    if (!device || !event)
        throw KBaseException("HDLC event without device or event bytes");
}
}  // namespace

KHDLCManager& KHDLCManager::Instance() {
    std::lock_guard<std::mutex> hold(InstanceMutex());
    if (!Installed())
        throw KNotImplementedException("Function %s not implemented", "KHDLCManager::Instance");
    return *Installed();
}

void KHDLCManager::Install(std::unique_ptr<KHDLCManager> manager) {
    std::lock_guard<std::mutex> hold(InstanceMutex());
    Installed() = std::move(manager);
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
