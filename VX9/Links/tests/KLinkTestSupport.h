#pragma once
// Doubles of what links talk to: a device that owns a link set and records
// its board commands and events, a transport and signalling stacks that
// record what they are asked, channels that record their notifications,
// and the configuration documents of the test's work directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Links/KLink.h"
#include "VX9/Links/KLinkSet.h"
#include "VX9/Handlers/KNotImplementedHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/KLinkStacks.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Interface/KHDLCManager.h"
#include "ROzozi/TimerManager.h"
#include "VX9/tests/KBareDevice.h"

namespace vx9test {

// Logging ends with the last logger of the process; this one outlives every test.
inline KLogger keepLinkLogging(klsVX9, -1, "TEST", "linktest");

using KBytes = std::vector<uint8_t>;

// A journal of calls, in the order they were made, shared by the doubles.
class KCalls {
public:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> Get() const {
        std::lock_guard<std::mutex> hold(mutex);
        return calls;
    }
    size_t Count(const std::string& call) const {
        const auto all = Get();
        return static_cast<size_t>(std::count(all.begin(), all.end(), call));
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        calls.clear();
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

// The link operations of a board's transport; every other one is refused.
class KRecordingTransport : public KNotImplementedHandler {
public:
    explicit KRecordingTransport(KCalls& calls) : calls(calls) {}
    void SendLinkConfig(uint32_t link, const KChannelGroupProfile& profile) override {
        calls.Add("SendLinkConfig " + std::to_string(link));
        if (onLinkConfig)
            onLinkConfig(link, profile);
    }
    void ConfigureCRC4(uint32_t link, bool on) override {
        calls.Add("ConfigureCRC4 " + std::to_string(link) + (on ? " on" : " off"));
    }
    void StartLink(uint32_t link) override { calls.Add("StartLink " + std::to_string(link)); }
    void StopLink(uint32_t link) override { calls.Add("StopLink " + std::to_string(link)); }
    void HdlcLinkActivateRequest(KDevice*, uint32_t link) override {
        calls.Add("HdlcLinkActivateRequest " + std::to_string(link));
    }
    void RequestLinkErrors(KDevice*, uint32_t link) override {
        calls.Add("RequestLinkErrors " + std::to_string(link));
        if (onRequest)
            onRequest(link);
    }
    void ClearLinkErrors(KDevice*, uint32_t link) override {
        calls.Add("ClearLinkErrors " + std::to_string(link));
    }
    // What a board's handler does with a link configuration; nothing by default.
    std::function<void(uint32_t, const KChannelGroupProfile&)> onLinkConfig;
    // What the board does when asked for counters; nothing by default.
    std::function<void(uint32_t)> onRequest;

private:
    KCalls& calls;
};

class KRecordingStacks : public KLinkStacks {
public:
    explicit KRecordingStacks(KCalls& calls) : calls(calls) {}
    void ConfigureIsdnLink(const KIsdnLink& link) override {
        calls.Add("ConfigureIsdnLink " + std::to_string(link.link) + " ts " +
                  std::to_string(link.dChannel) + " sig " + std::to_string(link.signaling) +
                  " t1 " + std::to_string(link.t1));
    }
    void RemoveNai(KDevice*, uint8_t link) override {
        calls.Add("RemoveNai " + std::to_string(link));
    }
    void IsdnLinkDeactivateInd(KDevice*, int link) override {
        calls.Add("IsdnLinkDeactivateInd " + std::to_string(link));
    }
    int GetNaiIndexFromHdlc(KDevice*, uint8_t link, bool exact) override {
        calls.Add("GetNaiIndexFromHdlc " + std::to_string(link) + (exact ? " exact" : ""));
        return 7;
    }
    int IsdnLinkActivateRequest(uint32_t nai) override {
        calls.Add("IsdnLinkActivateRequest " + std::to_string(nai));
        return 0;
    }
    void AddSs7Link(KDevice*, uint32_t link, KSignaling signaling) override {
        calls.Add("AddSs7Link " + std::to_string(link) + " sig " + std::to_string(signaling));
    }

private:
    KCalls& calls;
};

class KRecordingHdlc : public KHDLCManager {
public:
    explicit KRecordingHdlc(KCalls& calls) : calls(calls) {}
    void LinkActivateInd(KDevice*, int link) override {
        calls.Add("HdlcLinkActivateInd " + std::to_string(link));
    }
    void LinkDeactivateInd(KDevice*, int link) override {
        calls.Add("HdlcLinkDeactivateInd " + std::to_string(link));
    }
    int LinkActivateRequest(KDevice*, uint8_t link) override {
        calls.Add("HdlcLinkActivateRequest " + std::to_string(link));
        return 0;
    }
    void DataConf(KDevice*, uint8_t*) override {}
    void DataInd(KDevice*, uint8_t*) override {}
    void ErrorInd(KDevice*, uint8_t*) override {}

private:
    KCalls& calls;
};

class KRecordingChannels : public KLinkChannels {
public:
    KRecordingChannels(KCalls& calls, unsigned count, KSignaling signaling)
        : calls(calls), count(count) {
        calls.Add("AddChannels " + std::to_string(signaling) + " x" + std::to_string(count));
    }
    unsigned Count() const override { return count; }
    void PhysicalOk(unsigned c) override { calls.Add("PhysicalOk " + std::to_string(c)); }
    void PhysicalFail(unsigned c, int cause) override {
        calls.Add("PhysicalFail " + std::to_string(c) + " cause " + std::to_string(cause));
    }
    void GetStatus(unsigned c, VX9_CHANNEL_STATUS* status) override {
        *status = {1, 2, 0x4100u + 'a' + c, 3};
    }
    void ResetCas(unsigned c) override { calls.Add("ResetCas " + std::to_string(c)); }

private:
    KCalls& calls;
    unsigned count;
};

class KRecordingChannelFactory : public KLinkChannelFactory {
public:
    explicit KRecordingChannelFactory(KCalls& calls) : calls(calls) {}
    std::unique_ptr<KLinkChannels> AddChannels(KSignaling signaling, unsigned count) override {
        return std::make_unique<KRecordingChannels>(calls, count, signaling);
    }

private:
    KCalls& calls;
};

// One queued event as the application would see it.
struct KSeenEvent {
    int object;
    int code;
    int addInfo;
    int objectInfo;
    int objectType;
    int device;
};

// The events a device delivered. The device's event thread may still
// deliver while the device's own members are destroyed, so the record is
// shared with the delivery and outlives them.
class KSeenEvents {
public:
    void Add(int object, const VX9_EVENT* e) {
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back({object, e->Code, e->AddInfo, e->ObjectInfo, e->ObjectType, e->DeviceId});
        delivered.notify_all();
    }
    // Forgets what was delivered, so that each test counts its own.
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        events.clear();
    }
    // Waits (bounded) until n events were delivered.
    std::vector<KSeenEvent> Await(size_t n) {
        std::unique_lock<std::mutex> hold(mutex);
        delivered.wait_for(hold, std::chrono::seconds(5), [&] { return events.size() >= n; });
        return events;
    }

private:
    std::mutex mutex;
    std::condition_variable delivered;
    std::vector<KSeenEvent> events;
};

// A device with E1 links: its board commands and its events are recorded.
// The channels' handler: the line bits that the CAS lines of a link send
// when it fails or comes back go nowhere; every other operation is refused.
class KLineBitsSink : public KNotImplementedHandler {
public:
    void SetLine(const KChannelRef&, uint8_t) override {}
    static KLineBitsSink& Instance() {
        static KLineBitsSink sink;
        return sink;
    }
};

class KLinkDevice : public KBareDevice {
public:
    KLinkDevice(int serialNumber, int deviceType, unsigned linkCount, bool board = true,
                bool module = false)
        : KLinkDevice(std::make_shared<KSeenEvents>(), serialNumber, deviceType, linkCount, board,
                      module) {}

