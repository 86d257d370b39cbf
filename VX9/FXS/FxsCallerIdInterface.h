#pragma once
// The caller-ID part of an FXS line: the generator bound to the line's
// caller-ID profile. The ring interface asks it for the caller-ID timing
// and has it send the caller ID at the right moment of the ring cadence.

#include "VX9/CallerId/ChannelCIdGenerator.h"

class KMixerChannel;

class FxsCallerIdInterface {
public:
    explicit FxsCallerIdInterface(KMixerChannel* channel) : generator(channel) {}
    virtual ~FxsCallerIdInterface() = default;

    // The channel that owns this interface.
    virtual KMixerChannel* getFxsChannel() = 0;

protected:
    ChannelCIdGenerator generator;
};
