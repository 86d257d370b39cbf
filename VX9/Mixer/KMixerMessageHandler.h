#pragma once
// The message handler and DSP handler of a mixer board: the link and line
// operations and the DSP features as board commands of its device. What a
// board does not carry is refused by name.

#include <cstdint>

#include "VX9/Handlers/KNotImplementedHandler.h"

class KMixerDevice;

class KMixerMessageHandler : public KNotImplementedHandler {
public:
    static constexpr uint8_t CmdStopLink = 0x24;
    static constexpr uint8_t CmdClearLinkErrors = 0x2E;
    static constexpr uint8_t CmdRequestLinkErrors = 0x2F;
    static constexpr uint8_t CmdConfigureCRC4 = 0x55;

    explicit KMixerMessageHandler(KMixerDevice& owner) : device(owner) {}

    // The line configuration commands of the link, then its CRC-4 setting.
    void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) override;
    void ConfigureCRC4(uint32_t link, bool on) override;
    // A board's links run once configured.
    void StartLink(uint32_t) override {}
    void StopLink(uint32_t link) override;
    // The board answers with its error-counters event.
    void RequestLinkErrors(KDevice* device, uint32_t link) override;
    void ClearLinkErrors(KDevice* device, uint32_t link) override;

private:
    void SendLinkCommand(uint8_t code, uint32_t link);

    KMixerDevice& device;
};
