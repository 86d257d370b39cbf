#pragma once
// The device of an Ethernet-attached module (device types 18 to 24). Its
// events are delivered by its own event thread every 8 ms. On the
// high-impedance E1 recording module (type 24), whose channel map holds two
// receive sides per link, channel events are renumbered to the channel the
// application knows and the receive side goes into ObjectInfo.

#include <cstdint>

#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KDevice.h"
#include "VX9/Transport/KEventPollThread.h"

class KRivizDevice : public KDevice {
public:
    static constexpr uint32_t FirstType = 18;
    static constexpr uint32_t LastType = 24;
    static constexpr uint32_t RecordingType = 24;

    // A type outside 18 to 24 throws KDeviceException.
    KRivizDevice(KMessageHandler& handler, uint32_t serial, uint32_t type);
    ~KRivizDevice() override;

    void StartEventThread() { eventThread.Start(); }
    void StopEventThread() { eventThread.Stop(); }

    bool IsOBX() const override { return true; }
    const char* GetDeviceFileName() const override { return "riviz.dat"; }
    void EnqueueEvent(int object, KEventBlock event) override;

    // Up while the module is connected.
    bool IsReady() const override { return connected; }
    void SetConnected(bool on) { connected = on; }

private:
    KEventPollThread eventThread{*this};
    bool connected = false;
};
