#pragma once
// R2 whose line and register signals the application handles.

#include "VX9/Channels/KCASChannel.h"

class KOpenR2Channel : public KCASChannel {
public:
    explicit KOpenR2Channel(KChannelGroup* group) : KCASChannel(group, ksigOpenR2) {}
};
