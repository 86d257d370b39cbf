#pragma once
// The HDLC links of the boards: link activation towards the ISDN and SS7
// managers, and the board's HDLC data events. The ISDN manager installs its
// router; without one the first use installs the library's own router.

#include <cstdint>
#include <memory>

#include "VX9/vx9api.h"

class KDevice;

class KHDLCManager {
public:
    virtual ~KHDLCManager() = default;
    virtual void LinkActivateInd(KDevice* device, int link) = 0;
    virtual void LinkDeactivateInd(KDevice* device, int link) = 0;
    // The device message handler's activation request; answers 0.
    virtual int LinkActivateRequest(KDevice* device, uint8_t link) = 0;
    virtual void DataConf(KDevice* device, uint8_t* event) = 0;
    virtual void DataInd(KDevice* device, uint8_t* event) = 0;
    virtual void ErrorInd(KDevice* device, uint8_t* event) = 0;
    // Sends one frame on the link through the device's transport; answers 0.
    virtual int PhyDataReq(KDevice* device, uint8_t link, const uint8_t* data, uint32_t length);
    // Raw frame events of the links that no stack owns (Open CCS).
    virtual void EnableRawEvents(bool on);
    // One piece of a received frame: kind 0 middle, 1 first, 2 final, 3 whole.
    virtual void HdlcPartialData(KDevice* device, int link, int kind, const uint8_t* data,
                                 uint32_t length);

    // The handlers of the HDLC board events 0xE5, 0xE6 and 0xE9, called in
    // the immediate pass; null device or event bytes are refused.
    static void EvtDataConf(KDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static void EvtDataInd(KDevice* device, uint8_t* event, VX9_CMD_DEF* row);
    static void EvtErrorInd(KDevice* device, uint8_t* event, VX9_CMD_DEF* row);

    // The process's manager, installed on first use when none is.
    static KHDLCManager& Instance();
    static void Install(std::unique_ptr<KHDLCManager> manager);
};
