/*
 * Lets code drive links and lines without knowing the transport beneath. Operations address either
 * a link by number or a channel by reference. Apart from the destructor all are pure virtual, so a
 * concrete transport needs a body for each; KNotImplementedHandler defines throwing ones with the
 * same signatures.
 */
#pragma once
// The link and line operations of a device's transport. Every device is
// built on one; the board transports implement it. An operation the
// transport cannot do throws KNotImplementedException; none returns a
// result: the transport answers through its exceptions and its events.

#include <cstdint>

#include "VX9/Handlers/KHook.h"
#include "VX9/Handlers/KRing.h"
#include "callprogress/KCallStatus.h"

// Declarations are enough for these three, used here only by pointer or reference. The enum types
// passed by value need their headers.
class KChannelGroupProfile;
class KChannelRef;
class KDevice;

class KMessageHandler {
public:
    // Virtual, so that deleting a transport through this interface runs the transport's own
    // destructor.
    virtual ~KMessageHandler() = default;

    virtual void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) = 0;
    virtual void ConfigureCRC4(uint32_t link, bool on) = 0;
    virtual void StartLink(uint32_t link) = 0;
    virtual void StopLink(uint32_t link) = 0;
    virtual void RequestLineState(const KChannelRef& channel) = 0;
    virtual void PreConnect(const KChannelRef& channel) = 0;
    virtual void ConfigureMFC(const KChannelRef& channel, KCallStatus status) = 0;
    virtual void EnableAudioCAS(const KChannelRef& channel, bool on) = 0;
    virtual void SendMfc(const KChannelRef& channel, uint8_t digit) = 0;
    virtual void SetLine(const KChannelRef& channel, uint8_t bits) = 0;
    virtual void SetDetectionTrigger(const KChannelRef& channel) = 0;
    // OffHook is 0 and OnHook is 1, so casting an "is off hook" flag would select the opposite
    // option.
    virtual void SetHook(const KChannelRef& channel, KHook::Options option) = 0;
    virtual void SetRing(const KChannelRef& channel, KRing::Options option) = 0;
    virtual void Flash(const KChannelRef& channel, uint32_t time) = 0;
    virtual void EnableHighImpedanceEvents(const KChannelRef& channel, bool on) = 0;
    virtual void SendModemControl(const KChannelRef& channel, uint32_t value) = 0;
    virtual void EnableModem(const KChannelRef& channel) = 0;
    virtual void DisableModem(const KChannelRef& channel) = 0;
    virtual void SendAtCommand(const KChannelRef& channel, const char* command, bool eol) = 0;
    virtual void GsmLedControl(const KChannelRef& channel, char led) = 0;
    virtual void SetAudioCCS(const KChannelRef& channel, int16_t value, bool on) = 0;
    // The last four operations take the device as well, unlike StartLink and the other link calls
    // above.
    virtual void HdlcLinkActivateRequest(KDevice* device, uint32_t link) = 0;
    virtual void HdlcPhysicalDataRequest(KDevice* device, uint32_t link, const void* data,
                                         uint32_t length) = 0;
    virtual void RequestLinkErrors(KDevice* device, uint32_t link) = 0;
    virtual void ClearLinkErrors(KDevice* device, uint32_t link) = 0;
};
