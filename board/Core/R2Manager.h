#pragma once
// The board R2 engine, as far as the peripherals create and drive it.
// Placeholder: it holds its channel count and no link runs board R2 until
// the R2 manager lands.

#include <cstdint>

class R2Manager {
public:
    explicit R2Manager(uint32_t channels) : channels(channels) {}
    uint32_t ChannelCount() const { return channels; }
    // Whether the host handed the link over to R2 signalling on the module.
    bool IsBoardR2Link(uint32_t link) const;
    void SetLinkEnabled(uint32_t link, uint32_t enabled);

private:
    uint32_t channels;
};

class MessageHandler {
public:
    // The board R2 engine: created by the peripherals' start when the module
    // has links, never deleted.
    static R2Manager* R2M;
};
