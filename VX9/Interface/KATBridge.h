#pragma once
// The bridge of the USB boards, through libusb 0.1 (or a scripted bus):
// discovery with a reset pass and an open pass, the boards' identification
// image by vendor request, bulk transfers of the boards' packets, the probe
// of the running firmware and the rescan after a firmware download.

#include <memory>
#include <mutex>
#include <vector>

#include "VX9/Neighbours/KBridge.h"
#include "libhwt/KUsbBackend.h"

// One USB board the bridge opened; its handle points here.
struct KATBoardHandle {
    KUsbHandle* handle = nullptr;
    KUsbDeviceRef device;
    bool gone = false;  // restarted, not found again yet
    std::vector<uint8_t> vpd;
};

class KATContext : public KBridgeContext {
public:
    KATBoardHandle* holder = nullptr;
    int maxTransfer = 512;
    std::mutex lock;
};

class KATBridge : public KBridge {
public:
    static constexpr uint16_t Vendors[] = {0x5B1C, 0x7E4D};
    static constexpr uint16_t Product = 0x6000;
    static constexpr uint16_t Release = 0x0001;
    static constexpr int MaxTransfer = 512;

    explicit KATBridge(std::unique_ptr<KUsbBackend> usb);
    ~KATBridge() override;

    void StartInitialization() override;
    void FinishInitialization() override;
    void InitializeDevice(KMixerDevice*) override {}
    std::unique_ptr<KBridgeContext> CreateContext(KMixerDevice* device, int interface) override;
    bool Reset(KBoardHandle board, bool hardReset) override;
    void StopDevice(KBoardHandle board, bool hardReset) override;
    const uint8_t* StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle board, int* length) override;

    // Bulk transfers: the bytes moved, a negative libusb error, or -1 for
    // a transfer above the context's largest or a context of another bridge.
    int WriteBuffer(KBridgeContext* context, int address, const void* data, int length) override;
    int ReadBuffer(KBridgeContext* context, int address, void* data, int length) override;
    // The USB boards speak packets: no addresses, words or interrupts.
    int WriteBuffer16(KBridgeContext*, int, uint16_t) override { return 0; }
    uint16_t ReadBuffer16(KBridgeContext*, int) override { return 0; }
    bool SetAddr(KBridgeContext*, int) override { return true; }
    int WaitIntr(KBridgeContext*, int) override { return 0; }

    // 0 the application firmware runs, 4 the bootloader, 1 anything else.
    int PingDevice(KBridgeContext* context, int milliseconds);
    // After a firmware download restarted the board: finds the board whose
    // identification image equals vpd again and gives it a new context for
    // interface 0 in place of the old one; false after ten rounds.
    bool ReScanDevice(const std::vector<uint8_t>& vpd, std::unique_ptr<KBridgeContext>& context,
                      KMixerDevice* device);

private:
    bool Matches(const KUsbDeviceRef& device) const;
    // One bulk transfer under the context's lock, out to the board or in.
    int Transfer(KBridgeContext* context, uint8_t* data, int length, bool out);
    int ResetPass();
    void WaitForReEnumeration(int pending);
    // Opens, sets configuration 1 and claims interface 0; the refusal text
    // or null.
    const char* OpenBoard(KATBoardHandle& board);
    std::vector<uint8_t> ReadVpd(KATBoardHandle& board);
    void Close(KATBoardHandle& board);

    std::unique_ptr<KUsbBackend> usb;
    std::vector<std::unique_ptr<KATBoardHandle>> opened;
};
