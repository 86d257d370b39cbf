#pragma once
// The operations of a device's transport (its message handler) that links
// use, with the message handler's own signatures: a board sends board
// commands, a module its control messages. None answers a result; a
// transport reports through its exceptions and through events.

#include <cstdint>

class KChannelGroupProfile;
class KDevice;

class KLinkTransport {
public:
    virtual ~KLinkTransport() = default;
    // The line configuration of a link (on boards the E1 configuration commands).
    virtual void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) = 0;
    virtual void ConfigureCRC4(uint32_t link, bool on) = 0;
    virtual void StartLink(uint32_t link) = 0;
    virtual void StopLink(uint32_t link) = 0;
    virtual void HdlcLinkActivateRequest(KDevice* device, uint32_t link) = 0;
    // Answered later by the error counters of the link.
    virtual void RequestLinkErrors(KDevice* device, uint32_t link) = 0;
    virtual void ClearLinkErrors(KDevice* device, uint32_t link) = 0;
};
