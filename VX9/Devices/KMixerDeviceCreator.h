#pragma once
// Turns a board that a bridge found into the device object of its type:
// the type and submodel come from the board's identification data, an
// optional file makes an E1 board behave as another device type, and one
// row per device type constructs its class.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/KConfigReader.h"
#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/Neighbours/KBridge.h"

class BDILib;
class KMixerDevice;

// The device-type simulation file: its readers stay silent on missing names.
class KDevTypesConfig : public KConfigReader {
public:
    void Warning(const char*) const override {}
};

// The simulation file "devtypes.cfg" of the work directory, read at the
// first board examined; editing it later needs a restart.
class KDeviceTypeSimulation {
public:
    // The simulated type of the serial, -1 when there is none.
    int TypeOf(uint16_t serial);

private:
    KDevTypesConfig devTypesCfg;
    bool devSimulationCfgRead = false;
};

// What the creator derives from the identification data.
struct KDeviceTypeOf {
    int type = 0;
    int subModel = 0;
};

class KMixerDeviceCreator {
public:
    using KMaker = std::unique_ptr<KMixerDevice> (*)(const KBoardIdentification& board);
    // One device type: the bridge that finds its boards and its class.
    struct KRow {
        int type;
        KBridgeType bridge;
        const char* className;
        KMaker make;  // null while the library has no class for the type
        bool (*acceptsResources)(uint32_t resources);  // null: no check
    };
    static constexpr int NoDevice = 8;
    static const std::vector<KRow>& Rows();

    KMixerDeviceCreator(const BDILib& library, KDeviceTypeSimulation& simulation)
        : library(library), simulation(simulation) {}

    // Type and submodel of the image; a simulated type rewrites the image's
    // resources and channel counts. Throws KBaseException for a simulation
    // the board cannot take.
    KDeviceTypeOf CreateDeviceType(std::vector<uint8_t>& image, KVPD_Device_Type kind);
    // The device of the board, not yet initialised; null for a board that
    // makes no device. Throws KBaseException when no device can be made.
    std::unique_ptr<KMixerDevice> CreateDevice(KBridge& bridge, KBoardInitRecord& record);

private:
    static const KRow* RowOf(int type, KBridgeType bridge);
    std::unique_ptr<KMixerDevice> Make(const KRow& row, const KBoardIdentification& board);

    const BDILib& library;
    KDeviceTypeSimulation& simulation;
};
