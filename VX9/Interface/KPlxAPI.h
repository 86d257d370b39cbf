#pragma once
// The user-space layer over the PCI boards' kernel driver: static functions
// named after the PLX SDK calls over the process-wide table of the boards
// that the driver's nodes offer. Nothing here logs or throws: every failure
// is a PLX_STATUS for the caller.
//
// Nodes: <dir>/kpci9030_N (PLX PCI 9030 boards) and <dir>/kpex8311_N (PLX
// PEX 8311 boards), N 0 to 19; a closed PEX 8311 board is reopened through
// <dir>/kpciex8311_N. <dir> is KPlxDriver::NodeDirectory().

#include <cstdint>

using PLX_STATUS = uint32_t;
enum : PLX_STATUS {
    ApiSuccess = 0x200,
    ApiFailed = 0x201,
    ApiNullParam = 0x202,
    ApiUnsupportedFunction = 0x203,
    ApiNoActiveDriver = 0x204,
    ApiInvalidOffset = 0x20A,
    ApiInvalidDeviceInfo = 0x210,
    ApiInvalidDevice = 0x213,
    ApiWaitTimeout = 0x214,
};

inline constexpr uint32_t PlxTagValid = 0x7E4DD4E7;
inline constexpr uint32_t PlxTagNotFound = 0xDDDDDDDD;
// A key field that matches any board.
inline constexpr uint16_t PlxFieldIgnore = 0xFFFF;

struct PLX_DEVICE_KEY {
    uint32_t IsValidTag;
    uint8_t bus;
    uint8_t slot;
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubVendorId;
    uint16_t SubDeviceId;
    uint8_t Revision;
    uint8_t ApiIndex;
    uint8_t DeviceNumber;
};

struct PLX_DEVICE_OBJECT {
    uint32_t IsValidTag;
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubVendorId;
    uint16_t SubDeviceId;
    uint8_t Revision;
    uint8_t ApiIndex;
    uint8_t DeviceNumber;
    uint32_t Index;
};

// The caller's choice of interrupt.
struct PLX_INTERRUPT {
    uint8_t Flags0;
    uint8_t LocalAndDma;  // 0x04 local 1, 0x08 local 2, 0x10 DMA 0, 0x20 DMA 1
    uint8_t Software;     // 0x10 the software interrupt
    uint8_t Flags3;
};
inline constexpr uint8_t PlxLocal1 = 0x04;
inline constexpr uint8_t PlxLocal2 = 0x08;
inline constexpr uint8_t PlxDma0 = 0x10;
inline constexpr uint8_t PlxDma1 = 0x20;
inline constexpr uint8_t PlxSoftware = 0x10;

struct PLX_NOTIFY_OBJECT {
    uint32_t IsValidTag;
    uint32_t Source;  // the driver's interrupt source code
};

// The DMA channel properties the system sets.
struct PLX_DMA_PROP {
    uint8_t LocalBusWidth;  // 0 8-bit, 1 16-bit, 2 32-bit
    uint8_t WaitStates;     // 0 to 15
};

struct PLX_DMA_PARAMS {
    uint64_t UserVa;
    uint32_t LocalAddr;
    uint32_t ByteCount;
    uint8_t Direction;  // 0 host to board, 1 board to host
};
inline constexpr uint8_t PlxDmaHostToLocal = 0;
inline constexpr uint8_t PlxDmaLocalToHost = 1;

enum PLX_ACCESS_TYPE : uint32_t { BitSize16 = 1, BitSize32 = 2 };

class KPlxAPI {
public:
    static constexpr int MaxBoards = 40;
    static constexpr int MinorsPerKind = 20;
    enum KKind : uint32_t { kkPci9030 = 0, kkPex8311 = 1 };

    struct KBoard {
        uint32_t inUse;
        int handle;
        uint32_t bus;
        uint32_t slot;
        uint32_t kind;
        uint32_t minor;
        uint32_t vendor;
        uint32_t device;
        uint32_t subVendor;
        uint32_t subDevice;
    };
    static KBoard Boards[MaxBoards];
    static KBoard* BoardsByBus[255][32];
    static uint32_t BoardCount;
    static uint32_t DriverFound;
    static uint32_t Initialized;

    // Interrupt source codes as the driver takes them.
    static constexpr uint32_t Iop1Interrupt = 0;
    static constexpr uint32_t Iop2Interrupt = 1;
    static constexpr uint32_t SwInterrupt = 2;
    static constexpr uint32_t Dma1Interrupt = 3;
    static constexpr uint32_t Dma2Interrupt = 4;

    // The board scan, once per process.
    static void Initialize();
    // Closes every node and forgets the scan, so that the next call scans
    // again: for a process that changes its driver (the stand-in's tests).
    static void Uninitialize();

