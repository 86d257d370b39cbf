#pragma once
// The passive-recording E1 board (device type 3): it listens to both
// directions of a trunk, each as a link of 30 channels. The application
// sees each link's channels as 0 to 29 with the link in the event's object
// information; the two directions of a timeslot are paired.

#include "VX9/E1/KE1Device.h"

class KE1PRDevice : public KE1Device {
public:
    static constexpr uint32_t RecordingLinks = 2;
    static constexpr uint32_t RecordingChannels = 60;

    // Pairs a channel with the one of the other direction of its timeslot:
    // the Open R2 channels' forward pairing unless another is installed.
    using KForwardPairing = void (*)(const KChannelRef& channel, const KChannelRef& forward);

    KE1PRDevice();
    static void SetForwardPairing(KForwardPairing pairing) { forwardPairing = pairing; }

    void SetBridge(KBridge* port) override;
    void InitializeCallbacks() override;
    void SendFirmware() override;
    void ConfigReloaded() override;
    void SendEchoConfig() override {}
    void EnqueueEvent(int object, KEventBlock event) override;
    const char* GetDeviceFileName() const override { return "qpr300.dat"; }
    const char* GetDspBFileName() const override { return "q2e1pr.qfw"; }

private:
    void PairDirections();
    void SendChannelMixers();
    void ApplyAutoAgc();
    bool AutoAgcConfigured() const;

    static KForwardPairing forwardPairing;
};
