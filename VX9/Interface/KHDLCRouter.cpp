#include "VX9/Interface/KHDLCRouter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHex.h"
#include "ROzozi/KLogger.h"
#include "VX9/KDevice.h"
#include "VX9/KEventBlock.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/KLinkApiLog.h"
#include "VX9/Links/KLinkSignalings.h"
#include "VX9/SS7/KSS7BoardLinks.h"

namespace {
// A module ends each final or whole piece with two check bytes.
constexpr uint32_t ModuleTrailer = 2;
// The warning shows this many gathered bytes.
constexpr uint32_t WarningDataBytes = 20;

uint32_t KeyOf(KDevice* device, int link) {
    return static_cast<uint32_t>(device->GetSerial()) << 16 | static_cast<uint32_t>(link & 0xFFFF);
}

// A frame buffer as the stacks take it: the frame, then the link number.
uint8_t* FrameBuffer(const uint8_t* frame, uint32_t length, int link) {
    auto* buffer = static_cast<uint8_t*>(malloc(length + 1));
    if (!buffer)
        throw KBaseException("Out of memory for an HDLC frame of %u bytes", length);
    if (length)
        memcpy(buffer, frame, length);
    buffer[length] = static_cast<uint8_t>(link);
    return buffer;
}
}  // namespace

// ---- SS7 links ------------------------------------------------------------------------

namespace {
// The process's SS7 manager, which the registration of the ISUP links made.
// An event while there is none (the library stopping) is dropped, so that
// the stop never makes a manager again; a program without SS7 manager
// refuses, so that the missing joint shows where the board event is
// handled.
KSS7BoardLinks* Ss7Manager(KDevice* device, int link) {
    if (KSS7BoardLinks* manager = KSS7BoardLinks::Get(false))
        return manager;
    if (!KSS7BoardLinks::Installed())
        throw KNotImplementedException("Function %s not implemented",
                                       "KHdlcOwners (no SS7 manager)");
    LinkApiLog().LogLink(klNotice, device->GetSerial(), link,
                         "SS7 link event dropped: no SS7 manager is running");
    return nullptr;
}
}  // namespace

void KHdlcOwners::Ss7SignalUnit(KDevice* device, int link, const uint8_t* frame,
                                uint32_t length) {
    if (KSS7BoardLinks* manager = Ss7Manager(device, link))
        manager->SignalUnit(device->GetSerial(), link, frame, length, rozozi::kstring());
}

void KHdlcOwners::Ss7SignalUnitInError(KDevice* device, int link) {
    if (KSS7BoardLinks* manager = Ss7Manager(device, link))
        manager->SignalUnitInError(device->GetSerial(), link, rozozi::kstring());
}

void KHdlcOwners::Ss7TransmissionRequest(KDevice* device, int link) {
    if (KSS7BoardLinks* manager = Ss7Manager(device, link))
        manager->TransmissionRequest(device->GetSerial(), link, rozozi::kstring());
}

void KHdlcOwners::Ss7LinkActivateInd(KDevice* device, int link) {
    if (KSS7BoardLinks* manager = Ss7Manager(device, link))
        manager->LinkActivateInd(device->GetSerial(), link, rozozi::kstring());
}

void KHdlcOwners::Ss7LinkDeactivateInd(KDevice* device, int link) {
    if (KSS7BoardLinks* manager = Ss7Manager(device, link))
        manager->LinkDeactivateInd(device->GetSerial(), link, rozozi::kstring());
}

// ---- Router ---------------------------------------------------------------------------

KLogger& KHDLCRouter::Log() {
    return LinkApiLog();
}

KHDLCRouter::Owner KHDLCRouter::OwnerOf(KSignaling signaling) {
    if (IsIsdnSignaling(signaling))
        return Owner::Isdn;
    if (IsSs7Signaling(signaling))
        return Owner::Ss7;
    if (signaling == ksigOpenCCS)
        return Owner::Raw;
    return Owner::None;
}

KSignaling KHDLCRouter::SignalingOf(KDevice* device, int link) {
    return device->GetLinkSignaling(link);
}

void KHDLCRouter::LinkActivateInd(KDevice* device, int link) {
    switch (OwnerOf(SignalingOf(device, link))) {
    case Owner::Isdn:
        owners.IsdnLinkActivateInd(device, link);
        break;
    case Owner::Ss7:
        owners.Ss7LinkActivateInd(device, link);
        break;
    default:
        break;
    }
}

void KHDLCRouter::LinkDeactivateInd(KDevice* device, int link) {
    switch (OwnerOf(SignalingOf(device, link))) {
    case Owner::Isdn:
        owners.IsdnLinkDeactivateInd(device, link);
        break;
    case Owner::Ss7:
        owners.Ss7LinkDeactivateInd(device, link);
        break;
    default:
        break;
    }
}

int KHDLCRouter::LinkActivateRequest(KDevice* device, uint8_t link) {
    device->GetMessageHandler().HdlcLinkActivateRequest(device, link);
    return 0;
}

