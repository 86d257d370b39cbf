#pragma once
// The signalling stacks that own the D channel or the signalling link of a
// link (the ISDN manager and the SS7 manager), as links use them; the HDLC
// manager is the board transports' own. One object per process; until one is installed every
// operation does nothing, so links of a process without those stacks still run their line
// configuration.

#include <cstdint>
#include <memory>

#include "VX9/KSignaling.h"

class KChannelGroupProfile;
class KDevice;

// The registration of a link with the ISDN stack.
struct KIsdnLink {
    uint32_t device = 0;    // serial
    uint8_t link = 0;       // index on the device
    uint8_t dChannel = 16;  // timeslot of the D channel: 23 on T1, else 16
    uint32_t signaling = 0;
    uint8_t reserved[3] = {};
    uint8_t t1 = 0;
    const KChannelGroupProfile* profile = nullptr;
};

class KLinkStacks {
public:
    virtual ~KLinkStacks() = default;

    // ISDN manager.
    virtual void ConfigureIsdnLink(const KIsdnLink& link) = 0;
    virtual void RemoveNai(KDevice* device, uint8_t link) = 0;
    virtual void IsdnLinkDeactivateInd(KDevice* device, int link) = 0;
    // The interface of a device link, -1 when none.
    virtual int GetNaiIndexFromHdlc(KDevice* device, uint8_t link, bool exact) = 0;
    virtual int IsdnLinkActivateRequest(uint32_t nai) = 0;

    // SS7 manager, created on first use: every process's stacks register
    // the link with the one SS7 manager, whoever else owns the links.
    virtual void AddSs7Link(KDevice* device, uint32_t link, KSignaling signaling);

    // Installs the process's stacks (null: back to the ones that do nothing).
    static void Install(std::unique_ptr<KLinkStacks> stacks);
    static KLinkStacks& Get();
};
