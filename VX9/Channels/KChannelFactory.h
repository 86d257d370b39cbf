#pragma once
// The channel class of each signalling on each kind of device.

#include <cstdint>

#include "VX9/KSignaling.h"

class KChannelGroup;
class KMixerChannel;

class KChannelFactory {
public:
    // What a device offers the signalling classes; the same for every
    // channel of one population.
    struct KPlace {
        uint32_t deviceType = 0;
        bool mixerDevice = false;
        bool obx = false;
        bool t1 = false;  // the group is populated for a T1 link
        bool hostRunR2 = false;  // the link's profile has the host run its R2
    };
    struct KCreated {
        KMixerChannel* channel;
        // An inactive channel stands in for a signalling the device cannot run.
        bool misfit;
    };

    // The channel of the timeslot at index.
    static KCreated Create(KChannelGroup* group, KSignaling signaling, const KPlace& place,
                           uint32_t index);

    // Puts a class of the caller's in place of a signalling's own on every
    // device (null: the signalling's own class again), so that a test can
    // watch what reaches the channels of a device it builds.
    using KClassCreator = KMixerChannel* (*)(KChannelGroup*);
    // Whether the channel runs R2 on the host.
    static bool RunsR2OnHost(KMixerChannel* channel);
    static void SetClass(KSignaling signaling, KClassCreator creator);
};