int KHDLCRouter::PhyDataReq(KDevice* device, uint8_t link, const uint8_t* data, uint32_t length) {
    device->GetMessageHandler().HdlcPhysicalDataRequest(device, link, data, length);
    return 0;
}

void KHDLCRouter::DataInd(KDevice* device, uint8_t* event) {
    // Byte 1 counts the link and kind bytes and the data.
    const uint32_t length = event[1] >= 2 ? event[1] - 2u : 0u;
    HdlcPartialData(device, event[2], event[3], event + 4, length);
}

void KHDLCRouter::DataConf(KDevice* device, uint8_t* event) {
    const int link = event[2];
    const KSignaling signaling = SignalingOf(device, link);
    if (OwnerOf(signaling) == Owner::Isdn)
        owners.IsdnPhyDataConf(device, link, event[3]);
    else if (signaling == ksigISUP)
        owners.Ss7TransmissionRequest(device, link);
}

void KHDLCRouter::ErrorInd(KDevice* device, uint8_t*) {
    Log().Notice("Device[%d]: ErrorInd-Physical Error!", device->GetSerial());
}

void KHDLCRouter::HdlcPartialData(KDevice* device, int link, int kind, const uint8_t* data,
                                  uint32_t length) {
    const KSignaling signaling = SignalingOf(device, link);
    const Owner owner = OwnerOf(signaling);
    if (owner == Owner::None)
        return;
    const uint32_t trailer = device->IsOBX() ? ModuleTrailer : 0;
    const int serial = device->GetSerial();
    std::vector<uint8_t> frame;  // a whole frame to deliver, without its check bytes
    bool deliver = false;
    {
        std::lock_guard<std::mutex> hold(partialMutex);
        PartialPacket& entry = partialPackets[KeyOf(device, link)];
        switch (kind) {
        case kpComplete:
            entry.tooLong = false;
            // A piece shorter than the check bytes carries no frame.
            if (length >= trailer) {
                frame.assign(data, data + (length - trailer));
                deliver = true;
            }
            break;
        case kpFirst:
            entry.bytes.assign(data, data + length);
            entry.tooLong = false;
            break;
        case kpMiddle:
            if (entry.bytes.empty()) {
                Log().LogLink(klNotice, serial, link,
                              "         - PartialPacket[len=%d]-Middle packet without the initial one.",
                              static_cast<int>(length));
            } else if (entry.bytes.size() + length <= MaxReassembledLength) {
                entry.bytes.insert(entry.bytes.end(), data, data + length);
            } else if (!entry.tooLong) {
                const uint32_t shown = std::min<uint32_t>(WarningDataBytes, entry.bytes.size());
                Log().LogLink(klWarning, serial, link,
                              "         - Reassembled packet too long (>%d) (data=%s...)",
                              static_cast<int>(MaxReassembledLength),
                              rozozi::DataToHex(entry.bytes.data(), shown, "").c_str());
                entry.tooLong = true;
            }
            break;
        case kpFinal:
            if (entry.bytes.empty()) {
                Log().LogLink(klNotice, serial, link,
                              "         - PartialPacket[len=%d]-Final packet without the initial one.",
                              static_cast<int>(length));
                break;
            }
            if (!entry.tooLong) {
                entry.bytes.insert(entry.bytes.end(), data, data + length);
                if (entry.bytes.size() >= trailer) {
                    frame.assign(entry.bytes.begin(), entry.bytes.end() - trailer);
                    deliver = true;
                }
            }
            entry.bytes.clear();
            break;
        default:
            Log().LogLink(klNotice, serial, link, "         - DataInd[ctrl=0x%02X, len=%d] - Invalid ctrl",
                          static_cast<unsigned>(kind), static_cast<int>(length));
            entry.bytes.clear();
            if (signaling == ksigISUP)
                owners.Ss7SignalUnitInError(device, link);
            break;
        }
    }
    if (deliver)
        Deliver(device, link, owner, frame.data(), static_cast<uint32_t>(frame.size()));
}

void KHDLCRouter::Deliver(KDevice* device, int link, Owner owner, const uint8_t* frame,
                          uint32_t length) {
    switch (owner) {
    case Owner::Isdn:
        owners.IsdnPhyDataInd(device, link, FrameBuffer(frame, length, link), length);
        break;
    case Owner::Ss7:
        owners.Ss7SignalUnit(device, link, frame, length);
        break;
    case Owner::Raw:
        if (rawEventsEnabled)
            RaiseRawFrame(device, link, frame, length);
        break;
    case Owner::None:
        break;
    }
}

void KHDLCRouter::RaiseRawFrame(KDevice* device, int link, const uint8_t* frame, uint32_t length) {
    const rozozi::kstring hex = rozozi::DataToHex(frame, length, " ");
    const rozozi::kstring text = rozozi::kstring("data=\"") + hex + "\"";
    KLink* target = device->GetLink(static_cast<uint32_t>(link));
    target->PutEvent(NewTextEventBlock(EvHdlcDataRecv, 0, 0, 0, text.c_str(), VX9_OBJ_LINK));
}
