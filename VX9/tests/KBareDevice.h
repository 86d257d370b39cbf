#pragma once
// A device that provides nothing beyond the device base: no links, no DSP
// features, channel queries that answer nothing. Tests and benchmarks
// derive what they look at.

#include "VX9/KDevice.h"
#include "VX9/tests/KNoTransport.h"

namespace vx9test {

class KBareDevice : public KDevice {
public:
    explicit KBareDevice(KEventQueue::Delivery delivery = {})
        : KDevice(NoTransport(), std::move(delivery)) {}
    // A device whose channels reach the hardware through the given handler.
    KBareDevice(KMessageHandler& handler, KEventQueue::Delivery delivery)
        : KDevice(handler, std::move(delivery)) {}
    const char* GetDeviceFileName() const override { return "bare.dat"; }
    bool HasE1() const override { return false; }
    bool IsReady() const override { return true; }
    KDspHandler* GetDefaultDspHandler() override { return &NoTransport(); }
    int GetDeviceConfig(VX9_DEVICE_CONFIG*) override { return ksSuccess; }
    bool HasDspFeature(int, int) override { return false; }
    void GetChannelStatus(int, VX9_CHANNEL_STATUS*) override {}
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    uint32_t GetChannelStatistic(int, unsigned) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    int SendBoardCommand(int, const uint8_t*, int) override { return ksSuccess; }
};

}  // namespace vx9test
