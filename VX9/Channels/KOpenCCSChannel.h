#pragma once
// A timeslot whose common-channel signalling the application runs.

#include "VX9/Channels/KBasicChannel.h"

class KOpenCCSChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KOpenCCSChannel(KChannelGroup* group) : KBasicChannel(group, ksigOpenCCS, "E1") {}
};
