#pragma once
// The bridge of the PCI and PCI Express boards: discovery through the PLX
// layer, the board set-up by chip (PLX PCI 9030 or PLX PEX 8311), and the
// access of each DSP interface to board memory through an address register
// and a data window of a board memory window (or DMA on a PEX 8311).

#include <memory>
#include <mutex>
#include <vector>

#include "VX9/Interface/KPlxAPI.h"
#include "VX9/Neighbours/KBridge.h"

// One board the bridge opened; its handle points here.
struct KPlxBoardHandle {
    PLX_DEVICE_OBJECT object{};
    uint16_t chip = 0;  // 0x9030 or 0x8311
    bool open = false;
    std::vector<uint8_t> vpd;
};

class KPlxContext : public KBridgeContext {
public:
    void CancelEvents() override;

    int address = 0;       // current board (DSP) address
    uint32_t dataStart = 0;
    uint32_t dataEnd = 0;
    uint32_t addressRegister = 0;
    uint32_t dataOffset = 0;  // current offset in the data window
    uint8_t bar = 0;          // memory window of the address register and data
    uint8_t dmaChannel = 0;
    PLX_DEVICE_OBJECT* device = nullptr;
    PLX_NOTIFY_OBJECT notify{};
    uint16_t chip = 0;
    int64_t dmaBase = -1;  // -1: no DMA
};

class KPlxBridge : public KBridge {
public:
    static constexpr uint16_t VendorId = 0x10B5;
    static constexpr uint16_t SubVendorId = 0x7E4D;
    static constexpr uint16_t SubDeviceId = 0x6000;
    static constexpr int MaxSearch = 250;

    KPlxBridge() : KBridge(kbtPci) {}
    ~KPlxBridge() override;

    void StartInitialization() override;
    void FinishInitialization() override;
    void InitializeDevice(KMixerDevice* device) override;
    std::unique_ptr<KBridgeContext> CreateContext(KMixerDevice* device, int interface) override;
    bool Reset(KBoardHandle board, bool hardReset) override;
    void StopDevice(KBoardHandle board, bool hardReset) override;
    const uint8_t* StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle board, int* length) override;
    void SetLedState(KDevice* device, int led, KLedState state) override;
    void RealignBuffer(void* buffer, int length, int mode) override;

    int WriteBuffer(KBridgeContext* context, int address, const void* data, int length) override;
    int ReadBuffer(KBridgeContext* context, int address, void* data, int length) override;
    int WriteBuffer16(KBridgeContext* context, int address, uint16_t value) override;
    uint16_t ReadBuffer16(KBridgeContext* context, int address) override;
    bool SetAddr(KBridgeContext* context, int address) override;
    int WaitIntr(KBridgeContext* context, int milliseconds) override;
    bool BootOnInterrupt(KBridgeContext* context) override;

    // The interrupt wait of a PEX 8311 context, which has none.
    static constexpr unsigned Pex8311WaitMs = 750;

private:
    enum KDirection { kdWrite, kdRead };
    int BlockAccess(KBridgeContext* context, int address, void* data, int length, KDirection way);
    uint16_t WordAccess(KBridgeContext* context, int address, uint16_t value, KDirection way);
    bool Listed(uint8_t bus, uint8_t slot) const;
    bool ResetPci9030(KPlxBoardHandle& board);
    void ResetPex8311(KPlxBoardHandle& board);
    void CloseBoard(KPlxBoardHandle& board);

    std::mutex windowLock;  // PLX 9030: an address selection and its transfer
    std::vector<std::unique_ptr<KPlxBoardHandle>> opened;
};