    bool IsMixerDevice() const override { return mixer; }
    bool IsOBX() const override { return obx; }
    int GetLinkCount() const override { return static_cast<int>(links.Count()); }
    KLink* GetLink(uint32_t link) override { return &links[link]; }
    void CheckClockReference() override { calls.Add("CheckClockReference"); }
    void UpdateStatus() override { calls.Add("UpdateStatus"); }
    int SendBoardCommand(int interface, const uint8_t* command, int size) override {
        std::lock_guard<std::mutex> hold(mutex);
        commands.push_back({interface, KBytes(command, command + size)});
        return 0;
    }

    std::vector<std::pair<int, KBytes>> Commands() {
        std::lock_guard<std::mutex> hold(mutex);
        return commands;
    }
    // The first bytes of every board command, in order.
    std::vector<int> CommandCodes() {
        std::vector<int> codes;
        for (const auto& [interface, bytes] : Commands())
            codes.push_back(bytes.at(0));
        return codes;
    }
    std::vector<KSeenEvent> AwaitEvents(size_t n) { return seen->Await(n); }

    KCalls calls;
    KRecordingTransport transport;
    KRecordingChannelFactory factory;
    bool mixer;
    bool obx;
    KLinkSet links;

private:
    KLinkDevice(std::shared_ptr<KSeenEvents> record, int serialNumber, int deviceType,
                unsigned linkCount, bool board, bool module)
        : KBareDevice(KLineBitsSink::Instance(),
                      [record](int object, VX9_EVENT* e) { record->Add(object, e); }),
          transport(calls),
          factory(calls),
          mixer(board),
          obx(module),
          links(*this),
          seen(std::move(record)) {
        serial = static_cast<uint32_t>(serialNumber);
        type = static_cast<uint32_t>(deviceType);
        for (unsigned l = 0; l < linkCount; ++l)
            links.Add(std::make_unique<KLink>(*this, l, transport, &factory));
    }

