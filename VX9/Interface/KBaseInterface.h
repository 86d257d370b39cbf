#pragma once
// One DSP interface of a PCI or USB board (a board has interface 0 and
// maybe 1), as the board devices drive it: DSP identification and image
// loading, DSP memory access, the queue of command blocks to the board and
// the events read from it. The transports (interrupt-driven and polled PCI
// interfaces, the USB interface) implement the hardware access.

#include <cstdint>
#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"
#include "VX9/Neighbours/KBridge.h"

class KBaseInterface;
class KInterfaceDevice;
// Raised with the interface as owner, the text ends with its ToString in
// parentheses.
using KBaseInterfaceException = KTemplateException<KBaseInterface>;
rozozi::kstring KExceptionOwnerDescription(const KBaseInterface& interface);

// Holds an interface's access lock for the life of the object.
class KAccessHold {
public:
    explicit KAccessHold(KBaseInterface& held);
    ~KAccessHold();
    KAccessHold(const KAccessHold&) = delete;
    KAccessHold& operator=(const KAccessHold&) = delete;

private:
    KBaseInterface& interface;
};

class KBaseInterface {
public:
    virtual ~KBaseInterface() = default;

    // ---- Wiring
    virtual void SetDevice(int interface, KInterfaceDevice* device) = 0;
    // The interface owns the context the bridge made for it.
    virtual void SetBridge(KBridge* bridge, std::unique_ptr<KBridgeContext> context) = 0;

    // ---- The DSP and its images
    virtual void IdentifyChip() = 0;
    virtual int GetDspType() = 0;
    virtual void ReadIntfName() = 0;
    virtual void SetIntfType(int first, int second) = 0;
    // Loads a DSP image; a failure throws KBaseInterfaceException with the
    // loader's text.
    virtual void SendFile(const char* path) = 0;
    // Loads one FPGA image of the data folder through the DSP, which writes
    // a non-zero word at address when done (its error code at address + 1),
    // then hard-resets the board through the bridge.
    virtual void FpgaStep(const char* file, int address) = 0;

    // ---- Commands and events
    // One exchange of event and command frames with the board (or, for an
    // interface with threads of its own, the request for one): 0 commands
    // written and acknowledged, 1 the write failed, 7 no usable event frame.
    virtual int Update() = 0;
    // Whether the DSP answers in its command area.
    virtual bool CheckDSPState() { return true; }
    // "dev=%u intf=%d".
    virtual rozozi::kstring ToString() const { return "intf"; }
    // Queues one command block: a length byte, then that many command bytes.
    virtual void AddCommand(std::unique_ptr<uint8_t[]> block) = 0;
    // Wakes the dispatcher thread.
    virtual void PulseDispatchHandle() = 0;
    virtual void LockAccess() = 0;
    virtual void UnlockAccess() = 0;
    // Refreshes the interface status buffer.
    virtual void RequestUpdate() = 0;
    virtual void StartCommunication() = 0;
    virtual void StopCommunication() = 0;

    // ---- DSP memory, in 16-bit words
    virtual bool ReadSingleData(uint32_t address, uint16_t* word) = 0;
    virtual bool WriteSingleData(uint32_t address, uint16_t word) = 0;
    virtual bool ReadBlock(uint32_t address, uint16_t* words, uint32_t count) = 0;
    virtual bool WriteBlock(uint32_t address, const uint16_t* words, uint32_t count) = 0;
    virtual uint32_t GetDspStatusAddress() const = 0;

    // ---- Bulk endpoints of a USB board: the bytes moved, or a negative
    // number for a failed transfer. The memory-mapped interfaces have none.
    virtual int WriteBuffer(int endpoint, const void*, int) {
        throw KNotImplementedException("Function %s not implemented (endpoint %d)", "WriteBuffer",
                                       endpoint);
    }
    virtual int ReadBuffer(int endpoint, void*, int) {
        throw KNotImplementedException("Function %s not implemented (endpoint %d)", "ReadBuffer",
                                       endpoint);
    }
};

inline rozozi::kstring KExceptionOwnerDescription(const KBaseInterface& interface) {
    return interface.ToString();
}

inline KAccessHold::KAccessHold(KBaseInterface& held) : interface(held) {
    interface.LockAccess();
}
inline KAccessHold::~KAccessHold() {
    interface.UnlockAccess();
}
