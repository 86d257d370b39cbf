#include "VX9/Interface/KDsp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "ROzozi/KHostSystem.h"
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

// ---- DSP program files

namespace {

struct KFileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

// The whole text must be a hexadecimal number.
bool ParseHex(const char* text, uint32_t& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long parsed = strtoul(text, &end, 16);
    if (errno != 0 || end == text || *end != '\0' || parsed > 0xFFFFFFFFul)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

constexpr char kEscape = 0x1B;
constexpr int kQfwLine = 20;  // 19 characters and the terminator

}  // namespace

void KDsp::SendFile(const char* path) {
    std::unique_ptr<FILE, KFileCloser> file(path ? fopen(path, "r") : nullptr);
    if (!file)
        throw KBaseInterfaceException("Firmware file not found.[%s]", path ? path : "");
    std::unique_lock<std::recursive_mutex> hold;
    if (mutex)
        hold = std::unique_lock<std::recursive_mutex>(*mutex);

    char line[kQfwLine];
    auto next = [&]() -> bool {
        if (!KHostSystem::ReadLine(line, sizeof line, file.get()))
            return false;
        line[strcspn(line, "\r\n")] = '\0';
        return true;
    };

    enum KMemory { kmNone, kmProgram, kmData } memory = kmNone;
    uint32_t sum = 0;         // the file's running sum
    uint32_t blockSum = 0;    // the running sum as the current block began
    uint32_t blockStart = 0;
    uint32_t words = 0;       // of the current block
    bool atBase = false;      // the current block starts at the program-memory base
    bool haveFirst = false;
    uint32_t first = 0;       // held back: writing it starts the DSP
    uint32_t baseSum = 0;     // what the block at the base added to the sum
    uint32_t baseWords = 0;

    while (next()) {
        if (line[0] == kEscape && line[1] == kEscape) {
            if (line[2] == 'o')
                break;
            continue;
        }
        if (line[0] == '@') {
            const bool program = line[1] == 'P';
            uint32_t address = 0;
            if (!next() || !ParseHex(line, address))
                throw KBaseInterfaceException("QFW file error: invalid address.");
            if (program)
                sum = address;
            blockSum = sum;
            blockStart = address;
            words = 0;
            memory = program ? kmProgram : kmData;
            atBase = program && address == programBase;
            if (atBase) {
                if (!next() || !ParseHex(line, first))
                    throw KBaseInterfaceException("QFW file error: invalid instruction.");
                first &= 0xFFFFFF;
                haveFirst = true;
                sum += first;
                words = 1;
                baseSum = sum - blockSum;
                baseWords = 0;
                SetAddr(static_cast<int>(address + 1));
            } else {
                SetAddr(static_cast<int>(address));
            }
            continue;
        }
        if (line[0] == '#') {
            if (memory == kmNone || words == 0)
                throw KBaseInterfaceException("QFW file error: unexpected check sum.");
            uint32_t expected = 0;
            if (strlen(line) < 4 || !ParseHex(line + 4, expected) || expected != sum)
                throw KBaseInterfaceException("QFW file error: invalid data check sum.");
            // The block at the base is checked once the file is over.
            uint32_t readBack = 0;
            if (!atBase && (!ReadBackSum(memory == kmProgram, blockStart, words, readBack) ||
                            readBack != sum - blockSum))
                throw KBaseInterfaceException("Firmware upload error: check sum error.");
            continue;
        }
        if (memory == kmNone)
            throw KBaseInterfaceException("QFW file error: invalid instruction(2).");
        uint32_t value = 0;
        if (!ParseHex(line, value))
            throw KBaseInterfaceException("QFW file error: invalid instruction(3).");
        if (memory == kmProgram) {
            value &= 0xFFFFFF;
            WriteProgram(Continue, &value, 1);
        } else {
            value &= 0xFFFF;
            WriteSingleData(Continue, static_cast<uint16_t>(value));
        }
        sum += value;
        ++words;
        if (atBase) {
            baseSum += value;
            ++baseWords;
        }
    }
    file.reset();
    if (!haveFirst)
        return;
    // Everything after the first instruction must read back as loaded: the
    // sum of the block less its start address and the first instruction.
    uint32_t readBack = 0;
    if (!ReadBackSum(true, programBase + 1, baseWords, readBack))
        throw KBaseInterfaceException("Cannot read program memory");
    if (baseSum - first - readBack != 0)
        throw KBaseInterfaceException("Firmware upload error: invalid final check sum.");
    SetAddr(static_cast<int>(programBase));
    WriteProgram(static_cast<int>(programBase), &first, 1);
}

bool KDsp::ReadBackSum(bool program, uint32_t start, uint32_t words, uint32_t& sum) {
    sum = 0;
    if (words == 0)
        return true;
    if (program) {
        std::vector<uint32_t> back(words, 0);
        if (!ReadProgram(static_cast<int>(start), back.data(), static_cast<int>(words)))
            return false;
        for (uint32_t word : back)
            sum += word & 0xFFFFFF;
        return true;
    }
    for (uint32_t n = 0; n < words; ++n) {
        uint16_t word = 0;
        if (!ReadSingleData(n == 0 ? static_cast<int>(start) : Continue, &word))
            return false;
        sum += word;
    }
    return true;
}
