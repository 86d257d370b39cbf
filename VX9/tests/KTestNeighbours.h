#pragma once
// Test doubles of the parts of other subsystems that the API front end
// uses: bridges that "find" configured devices, what the device manager
// makes its devices of, devices with an event queue, the managers and servers of the stop sequence,
// the VoIP handler and the text queries of other subsystems. Every double writes what happens to it
// into one journal.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/KCommandParams.h"
#include "VX9/Neighbours/KNeighbours.h"
#include "VX9/tests/KTestDevice.h"
#include "tests/support/KTestEnvironment.h"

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
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        entries.clear();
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

// The devices document of the devices that the next start finds, in
// order: a module's entry for a module, a board's for any other. Written
// when the manager is made, after the load has backed up the configuration.
inline void WriteDevicesDocument(const std::vector<KDeviceSpec>& specs) {
    namespace fs = std::filesystem;
    const std::string folder = rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/";
    std::string devices = "Devices:\n";
    for (const KDeviceSpec& spec : specs)
        devices += "- " + std::to_string(spec.serial) +
                   (spec.module && !spec.mixer ? ": {Type: OBXE16000" : ": {Type: Q2E1600") +
                   ", Links: [{0: {Profile: Test}}]}\n";
    rozozi::test::KTestEnvironment::WriteFile(folder + "devices.yaml", devices);
    rozozi::test::KTestEnvironment::WriteFile(folder + "profiles.yaml",
                                              "ChannelGroupProfiles:\n- Test: {Type: ISDN}\n");
    if (!fs::exists(folder + "system.yaml"))
        rozozi::test::KTestEnvironment::WriteFile(folder + "system.yaml", "System: {}\nVoIP: {}\n");
}

// What the real device manager makes its devices of: the boards of the test
// bridges and the modules among the devices of the setup, as test devices.
class KTestDeviceSource : public KDeviceSource {
public:
    KTestDeviceSource(KJournal& journal, std::vector<KDeviceSpec> specs, const KCtBusState& ctBus)
        : journal(journal), specs(std::move(specs)), ctBus(ctBus) {}
    ~KTestDeviceSource() override { journal.Add("device manager destroyed"); }

    unsigned BoardCount(KBridge& bridge) override {
        return static_cast<unsigned>(Found(bridge).size());
    }
    uint32_t PrepareBoard(KBridge& bridge, unsigned board) override {
        return static_cast<uint32_t>(Found(bridge).at(board).serial);
    }
    std::unique_ptr<KDevice> CreateBoard(KBridge& bridge, unsigned board) override {
        return std::make_unique<KTestDevice>(Found(bridge).at(board));
    }
    void LoadModules() override { journal.Add("add devices"); }
    std::unique_ptr<KDevice> CreateModule(uint32_t serial) override {
        for (const KDeviceSpec& spec : specs)
            if (static_cast<uint32_t>(spec.serial) == serial)
                return std::make_unique<KTestDevice>(spec);
        throw KBaseException("OBX %u is not configured", serial);
    }
    std::unique_ptr<KDevice> CreateSipDevice(uint32_t) override { return nullptr; }
    KCtBusState GetCtBusState() const override { return ctBus; }

private:
    static const std::vector<KDeviceSpec>& Found(KBridge& bridge) {
        return static_cast<KTestBridge&>(bridge).Found();
    }

    KJournal& journal;
    std::vector<KDeviceSpec> specs;
    const KCtBusState& ctBus;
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
    int QueryInformation(const char* query, char* buffer, int size) override {
        journal.Add("ss7 query " + std::string(query) + " " + std::to_string(size));
        strncpy(buffer, "ss7 up", static_cast<size_t>(size));
        return ksSuccess;
    }
};

