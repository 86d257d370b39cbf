#include "VX9/Interface/KDsp.h"

#include <exception>
#include <vector>

#include "VX9/Interface/KBaseInterface.h"

namespace {
constexpr int kAliasProbe = 0x6000;
constexpr int kAliasBase = 0x4000;
constexpr uint16_t kProbeHigh = 0x1234;
constexpr uint16_t kProbeLow = 0x4321;
}  // namespace

void KDsp::SetBridge(KBridge* owner, KBridgeContext* made, std::recursive_mutex* deviceMutex) {
    bridge = owner;
    context = made;
    mutex = deviceMutex;
}

void KDsp::SetBases(uint32_t dataMemory, uint32_t programMemory) {
    dataBase = dataMemory;
    programBase = programMemory;
}

KBridge& KDsp::Bridge() const {
    if (!bridge || !context)
        throw KBaseInterfaceException("The DSP accessor has no bridge");
    return *bridge;
}

template <typename Call>
auto KDsp::Held(Call call) {
    KBridge& port = Bridge();
    std::unique_lock<std::recursive_mutex> hold;
    if (mutex)
        hold = std::unique_lock<std::recursive_mutex>(*mutex);
    return call(port);
}

void KDsp::SetAddr(int address) {
    try {
        Held([&](KBridge& port) { return port.SetAddr(context, address); });
    } catch (const KBaseInterfaceException&) {
        throw;
    } catch (const std::exception& e) {
        throw KBaseInterfaceException("%s", e.what());
    }
}

bool KDsp::ReadSingleData(int address, uint16_t* word) {
    if (!word)
        return false;
    *word = Held([&](KBridge& port) { return port.ReadBuffer16(context, address); });
    return true;
}

bool KDsp::WriteSingleData(int address, uint16_t word) {
    return Held([&](KBridge& port) { return port.WriteBuffer16(context, address, word); }) != 0;
}

bool KDsp::ReadBuffer(int address, void* buffer, int bytes) {
    if (bytes <= 0 || !buffer)
        throw KBaseInterfaceException("Trying to read to a null buffer.");
    return Held([&](KBridge& port) { return port.ReadBuffer(context, address, buffer, bytes); }) > 0;
}

bool KDsp::WriteBuffer(int address, const void* buffer, int bytes) {
    if (bytes <= 0 || !buffer)
        throw KBaseInterfaceException("Trying to write a null buffer.");
    return Held([&](KBridge& port) { return port.WriteBuffer(context, address, buffer, bytes); }) >
           0;
}

bool KDsp::WriteInterface(int address, const uint8_t* bytes, int count) {
    if (count <= 0 || !bytes)
        throw KBaseInterfaceException("Trying to write a null buffer.");
    // One byte per word, in its upper half; a zero word evens an odd count.
    std::vector<uint8_t> raw(static_cast<size_t>(count + count % 2) * 2, 0);
    for (int n = 0; n < count; ++n)
        raw[static_cast<size_t>(2 * n + 1)] = bytes[n];
    return WriteBuffer(address, raw.data(), static_cast<int>(raw.size()));
}

bool KDsp::ReadInterface(int address, uint8_t* bytes, int count) {
    if (count <= 0 || !bytes)
        throw KBaseInterfaceException("Trying to read to a null buffer.");
    std::vector<uint8_t> raw(static_cast<size_t>(count + count % 2) * 2, 0);
    if (!ReadBuffer(address, raw.data(), static_cast<int>(raw.size())))
        return false;
    for (int n = 0; n < count; ++n)
        bytes[n] = raw[static_cast<size_t>(2 * n + 1)];
    return true;
}

bool KDsp::WriteProgram(int address, const uint32_t* words, int count) {
    if (count <= 0 || !words)
        throw KBaseInterfaceException("Trying to write a null buffer.");
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(count) * 4);
    for (int n = 0; n < count; ++n) {
        const uint32_t w = words[n];
        raw.push_back(static_cast<uint8_t>(w >> 16));
        raw.push_back(static_cast<uint8_t>(w >> 8));
        raw.push_back(static_cast<uint8_t>(w >> 24));
        raw.push_back(static_cast<uint8_t>(w));
    }
    return WriteBuffer(address, raw.data(), static_cast<int>(raw.size()));
}

bool KDsp::ReadProgram(int address, uint32_t* words, int count) {
    if (count <= 0 || !words)
        throw KBaseInterfaceException("Trying to read to a null buffer.");
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 4, 0);
    if (!ReadBuffer(address, raw.data(), static_cast<int>(raw.size())))
        return false;
    for (int n = 0; n < count; ++n) {
        const uint8_t* r = &raw[static_cast<size_t>(n) * 4];
        words[n] = r[3] + (uint32_t(r[1]) << 8) + (uint32_t(r[0]) << 16) + (uint32_t(r[2]) << 24);
    }
    return true;
}

int KDsp::WaitIntr(int milliseconds) {
    return Bridge().WaitIntr(context, milliseconds);
}

void KDsp::ClearDM(int count) {
    if (count <= 0)
        return;
    std::vector<uint8_t> zeros(static_cast<size_t>(count), 0);
    WriteInterface(static_cast<int>(dataBase), zeros.data(), count);
}

uint16_t KDsp::IdentifyChip() {
    WriteSingleData(kAliasProbe, kProbeHigh);
    WriteSingleData(kAliasBase, kProbeLow);
    uint16_t read = 0;
    ReadSingleData(kAliasProbe, &read);
    if (read == kProbeLow)
        chipType = 0;
    else if (read == kProbeHigh)
        chipType = 1;
    return read;
}
