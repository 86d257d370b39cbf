#pragma once
// R2 signalling of a board link, MFC tones from the board's DSPs.

#include "VX9/Channels/KCASChannel.h"

class KR2Channel : public KCASChannel {
public:
    explicit KR2Channel(KChannelGroup* group) : KCASChannel(group, ksigR2Digital) {}
};
