#pragma once
// Test doubles of the parts of other subsystems that the API front end
// uses: bridges that "find" configured devices, a device manager, devices
// with an event queue, and the managers and servers of the stop sequence.
// Every double writes what happens to it into one journal.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/KEventQueue.h"
#include "VX9/Neighbours/KNeighbours.h"

namespace vx9test {

class KJournal {
public:
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> hold(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> hold(mutex);
        return entries;
    }
    // The entries from the first one equal to from, inclusive.
    std::vector<std::string> From(const std::string& from) const {
        auto all = Entries();
        auto at = std::find(all.begin(), all.end(), from);
        return {at, all.end()};
    }
    bool Has(const std::string& entry) const {
        auto all = Entries();
        return std::find(all.begin(), all.end(), entry) != all.end();
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> entries;
};

// A double that writes into the journal.
class KJournaled {
protected:
    explicit KJournaled(KJournal& journal) : journal(journal) {}
    KJournal& journal;
};

// What a test device looks like.
struct KDeviceSpec {
    int serial = 4000;
    int type = 0;
    int channels = 2;
    bool mixer = true;
    std::vector<KSignaling> links;
    KSignaling signaling = ksigISDNUser;
    // A (channel, feature) whose DSP-feature handler is missing.
    std::pair<int, int> missingFeature{-1, -1};
    bool hasH100 = false;
    KH100View h100;
    int callStatus = 1;
    bool callStatusThrows = false;
};

class KTestDevice : public KApiDevice {
public:
    KTestDevice(const KDeviceSpec& spec, KEventQueue::Delivery delivery = {})
        : spec(spec), queue("device " + std::to_string(spec.serial), std::move(delivery)) {}

    int GetSerial() const override { return spec.serial; }
    int GetDeviceType() const override { return spec.type; }
    int GetChannelCount() const override { return spec.channels; }
    bool IsMixerDevice() const override { return spec.mixer; }
    void EnqueueEvent(int object, KEventBlock event) override {
        queue.Enqueue(object, std::move(event));
    }
    void DescribeDevice(FILE* file) override { fprintf(file, "test board %d", spec.serial); }
    KSignaling GetChannelSignaling(int) override { return spec.signaling; }
    int GetChannelCallStatus(int channel) override {
        if (spec.callStatusThrows)
            throw KBaseException("channel %d disposed", channel);
        return spec.callStatus;
    }
    bool HasDspFeature(int channel, int feature) override {
        return std::make_pair(channel, feature) != spec.missingFeature;
    }
    int GetLinkCount() const override { return static_cast<int>(spec.links.size()); }
    KSignaling GetLinkSignaling(int link) override { return spec.links.at(link); }
    int SendBoardCommand(int interface, const uint8_t* command, int size) override {
        std::lock_guard<std::mutex> hold(mutex);
        commands.emplace_back(interface, std::vector<uint8_t>(command, command + size));
        return 0;
    }
    const KH100View* GetH100() const override { return spec.hasH100 ? &spec.h100 : nullptr; }

    std::vector<std::pair<int, std::vector<uint8_t>>> Commands() {
        std::lock_guard<std::mutex> hold(mutex);
        return commands;
    }
    KEventQueue& Queue() { return queue; }

private:
    KDeviceSpec spec;
    std::mutex mutex;
    std::vector<std::pair<int, std::vector<uint8_t>>> commands;
    KEventQueue queue;
};

class KTestBridge : public KBridge {
public:
    KTestBridge(std::string name, KJournal& journal, std::vector<KDeviceSpec> devices,
                std::string error)
        : name(std::move(name)),
          journal(journal),
          devices(std::move(devices)),
          error(std::move(error)) {}
    ~KTestBridge() override { journal.Add(name + " destroyed"); }
    void StartInitialization() override {
        journal.Add(name + " start");
        errorText = error;
    }
    void FinishInitialization() override { journal.Add(name + " finish"); }
    const std::vector<KDeviceSpec>& Found() const { return devices; }

private:
    std::string name;
    KJournal& journal;
    std::vector<KDeviceSpec> devices;
    std::string error;
};

class KTestDeviceManager : public KApiDeviceManager {
public:
    KTestDeviceManager(KJournal& journal, KEventQueue::Delivery delivery = {})
        : journal(journal), delivery(std::move(delivery)) {}
    ~KTestDeviceManager() override {
        devices.clear();  // ends every dispatcher before the entry
        journal.Add("device manager destroyed");
    }
    void AddDevices(std::vector<KBridge*>& bridges) override {
        journal.Add("add devices");
        for (KBridge* bridge : bridges)
            for (const KDeviceSpec& spec : static_cast<KTestBridge*>(bridge)->Found())
                Add(spec);
    }
    KTestDevice& Add(const KDeviceSpec& spec) {
        devices.push_back(std::make_unique<KTestDevice>(spec, delivery));
        return *devices.back();
    }
    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    KApiDevice* GetDevice(unsigned number) override { return &Device(number); }
    KTestDevice& Device(unsigned number) {
        if (number < 99) {
            if (number >= devices.size())
                throw KBaseException("Invalid device %u", number);
            return *devices[number];
        }
        for (auto& device : devices)
            if (device->GetSerial() == static_cast<int>(number))
                return *device;
        throw KBaseException("Invalid device, serial %u", number);
    }
    KCtBusState GetCtBusState() const override { return ctBus; }

