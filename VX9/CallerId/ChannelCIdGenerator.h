#pragma once
// The caller-ID generator binding of an FXS channel: what the ring
// scheduler and the channel ask goes to the bound generator copy.

#include "VX9/CallerId/CallerIdGenerator.h"
#include "VX9/CallerId/ChannelCallerId.h"

class ChannelCIdGenerator : public ChannelCallerId<CallerIdGenerator>,
                            public InterfaceCIdGenerator {
public:
    explicit ChannelCIdGenerator(KMixerChannel* channel) : ChannelCallerId(channel) {}

    bool isCallerIdentified() override;
    bool isBeforeRing() override;
    int16_t getNumOfSkippedRings() override;
    uint32_t getCallerIdDuration() override;
    uint32_t getGuardTime() override;
    int setParameters(KMakeCallParams* params) override;
    // Only while a caller ID can be sent.
    int sendCallerId() override;

    using ChannelCallerId::updateConfig;
    // The generator of a configured profile (null: none).
    void updateConfig(const config::CallerIdGeneratorProfile* configured);
};
