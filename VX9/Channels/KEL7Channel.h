#pragma once
// The EL7 line signalling of a CAS link.

#include "VX9/Channels/KCASChannel.h"

class KEL7Channel : public KCASChannel {
public:
    explicit KEL7Channel(KChannelGroup* group) : KCASChannel(group, ksigCASEL7) {}
};
