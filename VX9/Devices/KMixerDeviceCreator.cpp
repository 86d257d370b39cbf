#include "VX9/Devices/KMixerDeviceCreator.h"

#include <array>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/kstring.h"
#include "VX9/Conference/KConfDevice.h"
#include "VX9/E1/KE1FXSSpxDevice.h"
#include "VX9/E1/KE1PRDevice.h"
#include "VX9/E1/KE1SpxDevice.h"
#include "VX9/E1/KnE1Device.h"
#include "VX9/FXO/KFXODevice.h"
#include "VX9/FXO/KFXOVoIPDevice.h"
#include "VX9/FXS/KFXSDevice.h"
#include "VX9/Gateway/KE1AdHocDevice.h"
#include "VX9/Gateway/KE1GWDevice.h"
#include "VX9/Gateway/KE1IPDevice.h"
#include "VX9/Mixer/KMixerLog.h"
#include "VX9/GSM/KGsmDevice.h"
#include "VX9/GSM/KGsmUSBDevice.h"

namespace {

template <typename Device>
std::unique_ptr<KMixerDevice> Plain(const KBoardIdentification&) {
    return std::make_unique<Device>();
}

// The ad hoc board reads its behaviour from the identification data.
std::unique_ptr<KMixerDevice> AdHoc(const KBoardIdentification& identification) {
    return std::make_unique<KE1AdHocDevice>(
        identification.Image(), static_cast<KVPD_Device_Type>(identification.Kind()));
}

bool GatewayResources(uint32_t resources) {
    return resources == 34 || resources == 30;
}
bool IpResources(uint32_t resources) {
    return resources == 60;
}

// How a simulated type rewrites the identification data of an E1 board.
enum KSubmodelChange { kscNone, kscZeroUnlessTwo, kscTwoBecomesThree };
struct KSimulation {
    std::array<int, 3> types;  // -1 fills the unused places
    uint32_t resources;
    bool noChannels;
    KSubmodelChange subModel;
};
constexpr KSimulation kSimulations[] = {
    {{0, 7, -1}, 0, false, kscNone},
    {{2, -1, -1}, 0, true, kscZeroUnlessTwo},
    {{3, -1, -1}, 0, false, kscTwoBecomesThree},
    {{4, 9, 10}, 34, false, kscNone},
    {{6, 8, -1}, 60, false, kscNone},
    {{11, 12, -1}, 4, false, kscNone},
    {{14, -1, -1}, 2, false, kscNone},
    {{15, -1, -1}, 1, false, kscNone},
};

const KSimulation* SimulationOf(int type) {
    for (const KSimulation& simulation : kSimulations)
        for (int listed : simulation.types)
            if (listed == type)
                return &simulation;
    return nullptr;
}

int ChangedSubmodel(KSubmodelChange change, int subModel) {
    switch (change) {
        case kscZeroUnlessTwo:
            return subModel == 2 ? 2 : 0;
        case kscTwoBecomesThree:
            return subModel == 2 ? 3 : subModel;
        case kscNone:
            break;
    }
    return subModel;
}

}  // namespace

const std::vector<KMixerDeviceCreator::KRow>& KMixerDeviceCreator::Rows() {
    static const std::vector<KRow> rows = {
        {0, kbtPci, "KnE1Device", &Plain<KnE1Device>, nullptr},
        {1, kbtPci, "KFXODevice", &Plain<KFXODevice>, nullptr},
        {2, kbtPci, "KConfDevice", &Plain<KConfDevice>, nullptr},
        {3, kbtPci, "KE1PRDevice", &Plain<KE1PRDevice>, nullptr},
        {4, kbtPci, "KE1GWDevice", &Plain<KE1GWDevice>, &GatewayResources},
        {5, kbtPci, "KFXOVoIPDevice", &Plain<KFXOVoIPDevice>, nullptr},
        {6, kbtPci, "KE1IPDevice", &Plain<KE1IPDevice>, &IpResources},
        {7, kbtPci, "KE1SpxDevice", &Plain<KE1SpxDevice>, nullptr},
        {9, kbtPci, "KFXSDevice", &Plain<KFXSDevice>, nullptr},
        {10, kbtPci, "KFXSSpxDevice", &Plain<KFXSSpxDevice>, nullptr},
        {11, kbtPci, "KGsmDevice", &Plain<KGsmDevice>, nullptr},
        {12, kbtPci, "KGsmSpxDevice", &Plain<KGsmSpxDevice>, nullptr},
        {13, kbtPci, "KE1AdHocDevice", &AdHoc, nullptr},
        {14, kbtUsb, "KGsmUSBDevice", &Plain<KGsmUSBDevice>, nullptr},
        {15, kbtUsb, "KGsmUSBSpxDevice", &Plain<KGsmUSBSpxDevice>, nullptr},
        {16, kbtPci, "KE1FXSSpxDevice", &Plain<KE1FXSSpxDevice>, nullptr},
    };
    return rows;
}

