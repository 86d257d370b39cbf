#pragma once
// What a link does with the channels of its timeslots, one by one in
// channel order: the channel group of the link seen from the link. Each
// operation works on the channel through a counted reference, so a disposed
// channel throws KChannelRefException.

#include <memory>

#include "VX9/KSignaling.h"
#include "VX9/vx9api.h"

class KLinkChannels {
public:
    virtual ~KLinkChannels() = default;
    virtual unsigned Count() const = 0;
    // The line came up: the channel may take calls again.
    virtual void PhysicalOk(unsigned channel) = 0;
    // The line went down: the channel ends its call with the given cause.
    virtual void PhysicalFail(unsigned channel, int cause) = 0;
    virtual void GetStatus(unsigned channel, VX9_CHANNEL_STATUS* status) = 0;
    // Returns a CAS channel to idle line signalling; a channel of another
    // class throws KChannelRefException "Invalid channel conversion to %s.".
    virtual void ResetCas(unsigned channel) = 0;
};

// Creates the channel group of a link on its device's channel list.
class KLinkChannelFactory {
public:
    virtual ~KLinkChannelFactory() = default;
    virtual std::unique_ptr<KLinkChannels> AddChannels(KSignaling signaling, unsigned count) = 0;
};
