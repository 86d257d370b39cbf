#pragma once
// The software SIP device (device type 17): no board, its channels are the
// VoIP channels (numbered first) and the interconnection channels, its
// voice and DSP features run in the media server.
// There is at most one per process. Its events are delivered by its own
// event thread every 8 ms.

#include <cstdint>
#include <functional>

#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KDevice.h"
#include "VX9/Interface/KEventPollThread.h"

// How many VoIP and interconnection channels the system provides.
struct KVoIPChannelCounts {
    uint32_t voip = 0;
    uint32_t interconnection = 0;
};

class ZAruDevice : public KDevice {
public:
    static constexpr uint32_t DeviceType = 17;
    using ChannelCountSource = std::function<KVoIPChannelCounts()>;

    explicit ZAruDevice(uint32_t serial);
    ~ZAruDevice() override;

    // The one SIP device of the process; null when there is none.
    static ZAruDevice* MyInstance;
    // Where Initialize takes the channel counts (none until set).
    static void SetChannelCountSource(ChannelCountSource source);

    // Takes the channel counts; a second SIP device throws.
    void Initialize() override;
    void StartOperation();
    void SendConfig() {}
    void ConfigReloaded() {}
    // The channel commands reach the SIP channels' class.
    void InitializeCallbacks();
    bool IsStarted() const { return started; }
    uint32_t GetVoIPChannelCount() const { return voipChannelCount; }

    const char* GetDeviceFileName() const override { return "hmpclient.dat"; }
    bool HasE1() const override { return false; }
    bool HasAnalogChannels() const { return false; }
    // Up while the media-server connection is.
    bool IsReady() const override;
    int GetDeviceConfig(VX9_DEVICE_CONFIG* config) override;
    KDspHandler* GetDefaultDspHandler() override { return &handler; }
    void DescribeDevice(FILE* file) override;

    int GetChannelAutoEnableFeatures(int channel) override;
    void GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) override;
    int SendBoardCommand(int, const uint8_t*, int) override { return ksNotAvailable; }

private:
    void AddChannelGroups(const KVoIPChannelCounts& counts);
    // Every feature through the media server, DTMF generation through SIP.
    void InstallDspHandlers();

    // The device has no board: its transport refuses every operation.
    KNotImplementedHandler handler;
    bool started = false;
    KEventPollThread eventThread{*this};
};