    static PLX_STATUS PlxPci_DeviceFind(PLX_DEVICE_KEY* key, uint8_t n);
    static PLX_STATUS PlxPci_DeviceOpen(PLX_DEVICE_KEY* key, PLX_DEVICE_OBJECT* device);
    static PLX_STATUS PlxPci_DeviceClose(PLX_DEVICE_OBJECT* device);
    static PLX_STATUS PlxPci_ChipTypeGet(PLX_DEVICE_OBJECT* device, uint16_t* chip,
                                         uint8_t* revision);
    static PLX_STATUS PlxPci_PciBarSpaceRead(PLX_DEVICE_OBJECT* device, uint8_t bar,
                                             uint32_t offset, void* buffer, uint32_t count,
                                             PLX_ACCESS_TYPE access);
    static PLX_STATUS PlxPci_PciBarSpaceWrite(PLX_DEVICE_OBJECT* device, uint8_t bar,
                                              uint32_t offset, void* buffer, uint32_t count,
                                              PLX_ACCESS_TYPE access);
    static uint32_t PlxPci_PlxRegisterRead(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                           PLX_STATUS* status);
    static PLX_STATUS PlxPci_PlxRegisterWrite(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                              uint32_t value);
    static uint32_t PlxPci_PciRegisterReadFast(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                               PLX_STATUS* status);
    static PLX_STATUS PlxPci_PciRegisterWriteFast(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                                  uint32_t value);
    static uint32_t PlxPci_PciRegisterRead(uint8_t bus, uint8_t slot, uint8_t function,
                                           uint16_t offset, PLX_STATUS* status);
    static PLX_STATUS PlxPci_PciRegisterWrite(uint8_t bus, uint8_t slot, uint8_t function,
                                              uint16_t offset, uint32_t value);
    static PLX_STATUS PlxPci_EepromReadByOffset(PLX_DEVICE_OBJECT* device, uint16_t offset,
                                                uint32_t* value);
    static bool PlxPci_EepromPresent(PLX_DEVICE_OBJECT* device, PLX_STATUS* status);
    static bool PlxPci_EepromProbe(PLX_DEVICE_OBJECT* device, PLX_STATUS* status);
    static PLX_STATUS PlxPci_InterruptEnable(PLX_DEVICE_OBJECT* device, PLX_INTERRUPT* interrupt);
    static PLX_STATUS PlxPci_InterruptDisable(PLX_DEVICE_OBJECT* device,
                                              PLX_INTERRUPT* interrupt);
    static PLX_STATUS PlxPci_NotificationRegisterFor(PLX_DEVICE_OBJECT* device,
                                                     PLX_INTERRUPT* interrupt,
                                                     PLX_NOTIFY_OBJECT* notify);
    static PLX_STATUS PlxPci_NotificationWait(PLX_DEVICE_OBJECT* device, PLX_NOTIFY_OBJECT* notify,
                                              uint64_t timeoutMs);
    static PLX_STATUS PlxPci_NotificationCancel(PLX_DEVICE_OBJECT* device,
                                                PLX_NOTIFY_OBJECT* notify);
    static PLX_STATUS PlxPci_NotificationStatus(PLX_DEVICE_OBJECT* device,
                                                PLX_NOTIFY_OBJECT* notify,
                                                PLX_INTERRUPT* interrupt);
    static PLX_STATUS PlxPci_DmaChannelOpen(PLX_DEVICE_OBJECT* device, uint8_t channel,
                                            PLX_DMA_PROP* properties);
    static PLX_STATUS PlxPci_DmaChannelClose(PLX_DEVICE_OBJECT* device, uint8_t channel);
    static PLX_STATUS PlxPci_DmaTransferUserBuffer(PLX_DEVICE_OBJECT* device, uint8_t channel,
                                                   PLX_DMA_PARAMS* parameters, uint32_t timeoutMs);
    static PLX_STATUS PlxPci_DmaControl(PLX_DEVICE_OBJECT* device, uint8_t channel,
                                        uint32_t command);
    static PLX_STATUS PlxPci_DeviceReset(PLX_DEVICE_OBJECT* device);
    static PLX_STATUS PlxPci_DriverVersion(PLX_DEVICE_OBJECT* device, uint8_t* major,
                                           uint8_t* minor, uint8_t* revision);
    static PLX_STATUS PlxPci_ApiVersion(uint8_t* major, uint8_t* minor, uint8_t* revision);

    // The DMA mode word of the properties (16-bit width and 6 wait states
    // give 0x00020019).
    static uint32_t DmaModeWord(const PLX_DMA_PROP& properties);

private:
    static KBoard* Checked(PLX_DEVICE_OBJECT* device);
    static PLX_STATUS Send(KBoard& board, unsigned long request, void* record);
    static PLX_STATUS Word(PLX_DEVICE_OBJECT* device, unsigned long request, uint32_t* value);
    static uint32_t ReadPair(PLX_DEVICE_OBJECT* device, unsigned long request, uint16_t offset,
                             PLX_STATUS* status);
    static PLX_STATUS WritePair(PLX_DEVICE_OBJECT* device, unsigned long request, uint32_t first,
                                uint32_t second);
    static PLX_STATUS BarAccess(PLX_DEVICE_OBJECT* device, unsigned long request, uint8_t bar,
                                uint32_t offset, void* buffer, uint32_t count,
                                PLX_ACCESS_TYPE access);
    static PLX_STATUS Pex8311Only(PLX_DEVICE_OBJECT* device, KBoard** board);
    static bool ScanNode(int index, KBoard& record);
};
