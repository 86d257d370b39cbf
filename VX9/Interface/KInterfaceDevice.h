#pragma once
// What a board interface needs of the board device it serves: the decoding
// of one event and the delivery of the events that decoding queued.

#include "VX9/Interface/KDispatchMode.h"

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
};
