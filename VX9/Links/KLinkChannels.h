#pragma once
// What a link does with the channels of its timeslots, one by one in
// channel order: the channel group of the link seen from the link. Each
// operation works on the channel through a counted reference, so a disposed
// channel throws KChannelRefException.

#include <memory>

#include "VX9/KSignaling.h"
#include "VX9/vx9api.h"

class KChannelGroup;
class KChannelList;

class KLinkChannels {
public:
    virtual ~KLinkChannels() = default;
    // The channel group behind, null when there is none.
    virtual KChannelGroup* Group() const { return nullptr; }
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

// The link's view of a channel group of its device (not owned).
class KLinkChannelGroup final : public KLinkChannels {
public:
    explicit KLinkChannelGroup(KChannelGroup& group) : group(group) {}
    KChannelGroup* Group() const override { return &group; }
    unsigned Count() const override;
    void PhysicalOk(unsigned channel) override;
    void PhysicalFail(unsigned channel, int cause) override;
    void GetStatus(unsigned channel, VX9_CHANNEL_STATUS* status) override;
    void ResetCas(unsigned channel) override;

private:
    KChannelGroup& group;
};

// Link channel groups added to a device's channel list.
class KDeviceLinkChannels final : public KLinkChannelFactory {
public:
    explicit KDeviceLinkChannels(KChannelList& list) : list(list) {}
    std::unique_ptr<KLinkChannels> AddChannels(KSignaling signaling, unsigned count) override;

private:
    KChannelList& list;
};