    std::shared_ptr<KSeenEvents> seen;
    std::mutex mutex;
    std::vector<std::pair<int, KBytes>> commands;
};

inline void WriteConfig(const std::string& name, const std::string& content) {
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/" + name, content);
}

inline const char* const kProfiles =
    "ChannelGroupProfiles:\n"
    "- R2: {Type: R2, SubType: Brazil}\n"
    "  R2 Passive: {Type: R2, SubType: Passive}\n"
    "  Network: {Type: ISDN, SubType: Network}\n"
    "  Passive: {Type: ISDN, SubType: Passive}\n"
    "  User: {Type: ISDN}\n"
    "  ISUP: {Type: ISUP}\n"
    "  Line Side: {Type: CAS PBX}\n"
    "  Off: {Type: Disabled}\n";

// Loads the three documents links read: the System section, the devices
// document (one "- serial: ..." entry per element) and the profiles above.
inline void LoadDocuments(const std::string& system, const std::string& devices) {
    WriteConfig("profiles.yaml", kProfiles);
    WriteConfig("system.yaml", "System:\n" + system);
    WriteConfig("devices.yaml", "Devices:\n" + devices);
    config::KConfig<config::KChannelGroupProfiles>::instance(true);
    config::KConfig<config::SystemConfig>::instance(true);
    config::KConfig<config::DeviceConfigs>::instance(true);
}

// A devices entry of one device whose links carry the given profiles.
inline std::string DeviceEntry(int serial, const std::vector<std::string>& profiles,
                               const std::string& linkType = "E1") {
    std::string entry = "- " + std::to_string(serial) + ":\n    Type: Q2E1600\n    Links:\n";
    for (size_t l = 0; l < profiles.size(); ++l)
        entry += std::string(l == 0 ? "    - " : "      ") + std::to_string(l) +
                 ": {Type: " + linkType + ", Profile: " + profiles[l] + "}\n";
    return entry;
}

inline KChannelGroupProfile ReadProfile(const std::string& yaml) {
    KChannelGroupProfile profile;
    YAML::Load(yaml) >> profile;
    return profile;
}

// The lines of a log of the test's log folder that hold the text.
inline std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : rozozi::test::LogLines(log))
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

// The devices of the process, as the link monitor and the link query find them.
class KLinkDeviceManager : public KApiDeviceManager {
public:
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    KApiDevice* GetDevice(unsigned number) override {
        if (number < 99) {
            if (number >= devices.size())
                throw KBaseException("Invalid device %u", number);
            return devices[number];
        }
        for (KLinkDevice* device : devices)
            if (device->GetSerial() == static_cast<int>(number))
                return device;
        throw KBaseException("Invalid device, serial %u", number);
    }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return ksSuccess; }
    void NotifySevranoStatus() override {}

    std::vector<KLinkDevice*> devices;
};

// The process around links: a virtual clock under the timer service, the
// API monitor with its link monitor, recording signalling stacks and a
// device manager.
class KLinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::KClock::Install(clock);
        Monitor = new KMonitor();
        auto installed = std::make_unique<KRecordingStacks>(stackCalls);
        KLinkStacks::Install(std::move(installed));
        KHDLCManager::Install(std::make_unique<KRecordingHdlc>(stackCalls));
        DeviceManager = &manager;
    }
    void TearDown() override {
        DeviceManager = nullptr;
        delete Monitor;
        Monitor = nullptr;
        KLinkStacks::Install(nullptr);
        KHDLCManager::Install(nullptr);
    }

    // Moves virtual time and lets the timer thread run its pass.
    void Pass(uint64_t ms) {
        const uint64_t before = TimerManager::CompletedPasses();
        clock->Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
    }

    // The link log's prefix of a link as shown.
    static std::string Prefix(int serial, int link) {
        return rozozi::fstring("|D%0*d L%d| ", KLogger::LOG_DEVICE_WIDTH, serial, link);
    }

    // One clock for the whole process: the timer thread, started by the
    // first case that arms a timer, outlives every case and waits on it.
    static rozozi::KVirtualClock* SharedClock() {
        static auto* shared = new rozozi::KVirtualClock(100000);
        return shared;
    }
    rozozi::KVirtualClock* clock = SharedClock();
    KCalls stackCalls;
    KLinkDeviceManager manager;
};

}  // namespace vx9test
