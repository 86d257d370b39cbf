#include "VX9/Devices/KDeviceManagerSource.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"
#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/Devices/KMixerDeviceCreator.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/FXS/KFXSRingThread.h"
#include "VX9/KApiGlobals.h"
#include "VX9/Links/KLinkMonitor.h"
#include "VX9/Neighbours/KBridge.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "VX9/RIViZ/KRivizInitializer.h"
#include "VX9/Interface/KCTbusConfig.h"
#include "ss7/KSs7Reload.h"

unsigned KDeviceManagerSource::BoardCount(KBridge& bridge) {
    return static_cast<unsigned>(bridge.Boards().size());
}

uint32_t KDeviceManagerSource::PrepareBoard(KBridge& bridge, unsigned board) {
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded");
    KBoardInitRecord& record = bridge.Boards().at(board);
    if (record.identification.empty()) {
        // The bridge reads the board's image once; the record keeps a copy.
        KVPD_Device_Type kind = record.kind;
        int length = 0;
        const uint8_t* image = bridge.StartDeviceVPD(&kind, record.handle, &length);
        record.kind = kind;
        record.identification.assign(image, image + std::max(length, 0));
    }
    return KBoardIdentification(*VPDLib, record.kind, record.identification.data()).Serial();
}

std::unique_ptr<KDevice> KDeviceManagerSource::CreateBoard(KBridge& bridge, unsigned board) {
    if (!VPDLib)
        throw KBaseException("The identification data library is not loaded");
    // The simulation file is read once per process, at the first board.
    static KDeviceTypeSimulation simulation;
    KMixerDeviceCreator creator(*VPDLib, simulation);
    return creator.CreateDevice(bridge, bridge.Boards().at(board));
}

void KDeviceManagerSource::MarkUsed(KBridge& bridge, unsigned board) {
    bridge.Boards().at(board).used = true;
}

void KDeviceManagerSource::LoadModules() {
    KRivizInitializer::Instance().LoadFixedList();
}

std::unique_ptr<KDevice> KDeviceManagerSource::CreateModule(uint32_t serial) {
    if (std::unique_ptr<KRivizDevice> device = KRivizInitializer::Instance().TakeDevice(serial))
        return device;
    throw KBaseException("OBX %u is not configured", serial);
}

std::unique_ptr<KDevice> KDeviceManagerSource::CreateSipDevice(uint32_t serial) {
    return std::make_unique<ZAruDevice>(serial);
}

void KDeviceManagerSource::CheckDevices() {
    if (KCTbusConfig* ctbus = KCTbusConfig::Find())
        ctbus->CheckConfigCTbus();
}

void KDeviceManagerSource::StartServices(KDeviceManager& manager) {
    if (KLinkMonitor* monitor = ProcessLinkMonitor())
        monitor->Start();
    KFXSRingThread::instance().Start(manager);
}

void KDeviceManagerSource::StopServices() {
    KFXSRingThread::destroy();
}

void KDeviceManagerSource::ReloadSS7() {
    vx9::ReloadSs7();
}
