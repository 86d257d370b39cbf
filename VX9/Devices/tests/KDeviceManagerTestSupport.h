/*
 * Lets the device manager be driven without hardware. The source turns a KSpec, taken from a
 * KSourceBridge or built for a module or the SIP device, into a KManagedDevice, hands the
 * ownership to its caller and keeps a plain pointer for the test to look at. Source, devices and
 * watchdogs write to the KJournal they were given, so with one shared journal a test can check the
 * order of steps across all of them. The journal is held by reference and must outlive them, since
 * even a device's destructor writes to it.
 */
#pragma once
// Devices and a device source for the device manager tests: every step a
// device or the source is asked for goes into one journal, and a device can
// be told to fail one of its steps.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ROzozi/KLogger.h"
#include "VX9/Devices/KDeviceManager.h"
#include "VX9/tests/KBareDevice.h"
#include "VX9/tests/KTestNeighbours.h"

namespace mgrtest {

// Logging ends with the last logger of the process; this one outlives every test.
inline KLogger keepLogging(klsVX9, -1, "TEST", "vx9");

using vx9test::KJournal;

struct KSpec {
    uint32_t serial = 4711;
    uint32_t channels = 30;
    bool mixer = true;
    std::string failing = {};  // the step that throws: "start", "tick", "reload"...
};

// The events queued on a device: (object, code, AddInfo, ObjectType).
struct KQueued {
    int object, code, addInfo, objectType;
    bool operator==(const KQueued&) const = default;
};

class KManagedDevice : public vx9test::KBareDevice, public KBypassSwitch {
public:
    KManagedDevice(const KSpec& spec, KJournal& journal) : spec(spec), journal(journal) {
        serial = spec.serial;
        channelCount = spec.channels;
    }
    // The spec must not name "deleted" as its failing step: Step would then throw out of a
    // destructor, which ends the process.
    ~KManagedDevice() override { Step("deleted"); }

    bool IsMixerDevice() const override { return spec.mixer; }
    void Initialize() override { Step("initialize"); }
    void StartOperation() override { Step("start"); }
    void SendConfig() override { Step("config"); }
    void ConfigReloaded() override { Step("reload"); }
    // Ticks are counted instead of journaled. The count and lastTick change before the throw, so a
    // test also sees the ticks that failed.
    void SoftTimerEvent(uint32_t tick) override {
        lastTick = tick;
        ++ticks;
        if (spec.failing == "tick")
            throw std::runtime_error("tick failure");
    }
    void EnqueueEvent(int object, KEventBlock event) override {
        std::lock_guard<std::mutex> hold(mutex);
        queued.push_back({object, event->Code, event->AddInfo, event->ObjectType});
    }
    // Hands out a copy made under the lock, so a test can compare it while other threads go on
    // queueing.
    std::vector<KQueued> Queued() {
        std::lock_guard<std::mutex> hold(mutex);
        return queued;
    }

    bool HasBypassSwitch() const override { return bypass; }
    void SevranoStart(uint32_t timeout) override {
        // The timeout is part of the step's name: a timeout of 5 on serial 4711 is journaled as
        // "bypass start 5 4711", and a spec that shall fail here has to say "bypass start 5".
        Step("bypass start " + std::to_string(timeout));
    }
    void SevranoStop() override { Step("bypass stop"); }
    void SevranoPing() override { Step("bypass ping"); }

    std::atomic<bool> bypass{false};
    std::atomic<uint32_t> lastTick{0};
    std::atomic<int> ticks{0};

private:
    // Writes the step down before it may throw, so a failed step is in the journal as well. With
    // failing "start" and serial 4711 the journal gets "start 4711" and the exception says "start
    // failure".
    void Step(const std::string& step) {
        journal.Add(step + " " + std::to_string(spec.serial));
        if (step == spec.failing)
            throw std::runtime_error(step + " failure");
    }

    KSpec spec;
    KJournal& journal;
    std::mutex mutex;
    std::vector<KQueued> queued;
};

// A bridge of the tests: the boards it found, by serial.
class KSourceBridge : public KBridge {
public:
    explicit KSourceBridge(std::vector<KSpec> boards) : boards(std::move(boards)) {}
    void StartInitialization() override {}
    void FinishInitialization() override {}
    std::vector<KSpec> boards;
};

class KScriptedSource : public KDeviceSource {
public:
    explicit KScriptedSource(KJournal& journal) : journal(journal) {}

    unsigned BoardCount(KBridge& bridge) override {
        return static_cast<unsigned>(Boards(bridge).size());
    }
    uint32_t PrepareBoard(KBridge& bridge, unsigned board) override {
        return Boards(bridge).at(board).serial;
    }
    std::unique_ptr<KDevice> CreateBoard(KBridge& bridge, unsigned board) override {
        const KSpec& spec = Boards(bridge).at(board);
        // "create" fails here and not in a device: the caller gets null, nothing is journaled, and
        // Device() has no entry for that serial.
        if (spec.failing == "create")
            return nullptr;
        return Made(spec);
    }
    void MarkUsed(KBridge& bridge, unsigned board) override {
        journal.Add("used " + std::to_string(Boards(bridge).at(board).serial));
    }
    void LoadModules() override { journal.Add("load modules"); }
    std::unique_ptr<KDevice> CreateModule(uint32_t serial) override {
        return Made({.serial = serial, .channels = 8, .mixer = false});
    }
    std::unique_ptr<KDevice> CreateSipDevice(uint32_t serial) override {
        if (!sip)
            return nullptr;
        // Works on a copy, so the serial asked for replaces the one in the spec without changing
        // what the test set up.
        KSpec spec = *sip;
        spec.serial = serial;
        return Made(spec);
    }
    void CheckDevices() override { journal.Add("check devices"); }
    void StartServices(KDeviceManager&) override { journal.Add("start services"); }
    void StopServices() override { journal.Add("stop services"); }
    void ReloadSS7() override {
        journal.Add("reload ss7");
        if (ss7Fails)
            throw std::runtime_error("ss7 failure");
    }
    KCtBusState GetCtBusState() const override { return {}; }

    // The device made for a serial, once made.
    KManagedDevice* Device(uint32_t serial) { return made.at(serial); }

    std::unique_ptr<KSpec> sip;
    bool ss7Fails = false;

private:
    // The cast is unchecked, so the source must be given no other bridge than a KSourceBridge.
    // Board numbers are indexes into its list.
    static const std::vector<KSpec>& Boards(KBridge& bridge) {
        return static_cast<KSourceBridge&>(bridge).boards;
    }
    std::unique_ptr<KDevice> Made(const KSpec& spec) {
        auto device = std::make_unique<KManagedDevice>(spec, journal);
        // The entry does not own the device and stays after the device is deleted, so Device() may
        // be used only while the owner keeps it. A second device with the same serial replaces the
        // entry.
        made[spec.serial] = device.get();
        return device;
    }

    KJournal& journal;
    std::map<uint32_t, KManagedDevice*> made;
};

class KCountedWatchdogs : public KWatchdogs {
public:
    KCountedWatchdogs(int count, KJournal& journal) : count(count), journal(journal) {}
    int Count() const override { return count; }
    void Start(int i, unsigned timeout) override {
        journal.Add("watchdog start " + std::to_string(i) + " " + std::to_string(timeout));
    }
    void Stop(int i) override { journal.Add("watchdog stop " + std::to_string(i)); }
    void Ping(int i) override { journal.Add("watchdog ping " + std::to_string(i)); }

private:
    int count;
    KJournal& journal;
};

}  // namespace mgrtest
