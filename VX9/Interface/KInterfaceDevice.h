#pragma once
// What a board interface needs of the board device it serves: the decoding
// of one event and the delivery of the events that decoding queued, the
// layout of the interface's command area, and the device's share of the
// polling cycle.

#include <cstddef>
#include <cstdint>

#include "VX9/Interface/KDispatchMode.h"

// Where an interface's command area lies in its DSP's data memory and how
// large its frames are, as the board's hardware descriptor gives them.
struct KIntfLayout {
    uint32_t dataMemoryBase = 0;     // DspIdmaDataMemAddr
    uint32_t programMemoryBase = 0;  // DspIdmaProgMemAddr
    uint32_t commandBuffer = 0;      // CmdBufAddr, from the data-memory base
    uint32_t commandHeaderSize = 4;  // CmdHeaderSize
    uint32_t maxCommandBytesA = 0;   // MaxCmdBufSizeA
    uint32_t maxCommandBytesB = 0;   // MaxCmdBufSizeB
    int interruptGranularity = 8;    // InterruptGranularity
    uint32_t monitorBuffer = 0;      // MonitorBufferAddr, from the data-memory base
    uint32_t monitorSize = 0;        // MonitorBufferSize; 0: no monitor area
    uint32_t statusSize = 0;         // MaxIntfStatusSize of the board
    uint32_t usbCommandBytes = 0;    // CmdBufSize of a USB board
    // Boards with E1 links and device types 2 and 8: their A interface
    // keeps its status block in front of the command area and checksums
    // its event frames.
    bool keepsStatus = false;
};

class KInterfaceDevice {
public:
    virtual ~KInterfaceDevice() = default;
    // Decodes the event at the start of bytes, which came from the given
    // interface, and answers the number of bytes it occupies (0 ends the
    // buffer).
    virtual int ProcessEvent(int interface, unsigned char* bytes, KDispatchMode mode,
                             unsigned tick) = 0;
    // The same, knowing the bytes left in the event buffer from bytes on:
    // a device whose events carry their own length checks it against them.
    virtual int ProcessBufferedEvent(int interface, unsigned char* bytes, int remaining,
                                     KDispatchMode mode, unsigned tick) {
        (void)remaining;
        return ProcessEvent(interface, bytes, mode, tick);
    }
    // Hands the device's queued API events to the application.
    virtual void FlushSaveEvents() = 0;
    // The device's serial number, for the interface's log lines.
    virtual int DeviceSerial() const = 0;

    // ---- The interfaces' cycle
    // Whether the device has started operating: events of a device that is
    // not ready are left undecoded.
    virtual bool IsReady() const { return true; }
    // Fills the layout of the interface's command area.
    virtual void DescribeInterface(int interface, KIntfLayout& layout) const {
        (void)interface;
        (void)layout;
    }
    // The status block read in front of the A interface's event frame, and
    // the three CT-bus status bytes it carries.
    virtual void StoreInterfaceStatus(const uint8_t* status, size_t size,
                                      const uint8_t (&ctbus)[3]) {
        (void)status;
        (void)size;
        (void)ctbus;
    }
    // Whether the interface's buffer-overflow events (0xD0) are ignored: a
    // walk of that interface's event buffer stops at one.
    virtual bool IgnoresBufferOverflow(int interface) const {
        (void)interface;
        return false;
    }
    // Lets the device start without waiting for its DSPs to answer.
    virtual bool SkipsDspCheck() const { return false; }
    // The polling threads' per-device steps: one audio cycle, and the LEDs
    // every 250 ms.
    virtual void UpdateAudioBuffer() {}
    virtual void LedEvent() {}
};