const KMixerDeviceCreator::KRow* KMixerDeviceCreator::RowOf(int type, KBridgeType bridge) {
    for (const KRow& row : Rows())
        if (row.type == type && row.bridge == bridge)
            return &row;
    return nullptr;
}

int KDeviceTypeSimulation::TypeOf(uint16_t serial) {
    if (!devSimulationCfgRead) {
        devSimulationCfgRead = true;
        try {
            devTypesCfg.LoadFile(
                rozozi::fstring("%sdevtypes.cfg", KHostSystem::GetWorkDirectory()).c_str(), false);
        } catch (const std::exception&) {
            // No file (or an unreadable one): no board is simulated.
        }
    }
    try {
        return devTypesCfg.GetIntDef(rozozi::fstring("%u", serial).c_str(), -1);
    } catch (const std::exception&) {
        return -1;
    }
}

KDeviceTypeOf KMixerDeviceCreator::CreateDeviceType(std::vector<uint8_t>& image,
                                                    KVPD_Device_Type kind) {
    KBoardIdentification board(library, kind, image.data());
    KDeviceTypeOf found{board.DeviceType(), board.SubType()};
    const uint16_t serial = board.Serial();
    if (!board.IsValid())
        MixerWarning(serial, "Device [dev:%d type:%d] - has VPD problems.", serial,
                     static_cast<int>(kind));
    const int simulated = simulation.TypeOf(serial);
    if (simulated < 0)
        return found;
    const int links = board.LinkCount();
    if (found.type != 0 || links <= 1) {
        MixerWarning(serial,
                     "Unable to simulate device type [dev:%d links:%d type:%d] - this device does "
                     "not accept simulation.",
                     serial, links, found.type);
        return found;
    }
    const KSimulation* simulation = SimulationOf(simulated);
    if (!simulation)
        throw KBaseException(
            "Unable to simulate device type [dev:%d links:%d type:%d] para [%d] - incompatiple "
            "device types.",
            serial, links, 0, simulated);
    std::array<uint8_t, KBoardIdentification::SlotCount> counts{30, 30, 0, 0, 0, 0, 0, 0};
    if (simulation->noChannels)
        counts.fill(0);
    found.subModel = ChangedSubmodel(simulation->subModel, found.subModel);
    board.MaskResources(simulation->resources, counts);
    found.type = simulated;
    return found;
}

std::unique_ptr<KMixerDevice> KMixerDeviceCreator::CreateDevice(KBridge& bridge,
                                                                KBoardInitRecord& record) {
    const KDeviceTypeOf found = CreateDeviceType(record.identification, record.kind);
    const KBoardIdentification board(library, record.kind, record.identification.data());
    const uint16_t serial = board.Serial();
    const int type = found.type & 0x7F;
    const KBridgeType bridgeType = bridge.GetType();
    if (bridgeType != kbtPci && bridgeType != kbtUsb)
        throw KBaseException("Invalid bridge interface type[ %i ]!", static_cast<int>(bridgeType));
    if (bridgeType == kbtPci && type == NoDevice)
        return nullptr;
    const KRow* row = RowOf(type, bridgeType);
    if (!row)
        throw KBaseException(bridgeType == kbtPci ? "Hardware error, unknow pci/pcie device: %i"
                                                  : "Hardware error, unknow usb device: %i",
                             serial);
    if (row->acceptsResources && !row->acceptsResources(board.Resources()))
        throw KBaseException("VoIP board[%i] hardware error", serial);
    std::unique_ptr<KMixerDevice> device = Make(*row, board);
    device->SetBoardIdentity(record.handle, record.kind, record.identification,
                             static_cast<uint32_t>(type), static_cast<uint32_t>(found.subModel),
                             serial);
    return device;
}

std::unique_ptr<KMixerDevice> KMixerDeviceCreator::Make(const KRow& row,
                                                        const KBoardIdentification& board) {
    const uint16_t serial = board.Serial();
    if (!row.make) {
        MixerWarning(serial, "Device type %d (%s) is not available in this library (dev=%u)",
                     row.type, row.className, serial);
        throw KBaseException("Device type %d (%s) is not available in this library (dev=%u)",
                             row.type, row.className, serial);
    }
    return row.make(board);
}
