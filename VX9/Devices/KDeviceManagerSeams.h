#pragma once
// What the device manager uses of the parts that make and serve devices:
// the device creator and the bridges' init records for the boards, the list
// of configured Ethernet-attached modules, the software SIP device, the
// watchdogs and the modules' bypass switches, and the services that all
// devices share (CT-bus check, SS7, link monitor, FXS ring scheduler).

#include <cstdint>
#include <memory>

#include "VX9/Neighbours/KApiDeviceManager.h"

class HWTHandler;
class KDevice;
class KDeviceManager;

class KDeviceSource {
public:
    virtual ~KDeviceSource() = default;

    // ---- Boards found by a bridge, by their position in its list.
    virtual unsigned BoardCount(KBridge& bridge) = 0;
    // Prepares the board's init record; the serial number of its
    // identification data.
    virtual uint32_t PrepareBoard(KBridge& bridge, unsigned board) = 0;
    // The device of a prepared board, not yet initialised; null when the
    // board makes no device.
    virtual std::unique_ptr<KDevice> CreateBoard(KBridge& bridge, unsigned board) = 0;
    virtual void MarkUsed(KBridge&, unsigned) {}

    // ---- Ethernet-attached modules
    virtual void LoadModules() {}
    // The device of a configured module; throws for another serial.
    virtual std::unique_ptr<KDevice> CreateModule(uint32_t serial) = 0;

    // The software SIP device of that serial, not yet initialised; null
    // when the library has none.
    virtual std::unique_ptr<KDevice> CreateSipDevice(uint32_t serial) = 0;

    // ---- Shared services; nothing where the library lacks them.
    // Once every device exists: the CT-bus clock layout and the SS7 stack.
    virtual void CheckDevices() {}
    // The link monitor and the FXS ring scheduler, and their end.
    virtual void StartServices(KDeviceManager&) {}
    virtual void StopServices() {}
    // The SS7 part of a configuration reload; may throw.
    virtual void ReloadSS7() {}
    virtual KCtBusState GetCtBusState() const { return {}; }
};

// The hardware watchdogs, addressed by position.
class KWatchdogs {
public:
    virtual ~KWatchdogs() = default;
    virtual int Count() const = 0;
    virtual void Start(int position, unsigned timeout) = 0;
    virtual void Stop(int position) = 0;
    virtual void Ping(int position) = 0;
};

// The watchdogs of the watchdog bridge; null without a bridge.
std::unique_ptr<KWatchdogs> WatchdogsOf(HWTHandler* handler);

// A device with E1 bypass switches (an Ethernet-attached module).
class KBypassSwitch {
public:
    virtual ~KBypassSwitch() = default;
    // Whether the module reports a bypass switch on either pair of links.
    virtual bool HasBypassSwitch() const = 0;
    virtual void SevranoStart(uint32_t timeout) = 0;
    virtual void SevranoStop() = 0;
    virtual void SevranoPing() = 0;
};
