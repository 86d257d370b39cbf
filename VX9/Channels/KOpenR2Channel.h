#pragma once
// R2 whose line and register signals the application handles.

#include <cstdint>

#include "VX9/Channels/KCASChannel.h"

class KOpenR2Channel : public KCASChannel {
public:
    static constexpr int32_t NoForwardChannel = -1;

    explicit KOpenR2Channel(KChannelGroup* group) : KCASChannel(group, ksigOpenR2) {}

    // On a passive module each direction of a call has its own link: the
    // device channel that carries the other direction of this one.
    void SetForwardChannel(int32_t channel) { forwardChannel = channel; }
    int32_t GetForwardChannel() const { return forwardChannel; }

private:
    int32_t forwardChannel = NoForwardChannel;
};
