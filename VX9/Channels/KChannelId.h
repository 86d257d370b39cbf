#pragma once
// Names one timeslot of a channel group rather than one channel object: an
// id kept across operations reaches whichever channel serves the timeslot
// now, also after the group replaced its channels.

#include <cstdint>

#include "VX9/Channels/KChannelRef.h"
#include "VX9/KEventBlock.h"

class KChannel;
class KChannelGroup;
class KMixerChannel;

class KChannelId {
public:
    KChannelId() = default;
    // The channel of that number on the device of that number (below 99 an
    // index, else a serial); an unknown device or channel throws.
    KChannelId(uint32_t device, uint32_t channel);
    explicit KChannelId(const KChannelRef& channel);
    // A null channel gives an empty id.
    explicit KChannelId(const KMixerChannel* channel);

    // An empty id throws "KChannelId not initialized!".
    KChannelRef Ref() const;
    void PutEvent(KEventBlock event) const;

    // Keeps the channel counted until the expression that uses it ends.
    class KAccess {
    public:
        explicit KAccess(KChannelRef counted) : ref(std::move(counted)) {}
        KMixerChannel* operator->() const { return ref.Channel(); }

    private:
        KChannelRef ref;
    };
    KAccess operator->() const { return KAccess(Ref()); }

    bool IsEmpty() const { return group == nullptr; }
    KChannelGroup* GetGroup() const { return group; }
    uint32_t GetIndex() const { return index; }
    bool operator==(const KChannelId& other) const = default;

private:
    KChannelGroup* group = nullptr;
    uint32_t index = 0;
};
