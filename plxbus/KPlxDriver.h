#pragma once
// What the PLX layer asks of the PCI boards' kernel driver: open a board's
// node, send it a request with its record, close it. The process talks to
// the real nodes through the system calls; a process without the driver
// (a test, a simulator) installs its own driver in their place.

#include <string>

class KPlxDriver {
public:
    virtual ~KPlxDriver() = default;
    // A descriptor of the node opened read-write; -1 when it does not open.
    virtual int Open(const char* path) = 0;
    // The driver's answer to the request: 0 for success.
    virtual int Ioctl(int descriptor, unsigned long request, void* record) = 0;
    virtual int Close(int descriptor) = 0;

    // The installed driver, else the system calls.
    static KPlxDriver& Current();
    // Null goes back to the system calls. The caller keeps the driver alive
    // while it is installed.
    static void Install(KPlxDriver* driver);

    // The folder of the boards' nodes: "/dev/pelmo", or PELMO_PLX_NODE_DIR
    // when set (read at each board scan), without a trailing '/'.
    static std::string NodeDirectory();
};

#include <cstdint>

// The driver's request codes, _IO('w', n).
namespace plxdrv {
enum KPlxRequest : unsigned long {
    kprBarRead = 0x7701,
    kprBarWrite = 0x7702,
    kprRegisterRead = 0x7703,
    kprRegisterWrite = 0x7704,
    kprPciRead = 0x7705,
    kprPciWrite = 0x7706,
    kprInterruptControl = 0x7707,
    kprInterruptWait = 0x7708,
    kprDmaOpen = 0x7709,
    kprDmaClose = 0x770A,
    kprDmaTransfer = 0x770B,
    kprDmaControl = 0x770D,
    kprInterruptCancel = 0x770E,
    kprEepromPresent = 0x7732,
    kprEepromRead = 0x7734,
    kprBoardReset = 0x7764,
    kprDriverVersion = 0x7766,
    kprLocation = 0x7767,
    kprChipType = 0x7768,
    kprIdentity = 0x7769,
    kprSubsystemIdentity = 0x776A,
};

// The records of the requests, 32-bit words in host order; a word that
// names a user buffer holds the real pointer on this host, in its place.
// Board memory windows (0x7701, 0x7702).
struct KBarRecord {
    void* buffer;
    uint32_t unset;
    uint32_t bar;
    uint32_t count;
    uint32_t access;  // 1 16-bit, 2 32-bit
    uint32_t offset;
};
// Registers, interrupt and DMA channel requests: two words.
struct KPairRecord {
    uint32_t first;
    uint32_t second;
};
// DMA transfer (0x770B).
struct KDmaRecord {
    void* buffer;
    uint32_t timeoutMs;
    uint32_t channel;
    uint32_t count;
    uint32_t direction;  // 1 host to board, 0 board to host
    uint32_t local;
};
// EEPROM word (0x7734): the driver writes the word to result.
struct KEepromRecord {
    uint32_t* result;
    uint32_t unset[4];
    uint32_t offset;
};

enum KInterruptSource : uint32_t {
    kisLocal1 = 0,
    kisLocal2 = 1,
    kisSoftware = 2,
    kisDma0 = 3,
    kisDma1 = 4,
};
enum KInterruptControl : uint32_t { kicEnable = 0, kicDisable = 1, kicStatus = 2 };
}  // namespace plxdrv
