#pragma once
// The caller-ID detector binding of an FXO channel: the channel's ring
// edges, received digits and FSK bytes go to the bound detector copy, and
// the copy's timers come back through the binding.

#include "VX9/CallerId/CallerIdDetector.h"
#include "VX9/CallerId/ChannelCallerId.h"

class ChannelCIdDetector : public ChannelCallerId<CallerIdDetector>, public InterfaceCIdDetector {
public:
    explicit ChannelCIdDetector(KMixerChannel* channel) : ChannelCallerId(channel) {}

    bool isCallerIdentified() override;
    bool isBeforeRing() override;
    int16_t getNumOfSkippedRings() override;
    void reset() override;
    void onRing(bool ringOn) override;
    bool onData(unsigned char data) override;
    int getCallerId(unsigned& category, rozozi::kstring& number, rozozi::kstring& name) override;
    bool getCallerIdHeader(char& header) override;

    using ChannelCallerId::updateConfig;
    // The detector of a configured profile (null: none).
    void updateConfig(const config::CallerIdDetectorProfile* configured);

    // A timer of a copy fired: it acts only while that copy is bound.
    void onTimer(uint64_t copy, unsigned slot, uint64_t ticket);
};
