#pragma once
// A transport bridge (PCI boards, USB boards): it discovers its boards and
// finishes their initialisation once every device exists. A failure leaves
// a non-empty error text in the bridge, which the start raises.
//
// Towards the board devices a bridge holds the boards it found, sets up and
// resets each board, gives every DSP interface of a board its context, reads
// the board's identification image and drives its LEDs. A bridge that has no
// boards of its own (the start without any transport) refuses the board
// operations.

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/kstring.h"
#include "libbdi/KVpd.h"

class KDevice;
class KMixerDevice;

enum KBridgeType : int { kbtPci = 0, kbtUsb = 1 };
const char* KBridgeTypeName(KBridgeType type);

enum KLedState : int { klsOff = 0, klsOn = 1, klsToggle = 2 };
const char* KLedStateName(KLedState state);

// The bridge's own handle of one board (its device node, its USB device).
using KBoardHandle = void*;

// What an interface of a board keeps of its bridge (mapped memory, a USB
// endpoint pair); made by the bridge, owned by the interface.
class KBridgeContext {
public:
    virtual ~KBridgeContext() = default;
    // Ends an interrupt wait that is pending on the context.
    virtual void CancelEvents() {}
    KBoardHandle board = nullptr;  // the board the interface belongs to
};

// One board as the bridge found it.
struct KBoardInitRecord {
    KBoardHandle handle = nullptr;
    KVPD_Device_Type kind = KVPD_PCI9030;
    std::vector<uint8_t> identification;  // the identification-data image
    int deviceType = -1;                  // 0 to 24
    bool used = false;                    // a device was made of it
    uint32_t location = 0;                // PCI bus, or the USB bus location
    int slot = -1;                        // PCI slot; -1 for USB boards
};

class KBridge {
public:
    static constexpr int LedCount = 5;

    virtual ~KBridge() = default;
    virtual void StartInitialization() = 0;
    virtual void FinishInitialization() = 0;
    const rozozi::kstring& GetErrorText() const { return errorText; }
    // At most 100 characters of the text are kept.
    void SetErrorStr(const char* text);
    bool CheckForDll() const { return true; }
    // The width of the board's memory window as the last Reset read it from
    // the bridge chip: the size of an interface's first event-buffer read.
    int GetMemoryWindowWidth() const { return memoryWindowWidth; }

    KBridgeType GetType() const { return type; }
    std::vector<KBoardInitRecord>& Boards() { return boards; }

    // ---- Board operations; the base refuses them with KNotImplementedException.
    virtual void InitializeDevice(KMixerDevice* device);
    virtual std::unique_ptr<KBridgeContext> CreateContext(KMixerDevice* device, int interface);
    // Resets the board when asked, then sets up its interface; false with
    // the bridge's error text when that fails.
    virtual bool Reset(KBoardHandle board, bool hardReset);
    virtual void StopDevice(KBoardHandle board, bool hardReset);
    // The board's identification image (valid while the board is); its kind
    // and length are written to the arguments.
    virtual const uint8_t* StartDeviceVPD(KVPD_Device_Type* kind, KBoardHandle board, int* length);
    // LEDs 0 to 4 on the boards that have them; nothing on bridges without.
    virtual void SetLedState(KDevice* device, int led, KLedState state);
    // Puts the bytes read from the board in host order by the mode: 1 swaps
    // the bytes of every 16-bit word, 2 turns b0 b1 b2 b3 into b0 b1 b3 b2;
    // the base leaves the buffer unchanged.
    virtual void RealignBuffer(void* buffer, int length, int mode);

    // ---- Identification: through the identification data library.
    int GetSerialNumber(KVPD_Device_Type kind, const uint8_t* vpd) const;
    int GetDeviceType(KVPD_Device_Type kind, const uint8_t* vpd) const;

    // ---- Board memory through an interface's context. An address of -1
    // continues where the last access ended. Block accesses answer true
    // (PCI) or the bytes moved (USB); failures of a PCI window throw.
    virtual int WriteBuffer(KBridgeContext* context, int address, const void* data, int length);
    virtual int ReadBuffer(KBridgeContext* context, int address, void* data, int length);
    virtual int WriteBuffer16(KBridgeContext* context, int address, uint16_t value);
    virtual uint16_t ReadBuffer16(KBridgeContext* context, int address);
    virtual bool SetAddr(KBridgeContext* context, int address);
    // 0 the interrupt came, 2 time-out, 1 failure; a negative time waits
    // without limit.
    virtual int WaitIntr(KBridgeContext* context, int milliseconds);
    virtual bool BootOnInterrupt(KBridgeContext*) { return false; }

protected:
    explicit KBridge(KBridgeType bridgeType = kbtPci) : type(bridgeType) {}

    rozozi::kstring errorText;
    std::vector<KBoardInitRecord> boards;
    int memoryWindowWidth = 0;

private:
    KBridgeType type;
};
