#pragma once
// The PCI boards' kernel driver for hosts without it: it serves the PLX
// layer's node opens and requests from simulated boards (their PCI
// identity and location, bridge chip, configuration EEPROM, bridge and
// configuration registers, DMA channels, interrupts, and the DSP memory of
// the two interfaces behind memory windows 2 and 3). The nodes exist as
// files in the stand-in's folder: removing one makes its open fail. A
// request the simulated boards do not model fails (-EINVAL) and is noted
// in Unmodelled().

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plxbus/KPlxDriver.h"

namespace platform::plxdrv {

// The DSP memory of one interface as the board's local bus shows it: an
// address register and a data window in a memory window. In data memory
// (address bit 14) every two bytes of the window are one word of the
// selected address onward; program memory keeps the bytes written after
// each selected address as they came.
struct KDspPort {
    uint32_t addressRegister = 0;
    uint32_t dataStart = 0;
    uint32_t dataSize = 0;
    int address = 0;  // the last address written to the register
    uint32_t dataAddressMask = 0xFFFFFFFF;  // a DSP whose data addresses alias clears bits
    std::map<uint32_t, uint16_t> data;  // word address -> bytes as stored (first byte low)
    std::map<uint32_t, std::vector<uint8_t>> program;

    // Data memory words as the DSP sees them.
    void PutWords(uint32_t address, const std::vector<uint16_t>& words);
    std::vector<uint16_t> Words(uint32_t address, size_t count) const;
};

struct KSimulatedPlxBoard {
    // The node: kind 0 "kpci9030_N", kind 1 "kpex8311_N" (and "kpciex8311_N").
    uint32_t kind = 0;
    uint32_t minor = 0;
    uint16_t chip = 0x9030;  // what the board answers for its chip type
    uint16_t bus = 1;
    uint16_t slot = 0;
    uint16_t vendor = 0x10B5;
    uint16_t device = 0x3001;
    uint16_t subVendor = 0x7E4D;
    uint16_t subDevice = 0x6000;
    uint32_t driverVersion = 0x00010203;
    bool eepromPresent = true;
    std::map<uint32_t, uint32_t> eeprom;  // byte offset -> 32-bit word
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, uint32_t> pciRegisters;
    KDspPort ports[2];
    bool interruptsEnabled = false;
    uint32_t interruptStatus = 0;  // the flags the status request answers
    bool dmaOpen[2] = {false, false};
    uint32_t dmaMode[2] = {0, 0};
    int dmaCloseRefusals[2] = {0, 0};  // closes refused until an abort (command 2)
    int resets = 0;
    std::set<unsigned long> failing;  // requests that this board refuses

    // The EEPROM words that the identification image reads back as vpd.
    void SetVpd(const std::vector<uint8_t>& vpd);
};

// One request as the driver received it.
struct KPlxRequestSeen {
    uint32_t minor;
    uint32_t kind;
    unsigned long request;
    std::vector<uint32_t> words;  // the record's words, pointers left out
};

class KPlxDriverStandIn : public KPlxDriver {
public:
    // The folder of the nodes, made when missing.
    explicit KPlxDriverStandIn(std::string directory);
    ~KPlxDriverStandIn() override;

    const std::string& Directory() const { return directory; }
    // Adds a board and its node files; the reference stays valid.
    KSimulatedPlxBoard& AddBoard(const KSimulatedPlxBoard& board);
    KSimulatedPlxBoard& Board(size_t n) { return *boards.at(n); }
    std::string NodePath(const KSimulatedPlxBoard& board, bool reopen = false) const;

    // Raises an interrupt source (0 local 1, 1 local 2 ...) of a board.
    void Raise(KSimulatedPlxBoard& board, uint32_t source);

    std::vector<KPlxRequestSeen> Requests() const;
    void ClearRequests();
    std::vector<std::string> Unmodelled() const;
    int OpenCount() const;

    int Open(const char* path) override;
    int Ioctl(int descriptor, unsigned long request, void* record) override;
    int Close(int descriptor) override;

private:
    int Serve(KSimulatedPlxBoard& board, unsigned long request, void* record,
              std::unique_lock<std::mutex>& hold);
    int BarAccess(KSimulatedPlxBoard& board, uint32_t bar, uint32_t offset, uint8_t* buffer,
                  uint32_t count, bool write);
    int PortAccess(KSimulatedPlxBoard& board, KDspPort& port, uint32_t offset, uint8_t* buffer,
                   uint32_t count, bool write);
    int Dma(KSimulatedPlxBoard& board, void* record);
    int Wait(KSimulatedPlxBoard& board, uint32_t source, uint32_t timeoutMs,
             std::unique_lock<std::mutex>& hold);
    int Refuse(const std::string& what);
    void Note(const KSimulatedPlxBoard& board, unsigned long request, const void* record);

    struct KPending {
        std::set<uint32_t> raised;
        std::set<uint32_t> cancelled;
    };

    std::string directory;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<KSimulatedPlxBoard>> boards;
    std::map<const KSimulatedPlxBoard*, KPending> pending;
    std::map<int, KSimulatedPlxBoard*> descriptors;
    int nextDescriptor = 100;
    std::vector<KPlxRequestSeen> requests;
    std::vector<std::string> unmodelled;
};

}  // namespace platform::plxdrv