// Every VoIP command writes its name and object into the journal.
class KTestVoIPHandler : public KApiVoIPHandler, KJournaled {
public:
    explicit KTestVoIPHandler(KJournal& journal) : KJournaled(journal) {}
    int CmdSipRegister(VX9_COMMAND* c) override { return Note("register", c, ksSuccess); }
    int CmdCancelCall(VX9_COMMAND* c) override { return Note("cancel", c, ksInvalidState); }
    int CmdSipMessageSummary(VX9_COMMAND* c) override { return Note("summary", c, ksSuccess); }
    int CmdSipOptions(VX9_COMMAND* c) override { return Note("options", c, ksTimeOut); }
    int CmdSipRegisterResponse(VX9_COMMAND* c) override {
        return Note("register response", c, ksBusy);
    }

private:
    int Note(const char* name, VX9_COMMAND* c, int result) {
        journal.Add(std::string("voip ") + name + " " + std::to_string(c->Object));
        return result;
    }
};

class KTestSipDevice : public KApiSipDevice, KJournaled {
public:
    explicit KTestSipDevice(KJournal& journal) : KJournaled(journal) {}
    int Query(const rozozi::kstring& query, rozozi::kstring& answer) override {
        journal.Add("voip query " + query);
        answer = "registered";
        return ksSuccess;
    }
};

// The queries of other subsystems: each writes "<area> <query> <size>" into
// the journal and answers "<area> answer".
class KTestQueries : public KApiQueries, KJournaled {
public:
    explicit KTestQueries(KJournal& journal) : KJournaled(journal), sip(journal) {}
    int QueryLink(const char* q, char* buffer, unsigned size) override {
        return Answer("link", q, buffer, size);
    }
    int QueryChannel(const char* q, char* buffer, unsigned size) override {
        return Answer("channel", q, buffer, size);
    }
    int QueryGsmChannel(const char* q, char* buffer, unsigned size) override {
        return Answer("gsm", q, buffer, size);
    }
    KApiSipDevice* SipDevice() override { return withSipDevice ? &sip : nullptr; }
    int MfcPatternCountry() override { return 3; }
    int GwQuery(const rozozi::kstring& query, rozozi::kstring&) override {
        journal.Add("gateway " + query);
        return gatewayResult;
    }

    bool withSipDevice = false;
    int gatewayResult = 0;

private:
    int Answer(const std::string& area, const char* q, char* buffer, unsigned size) {
        journal.Add(area + " " + q + " " + std::to_string(size));
        strncpy(buffer, (area + " answer").c_str(), size);
        return ksSuccess;
    }
    KTestSipDevice sip;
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
        : journal(journal), setup(std::move(setup)), server(journal), queries(journal) {
        if (this->setup.ss7Manager)
            ss7 = std::make_unique<KTestSS7Manager>(journal);
    }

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
        std::vector<KDeviceSpec> specs = setup.pciDevices;
        specs.insert(specs.end(), setup.usbDevices.begin(), setup.usbDevices.end());
        WriteDevicesDocument(specs);
        return std::make_unique<KDeviceManager>(
            WatchdogsOf(watchdog), std::make_unique<KTestDeviceSource>(journal, specs, ctBus));
    }
    std::unique_ptr<KApiMediaConnection> CreateMediaConnection() override {
        journal.Add("media connection");
        return std::make_unique<KTestMediaConnection>(journal);
    }
    KApiModuleServer& ModuleServer() override { return server; }
    KApiSS7Manager& InitializeSS7Manager() override {
        std::lock_guard<std::mutex> hold(ss7Mutex);
        if (!ss7) {
            journal.Add("ss7 created");
            ss7 = std::make_unique<KTestSS7Manager>(journal);
        }
        return *ss7;
    }
    std::unique_ptr<KApiSS7Manager> TakeSS7Manager() override {
        std::lock_guard<std::mutex> hold(ss7Mutex);
        return std::move(ss7);
    }
    KApiQueries& Queries() override { return queries; }
    KTestQueries& TestQueries() { return queries; }

    // The CT-bus roles that the device manager reports.
    KCtBusState ctBus;

private:
    KJournal& journal;
    KTestSetup setup;
    KTestModuleServer server;
    KTestQueries queries;
    std::mutex ss7Mutex;
    std::unique_ptr<KTestSS7Manager> ss7;
};

}  // namespace vx9test
