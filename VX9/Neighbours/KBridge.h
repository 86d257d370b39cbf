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
    KBoardHandle board = nullptr;  // the board the interface belongs to
};

// One board as the bridge found it.
struct KBoardInitRecord {
    KBoardHandle handle = nullptr;
    KVPD_Device_Type kind = KVPD_PCI9030;
    std::vector<uint8_t> identification;  // the identification-data image
    int deviceType = -1;                  // 0 to 24
    bool used = false;                    // a device was made of it
};

class KBridge {
public:
    static constexpr int LedCount = 5;

    virtual ~KBridge() = default;
    virtual void StartInitialization() = 0;
    virtual void FinishInitialization() = 0;
    const rozozi::kstring& GetErrorText() const { return errorText; }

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
    // Puts count words of size bytes read from the board in host order; the
    // boards' little-endian words need nothing on this host.
    virtual void RealignBuffer(void* buffer, int size, int count);

protected:
    explicit KBridge(KBridgeType bridgeType = kbtPci) : type(bridgeType) {}

    rozozi::kstring errorText;
    std::vector<KBoardInitRecord> boards;

private:
    KBridgeType type;
};
