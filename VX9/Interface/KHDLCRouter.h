#pragma once
// The HDLC manager of the boards and modules: it reassembles the frames
// that arrive in pieces, hands each whole frame to the stack that owns the
// link (the ISDN manager, the SS7 manager) or raises it to the application
// on Open CCS links, and turns activation and send requests into the
// device's transport operations.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "VX9/KSignaling.h"
#include "VX9/Interface/KHDLCManager.h"

class KLogger;

// The stacks that own HDLC links, as the router reaches them. An ISDN
// frame is allocated with malloc, one byte longer than its length (the link
// number follows it); the ISDN stack takes it over. An SS7 signal unit is
// only lent for the call: the SS7 side copies what it keeps.
class KHdlcOwners {
public:
    virtual ~KHdlcOwners() = default;
    virtual void IsdnPhyDataInd(KDevice* device, int link, uint8_t* frame, uint32_t length) = 0;
    virtual void IsdnPhyDataConf(KDevice* device, int link, int status) = 0;
    virtual void IsdnLinkActivateInd(KDevice* device, int link) = 0;
    virtual void IsdnLinkDeactivateInd(KDevice* device, int link) = 0;
    // The SS7 links go to the process's SS7 manager with an empty address:
    // the board is this process's. The manager is not made here: the
    // links' registration made it, and none runs while the library stops.
    virtual void Ss7SignalUnit(KDevice* device, int link, const uint8_t* frame, uint32_t length);
    virtual void Ss7SignalUnitInError(KDevice* device, int link);
    virtual void Ss7TransmissionRequest(KDevice* device, int link);
    virtual void Ss7LinkActivateInd(KDevice* device, int link);
    virtual void Ss7LinkDeactivateInd(KDevice* device, int link);
};

// The owners of the library's own HDLC manager, in use while no ISDN
// manager installed its router: frames of ISDN links have no receiver then
// and are dropped; SS7 links go to the process's SS7 manager as in every
// router.
class KHdlcLibraryOwners : public KHdlcOwners {
public:
    void IsdnPhyDataInd(KDevice* device, int link, uint8_t* frame, uint32_t length) override;
    void IsdnPhyDataConf(KDevice*, int, int) override {}
    void IsdnLinkActivateInd(KDevice*, int) override {}
    void IsdnLinkDeactivateInd(KDevice*, int) override {}
};

class KHDLCRouter : public KHDLCManager {
public:
    // Frames that grow past this are dropped up to their final part.
    static constexpr uint32_t MaxReassembledLength = 4096;
    static constexpr int EvHdlcDataRecv = 514;
    // Kinds of a received piece.
    enum PieceKind : int { kpMiddle = 0, kpFirst = 1, kpFinal = 2, kpComplete = 3 };

    explicit KHDLCRouter(KHdlcOwners& owners) : owners(owners) {}

    void LinkActivateInd(KDevice* device, int link) override;
    void LinkDeactivateInd(KDevice* device, int link) override;
    int LinkActivateRequest(KDevice* device, uint8_t link) override;
    void DataConf(KDevice* device, uint8_t* event) override;
    void DataInd(KDevice* device, uint8_t* event) override;
    void ErrorInd(KDevice* device, uint8_t* event) override;
    int PhyDataReq(KDevice* device, uint8_t link, const uint8_t* data, uint32_t length) override;
    void EnableRawEvents(bool on) override { rawEventsEnabled = on; }
    void HdlcPartialData(KDevice* device, int link, int kind, const uint8_t* data,
                         uint32_t length) override;

private:
    enum class Owner { None, Isdn, Ss7, Raw };
    struct PartialPacket {
        std::vector<uint8_t> bytes;
        bool tooLong = false;
    };

    static Owner OwnerOf(KSignaling signaling);
    static KSignaling SignalingOf(KDevice* device, int link);
    void Deliver(KDevice* device, int link, Owner owner, const uint8_t* frame, uint32_t length);
    void RaiseRawFrame(KDevice* device, int link, const uint8_t* frame, uint32_t length);
    static KLogger& Log();

    KHdlcOwners& owners;
    bool rawEventsEnabled = false;
    // Boards and modules insert from their own threads.
    std::mutex partialMutex;
    std::map<uint32_t, PartialPacket> partialPackets;
};
