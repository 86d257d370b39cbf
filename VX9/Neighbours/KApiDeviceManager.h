#pragma once
// What the API front end uses of the owner of all devices. Destroying the
// manager destroys every device and ends their dispatcher threads.

#include <atomic>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/Neighbours/KApiDevice.h"
#include "VX9/Neighbours/KBridge.h"

// The process-wide CT-bus roles (device indexes, -1 for none).
struct KCtBusState {
    bool active = false;
    int master = -1;
    int secondaryMaster = -1;
    int ctNetref = -1;
};

// The manager found no device at all: the start answers the application
// with its own text for this case.
class KNoDevicesException : public KBaseException {
public:
    KNoDevicesException() : KBaseException("No devices found") {}
};

class KApiDeviceManager {
public:
    virtual ~KApiDeviceManager() = default;

    // Creates the devices of the boards and modules that the bridges found,
    // in bridge order.
    virtual void AddDevices(std::vector<KBridge*>& bridges) = 0;
    virtual unsigned GetDeviceCount() const = 0;
    // Below 99 an index into the device list, else a serial; an unknown
    // number throws; never null.
    virtual KApiDevice* GetDevice(unsigned number) = 0;
    virtual KCtBusState GetCtBusState() const = 0;

    // The E1 bypass-switch commands (start, stop, ping); a result code.
    virtual int SevranoCommand(VX9_COMMAND* command) = 0;
    // Raises the bypass-switch status event.
    virtual void NotifySevranoStatus() = 0;

    // Whether devices hand raw board events to the application; off at creation.
    bool GetRawEvents() const { return rawEvents.load(); }
    void SetRawEvents(bool on) { rawEvents.store(on); }

private:
    std::atomic<bool> rawEvents{false};
};
