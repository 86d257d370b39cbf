#include "VX9/Interface/KPciInterface.h"

#include <vector>

void KPciInterface::SetBridge(KBridge* owner, std::unique_ptr<KBridgeContext> made) {
    KInterface::SetBridge(owner, std::move(made));
    dsp.SetBridge(bridge, context.get(), &AccessMutex());
    dsp.SetBases(Layout().dataMemoryBase, Layout().programMemoryBase);
}

void KPciInterface::ReadIntfName() {
    for (int n = 0; n < NameTries && GetIntfName().empty() && !IsStopped(); ++n) {
        auto request = std::make_unique<uint8_t[]>(2);
        request[0] = 1;
        request[1] = NameRequest;
        AddCommand(std::move(request));
        Pause(100);
    }
}

void KPciInterface::SendFile(const char* path) {
    try {
        dsp.SendFile(path);
    } catch (const std::exception& e) {
        // A bridge failure on the way is a failed load of this interface too.
        throw KBaseInterfaceException(this, "%s", e.what());
    }
}

bool KPciInterface::ReadSingleData(uint32_t address, uint16_t* word) {
    return dsp.ReadSingleData(static_cast<int>(address), word);
}

bool KPciInterface::WriteSingleData(uint32_t address, uint16_t word) {
    return dsp.WriteSingleData(static_cast<int>(address), word);
}

// The bridge moves the words low byte first.
bool KPciInterface::ReadBlock(uint32_t address, uint16_t* words, uint32_t count) {
    if (count == 0)
        return true;
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
    if (!dsp.ReadBuffer(static_cast<int>(address), raw.data(), static_cast<int>(raw.size())))
        return false;
    for (uint32_t n = 0; n < count; ++n)
        words[n] = static_cast<uint16_t>(raw[2 * n] | raw[2 * n + 1] << 8);
    return true;
}

bool KPciInterface::WriteBlock(uint32_t address, const uint16_t* words, uint32_t count) {
    if (count == 0)
        return true;
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
    for (uint32_t n = 0; n < count; ++n) {
        raw[2 * n] = static_cast<uint8_t>(words[n]);
        raw[2 * n + 1] = static_cast<uint8_t>(words[n] >> 8);
    }
    return dsp.WriteBuffer(static_cast<int>(address), raw.data(), static_cast<int>(raw.size()));
}

bool KPciInterface::ReadInterface(uint32_t address, uint8_t* bytes, int count) {
    return dsp.ReadInterface(static_cast<int>(address), bytes, count);
}

bool KPciInterface::WriteInterface(uint32_t address, const uint8_t* bytes, int count) {
    return dsp.WriteInterface(static_cast<int>(address), bytes, count);
}