    KCtBusState ctBus;

private:
    KJournal& journal;
    KEventQueue::Delivery delivery;
    std::vector<std::unique_ptr<KTestDevice>> devices;
};

class KTestIsdnManager : public KApiIsdnManager, KJournaled {
public:
    explicit KTestIsdnManager(KJournal& journal) : KJournaled(journal) {}
    ~KTestIsdnManager() override { journal.Add("isdn destroyed"); }
    void SetTerminated() override { journal.Add("isdn terminated"); }
};

class KTestMediaConnection : public KApiMediaConnection, KJournaled {
public:
    explicit KTestMediaConnection(KJournal& journal) : KJournaled(journal) {}
    ~KTestMediaConnection() override { journal.Add("media destroyed"); }
    void Connect() override { journal.Add("media connect"); }
    void Disconnect() override { journal.Add("media disconnect"); }
};

class KTestModuleServer : public KApiModuleServer, KJournaled {
public:
    explicit KTestModuleServer(KJournal& journal) : KJournaled(journal) {}
    void StartServerThread() override { journal.Add("module server start"); }
    void Shutdown() override { journal.Add("module server shutdown"); }
};

class KTestSS7Manager : public KApiSS7Manager, KJournaled {
public:
    explicit KTestSS7Manager(KJournal& journal) : KJournaled(journal) {}
    ~KTestSS7Manager() override { journal.Add("ss7 destroyed"); }
    void FinalizeRemote() override { journal.Add("ss7 finalize"); }
};

// What the next start finds; the journal outlives the factory.
struct KTestSetup {
    std::string configError = {};
    std::vector<KDeviceSpec> pciDevices = {};
    std::vector<KDeviceSpec> usbDevices = {};
    std::string pciError = {};
    std::string usbError = {};
    bool ss7Manager = false;
};

class KTestNeighbours : public KNeighbourFactory {
public:
    KTestNeighbours(KJournal& journal, KTestSetup setup)
        : journal(journal), setup(std::move(setup)), server(journal) {}

    rozozi::kstring ValidateConfigs() override {
        journal.Add("validate");
        return setup.configError;
    }
    std::unique_ptr<KBridge> CreateATBridge() override {
        journal.Add("usb bridge");
        return std::make_unique<KTestBridge>("usb", journal, setup.usbDevices, setup.usbError);
    }
    std::unique_ptr<KBridge> CreatePlxBridge() override {
        journal.Add("pci bridge");
        return std::make_unique<KTestBridge>("pci", journal, setup.pciDevices, setup.pciError);
    }
    std::unique_ptr<KApiIsdnManager> CreateIsdnManager() override {
        journal.Add("isdn manager");
        return std::make_unique<KTestIsdnManager>(journal);
    }
    std::unique_ptr<KApiDeviceManager> CreateDeviceManager(HWTHandler* watchdog) override {
        journal.Add(watchdog ? "device manager with watchdog" : "device manager");
        return std::make_unique<KTestDeviceManager>(journal);
    }
    std::unique_ptr<KApiMediaConnection> CreateMediaConnection() override {
        journal.Add("media connection");
        return std::make_unique<KTestMediaConnection>(journal);
    }
    KApiModuleServer& ModuleServer() override { return server; }
    std::unique_ptr<KApiSS7Manager> TakeSS7Manager() override {
        if (!setup.ss7Manager)
            return nullptr;
        setup.ss7Manager = false;
        return std::make_unique<KTestSS7Manager>(journal);
    }

private:
    KJournal& journal;
    KTestSetup setup;
    KTestModuleServer server;
};

}  // namespace vx9test
