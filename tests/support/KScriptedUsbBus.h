#pragma once
// A USB bus played from a script (the watchdogs and USB boards of the
// watchdog library, the board dump and the main library's USB bridge): devices with their descriptors and the
// answers they give to each request; every call is recorded. Sleeps take no
// time.

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libhwt/KUsbBackend.h"

namespace rozozi::test {

struct ScriptedDevice {
    uint16_t vendor = 0x7E4D;
    uint16_t product = 0x6000;
    uint16_t release = 0x000F;
    int opens = 1 << 20;          // successful opens before it refuses
    int configurationResult = 0;  // of configuration 1
    int claimResult = 0;
    int firmwareResult = 1;
    uint8_t firmware = 'X';
    std::vector<uint8_t> vpd = std::vector<uint8_t>(128, 0);
    int statusResult = 1;
    uint8_t status = 0x01;
    int commandResult = 0;  // start and stop
    int configureResult = 2;
    int openHandles = 0;
    int restarts = 0;                          // requests 48: back to the bootloader
    std::deque<std::vector<uint8_t>> bulkIn = {};   // what the board sends, packet by packet
    std::vector<std::vector<uint8_t>> bulkOut = {};  // what it received
    int bulkResult = 0;                        // a negative result fails every bulk transfer
    // A device that answers what it is sent (a bootloader, say) instead of
    // playing a fixed list: called with each packet written to it, after
    // it was recorded, and at each restart request.
    std::function<void(ScriptedDevice&, const std::vector<uint8_t>&)> onBulkOut = {};
    std::function<void(ScriptedDevice&)> onRestart = {};
};

struct Request {
    int requestType;
    int request;
    int value;
    int index;
    int size;
    int timeout;
    std::vector<uint8_t> sent;
};

class ScriptedUsbBackend : public KUsbBackend {
public:
    int existingBuses = 0;
    int busses = 1;
    std::deque<int> deviceChanges;  // results of the calls of FindDevices; 0 when used up
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    std::vector<std::string> calls;
    std::vector<Request> requests;
    std::vector<unsigned> sleeps;

    ScriptedDevice& Add(ScriptedDevice d = {}) {
        devices.push_back(std::make_unique<ScriptedDevice>(d));
        return *devices.back();
    }
    int OpenHandles() const {
        int open = 0;
        for (const auto& d : devices)
            open += d->openHandles;
        return open;
    }

    int ExistingBusCount() override { return existingBuses; }
    void Init() override { calls.push_back("init"); }
    int FindBusses() override {
        calls.push_back("find_busses");
        return busses;
    }
    int FindDevices() override {
        calls.push_back("find_devices");
        if (deviceChanges.empty())
            return 0;
        int changes = deviceChanges.front();
        deviceChanges.pop_front();
        return changes;
    }
    std::vector<KUsbDeviceRef> Devices() override {
        std::vector<KUsbDeviceRef> refs;
        for (const auto& d : devices)
            refs.push_back({d.get(), d->vendor, d->product, d->release});
        return refs;
    }
    KUsbHandle* Open(const KUsbDeviceRef& ref) override {
        auto* d = Device(ref.device);
        calls.push_back("open");
        if (d->opens <= 0)
            return nullptr;
        --d->opens;
        ++d->openHandles;
        return reinterpret_cast<KUsbHandle*>(d);
    }
    int Close(KUsbHandle* h) override {
        calls.push_back("close");
        --Of(h).openHandles;
        return 0;
    }
    int SetConfiguration(KUsbHandle* h, int configuration) override {
        calls.push_back("set_configuration " + std::to_string(configuration));
        return configuration == 1 ? Of(h).configurationResult : 0;
    }
    int Reset(KUsbHandle*) override {
        calls.push_back("reset");
        return 0;
    }
    int ClaimInterface(KUsbHandle* h, int interface) override {
        calls.push_back("claim_interface " + std::to_string(interface));
        return Of(h).claimResult;
    }
    int ControlMsg(KUsbHandle* h, int requestType, int request, int value, int index, uint8_t* data,
                   int size, int timeoutMs) override;
    int BulkWrite(KUsbHandle* h, int endpoint, const uint8_t* data, int size, int) override {
        ScriptedDevice& d = Of(h);
        calls.push_back("bulk_write " + std::to_string(endpoint));
        if (d.bulkResult < 0)
            return d.bulkResult;
        d.bulkOut.emplace_back(data, data + size);
        if (d.onBulkOut)
            d.onBulkOut(d, d.bulkOut.back());
        return size;
    }
    // An empty queue times out as libusb does (-ETIMEDOUT).
    int BulkRead(KUsbHandle* h, int endpoint, uint8_t* data, int size, int) override {
        ScriptedDevice& d = Of(h);
        calls.push_back("bulk_read " + std::to_string(endpoint));
        if (d.bulkResult < 0)
            return d.bulkResult;
        if (d.bulkIn.empty())
            return -110;
        std::vector<uint8_t> packet = std::move(d.bulkIn.front());
        d.bulkIn.pop_front();
        const int n = std::min<int>(size, int(packet.size()));
        std::copy(packet.begin(), packet.begin() + n, data);
        return n;
    }
    void Sleep(unsigned int ms) override { sleeps.push_back(ms); }

private:
    static ScriptedDevice* Device(const void* p) {
        return static_cast<ScriptedDevice*>(const_cast<void*>(p));
    }
    static ScriptedDevice& Of(KUsbHandle* h) {
        if (!h)
            abort();  // a request on no handle is a fault of the caller
        return *reinterpret_cast<ScriptedDevice*>(h);
    }
};

inline int ScriptedUsbBackend::ControlMsg(KUsbHandle* h, int requestType, int request, int value,
                                          int index, uint8_t* data, int size, int timeoutMs) {
    ScriptedDevice& d = Of(h);
    Request r{requestType, request, value, index, size, timeoutMs, {}};
    if (requestType == 0x40 && data)
        r.sent.assign(data, data + size);
    requests.push_back(r);
    switch (request) {
        case 48:
            ++d.restarts;
            if (d.onRestart)
                d.onRestart(d);
            return 0;
        case 50: {
            const int n = std::min<int>(size, int(d.vpd.size()));
            std::copy(d.vpd.begin(), d.vpd.begin() + n, data);
            return n;
        }
        case 51:
            if (d.firmwareResult == 1)
                data[0] = d.firmware;
            return d.firmwareResult;
        case 100:
        case 101:
            return d.commandResult;
        case 102:
            if (d.statusResult == 1)
                data[0] = d.status;
            return d.statusResult;
        case 103:
            return d.configureResult;
    }
    abort();  // a request the scripted devices do not know
}

}  // namespace rozozi::test
