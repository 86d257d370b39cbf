#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/tests/KConfigTestSupport.h"
#include "VX9/Devices/tests/KDeviceManagerTestSupport.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7BoardLinks.h"
#include "tests/support/KFreshCase.h"
#include "voip/Config/VoIPConfig.h"

using namespace mgrtest;
using rozozi::test::KTestEnvironment;

namespace {

using Strings = std::vector<std::string>;

void WriteWorkFile(const std::string& name, const std::string& content) {
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/" + name, content);
}

// devices.yaml with one E1 board or module entry per serial, in order.
std::string DevicesDocument(const std::vector<std::pair<uint32_t, bool>>& entries) {
    std::string text = "Devices:\n";
    for (const auto& [serial, module] : entries)
        text += "- " + std::to_string(serial) +
                ": {Type: " + (module ? "OBXE16000, IP: 10.0.0.5" : "Q2E1600") +
                ", Links: [{0: {Profile: E1 ISDN}}]}\n";
    return text;
}

bool ApiLogHas(const std::string& text) {
    const std::string log = KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile("vx9"));
    return log.find(text) != std::string::npos;
}

class KDeviceManagerTest : public ::testing::Test {
protected:
    // The manager reads the sections from the files each case writes, and
    // leaves none behind for the cases after it. Without vx9.dat the SIP
    // device is made, whatever a case that disabled it wrote there.
    void SetUp() override {
        config::KConfigSections::ForgetAll();
        std::filesystem::remove(KTestEnvironment::Get().WorkDir() + "/data/vx9.dat");
        WriteWorkFile("config/profiles.yaml", "ChannelGroupProfiles:\n- E1 ISDN: {Type: ISDN}\n");
        Configure({}, 200);
    }
    void TearDown() override {
        DeviceManager = nullptr;
        manager.reset();
        config::KConfigSections::ForgetAll();
    }

    void Configure(const std::vector<std::pair<uint32_t, bool>>& entries, uint32_t sipSerial) {
        WriteWorkFile("config/devices.yaml", DevicesDocument(entries));
        WriteWorkFile("config/system.yaml",
                      "System: {}\nVoIP: {VoIPDeviceSerial: " + std::to_string(sipSerial) + "}\n");
    }
    void Make(int watchdogCount = 0) {
        auto owned = std::make_unique<KScriptedSource>(journal);
        source = owned.get();
        auto dogs =
            watchdogCount ? std::make_unique<KCountedWatchdogs>(watchdogCount, journal) : nullptr;
        manager = std::make_unique<KDeviceManager>(std::move(dogs), std::move(owned));
        DeviceManager = manager.get();
    }
    // Adds devices directly, as the creation does.
    KManagedDevice& Add(const KSpec& spec) {
        return static_cast<KManagedDevice&>(
            manager->AddDevice(std::make_unique<KManagedDevice>(spec, journal)));
    }
    std::string StartFailure(std::vector<KBridge*> bridges) {
        try {
            manager->AddDevices(bridges);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    Strings Serials() {
        Strings serials;
        for (unsigned i = 0; i < manager->GetDeviceCount(); ++i)
            serials.push_back(std::to_string(manager->GetDevice(i)->GetSerial()));
        return serials;
    }

    KJournal journal;
    KScriptedSource* source = nullptr;
    std::unique_ptr<KDeviceManager> manager;
};

template <typename Action>
std::string Refusal(Action action) {
    return config::test::MessageOf<KSingleParamException>(action);
}

}  // namespace

TEST_F(KDeviceManagerTest, NumbersBelow99AreIndexesAndFrom99OnSerials) {
    Make();
    Add({.serial = 4711});
    Add({.serial = 99});
    Add({.serial = 4711});
    EXPECT_EQ(Serials(), (Strings{"4711", "99", "4711"}));
    EXPECT_EQ(manager->GetDevice(4711), manager->GetDevice(0u));  // the first with that serial
    EXPECT_EQ(manager->GetDevice(99)->GetIndex(), 1u);
    EXPECT_EQ(Refusal([&] { manager->GetDevice(98); }), "Invalid device 98");
    EXPECT_EQ(Refusal([&] { manager->GetDevice(3); }), "Invalid device 3");
    EXPECT_EQ(Refusal([&] { manager->GetDevice(4712); }), "Invalid device, serial 4712");
    EXPECT_EQ(manager->GetSerial(1), 99u);
    EXPECT_EQ(manager->GetSerial(4711), 4711u);
    EXPECT_EQ(Refusal([&] { manager->GetSerial(4712); }), "Invalid device 4712");
    EXPECT_EQ(Refusal([&] { manager->GetDevice<KSourceBridge>(0); }),
              std::string("Device 0 cannot be converted to ") + typeid(KSourceBridge).name());
    EXPECT_EQ(manager->GetDevice<KManagedDevice>(1)->GetSerial(), 99);
}

TEST_F(KDeviceManagerTest, AddedDevicesWidenTheLogNumbers) {
    KLogger::LOG_DEVICE_WIDTH = 1;
    KLogger::LOG_CHANNEL_WIDTH = 1;
    Make();
    Add({.serial = 0, .channels = 1});  // no finite logarithm: unchanged
    Add({.serial = 1, .channels = 0});
    EXPECT_EQ(KLogger::LOG_DEVICE_WIDTH, 1);
    EXPECT_EQ(KLogger::LOG_CHANNEL_WIDTH, 1);
    Add({.serial = 12345, .channels = 30});
    EXPECT_EQ(KLogger::LOG_DEVICE_WIDTH, 5);
    EXPECT_EQ(KLogger::LOG_CHANNEL_WIDTH, 2);
    Add({.serial = 99, .channels = 2});  // never narrows
    EXPECT_EQ(KLogger::LOG_DEVICE_WIDTH, 5);
    EXPECT_EQ(KLogger::LOG_CHANNEL_WIDTH, 2);
}

TEST_F(KDeviceManagerTest, StartCreatesTheDocumentsDevicesInOrderThenTheSipDevice) {
    Configure({{4712, false}, {5000, true}, {4711, false}}, 200);
    Make();
    source->sip = std::make_unique<KSpec>(KSpec{.channels = 4, .mixer = false});
    KSourceBridge pci({{.serial = 4711}, {.serial = 4712}});
    KSourceBridge usb(std::vector<KSpec>{{.serial = 4713}});
    std::vector<KBridge*> bridges{&pci, &usb};
    manager->AddDevices(bridges);

    EXPECT_EQ(Serials(), (Strings{"4712", "5000", "4711", "200"}));
    EXPECT_EQ(
        journal.Entries(),
        (Strings{"load modules", "initialize 4712", "start 4712", "config 4712", "used 4712",
                 "initialize 5000", "initialize 4711", "start 4711", "config 4711", "used 4711",
                 "initialize 200", "start 200", "check devices", "start services"}));
    for (const char* line :
         {"|D4712| Initializing board...", "|D4712| Initialized, starting operating",
          "|D4712| Operation started, sending configuration", "|D4712| Board ready",
          "|D5000| Initializing OBX objects...", "Server configured to handle OBX 5000"})
        EXPECT_TRUE(ApiLogHas(line)) << line;
    EXPECT_NE(config::SystemConfig::StartupTime.load(), 0u);
}

// The process's SS7 manager as the device manager sees it: present or
// not, its start completed or refused.
class KJournaledSs7 : public KSS7BoardLinks {
public:
    void AddLink(KDevice*, int, KSignaling) override {}
    int FinalizeInit() override {
        journal->Add("ss7 finalize");
        if (!refusal.empty())
            throw KBaseException("%s", refusal.c_str());
        return 0;
    }
    void TransmissionRequest(int, int, const rozozi::kstring&) override {}
    void SignalUnit(int, int, const unsigned char*, unsigned, const rozozi::kstring&) override {}
    void SignalUnitInError(int, int, const rozozi::kstring&) override {}
    void LinkActivateInd(int, int, const rozozi::kstring&) override {}
    void LinkDeactivateInd(int, int, const rozozi::kstring&) override {}

    KJournal* journal = nullptr;
    std::string refusal;
    bool active = false;
};
KJournaledSs7 gSs7;

// The start never creates the manager: it completes the one the links made.
KSS7BoardLinks* ExistingSs7(bool create) {
    return gSs7.active || create ? &gSs7 : nullptr;
}

TEST_F(KDeviceManagerTest, TheSs7ManagerCompletesItsStartOnceEveryDeviceExists) {
    gSs7.journal = &journal;
    KSS7BoardLinks::SetProvider(&ExistingSs7);
    struct KRemove {
        ~KRemove() { KSS7BoardLinks::SetProvider(nullptr); }
    } remove;
    const struct {
        bool active;
        const char* refusal;
        Strings tail;  // the journal from the devices' check on
        const char* failure;
    } cases[] = {
        {false, "", {"check devices", "start services"}, ""},
        {true, "", {"check devices", "ss7 finalize", "start services"}, ""},
        {true,
         "Invalid ss7 configuration: Link misconfigured. Device=4711, Link=0",
         {"check devices", "ss7 finalize"},
         "Invalid ss7 configuration: Link misconfigured. Device=4711, Link=0"},
    };
    Configure({{4711, false}}, 200);
    config::KConfig<config::DeviceConfigs>::instance(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        gSs7.active = c.active;
        gSs7.refusal = c.refusal;
        Make();
        KSourceBridge pci(std::vector<KSpec>{{.serial = 4711}});
        const size_t before = journal.Entries().size();
        EXPECT_EQ(StartFailure({&pci}), c.failure);
        const Strings entries = journal.Entries();
        const Strings tail(entries.begin() + std::ptrdiff_t(std::min(before, entries.size())),
                           entries.end());
        ASSERT_GE(tail.size(), c.tail.size());
        EXPECT_EQ(Strings(tail.end() - std::ptrdiff_t(c.tail.size()), tail.end()), c.tail);
        DeviceManager = nullptr;
        manager.reset();
    }
}

TEST_F(KDeviceManagerTest, StartFailuresCarryTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> entries;
        std::vector<KSpec> boards;
        std::string failure;
    };
    // Entries stay once read: the empty document comes first.
    const Case cases[] = {
        {"nothing", {}, {}, "No devices found"},
        {"board not found",
         {{4711, false}},
         {{.serial = 4712}},
         "Error initializing devices. [Configured board(s) not present, aborting!]"},
        {"board without device",
         {{4711, false}},
         {{.serial = 4711, .failing = "create"}},
         "Error initializing devices. [Configured board(s) not present, aborting!]"},
        {"board start",
         {{4711, false}},
         {{.serial = 4711, .failing = "config"}},
         "Error initializing devices. [config failure]"},
        {"SIP serial of a board",
         {{4711, false}},
         {{.serial = 4711}},
         "Value for VoIPDeviceSerial belongs to another device, aborting!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.entries, c.failure.starts_with("Value") ? 4711 : 200);
        config::KConfig<config::DeviceConfigs>::instance(true);
        config::KConfig<config::VoIPConfig>::instance(true);
        Make();
        KSourceBridge pci(c.boards);
        EXPECT_EQ(StartFailure({&pci}), c.failure);
    }
    Configure({{4711, false}}, 200);
    config::KConfig<config::DeviceConfigs>::instance(true);
    Make();
    EXPECT_EQ(StartFailure({}),
              "Error initializing devices. [Configured board(s) not present, aborting!]");
}

TEST_F(KDeviceManagerTest, SipDeviceIsLeftOutWhenDisabledEmptyOrFailing) {
    Configure({{4711, false}}, 200);
    struct Case {
        const char* name;
        KSpec sip;
        std::string datFile;
        std::string warning;
    };
    const Case cases[] = {
        {"no channels", {.channels = 0}, "", ""},
        {"start fails",
         {.channels = 4, .failing = "start"},
         "",
         "Exception starting VoIP Channels (start failure)"},
        {"disabled", {.channels = 4}, "DisableVoIPChannels=TRUE\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkFile("data/vx9.dat", c.datFile);
        Make();
        journal.Clear();
        source->sip = std::make_unique<KSpec>(c.sip);
        KSourceBridge pci(std::vector<KSpec>{{.serial = 4711}});
        std::vector<KBridge*> bridges{&pci};
        manager->AddDevices(bridges);
        EXPECT_EQ(Serials(), Strings{"4711"});
        // A SIP device that was made is gone again.
        EXPECT_EQ(journal.Has("deleted 200"), journal.Has("initialize 200"));
        EXPECT_EQ(journal.Has("initialize 200"), c.datFile.empty());
        EXPECT_EQ(Refusal([&] { manager->GetDevice(200); }), "Invalid device, serial 200");
        EXPECT_EQ(Refusal([&] { manager->GetSerial(200); }), "Invalid device 200");
        if (!c.warning.empty()) {
            EXPECT_TRUE(ApiLogHas(c.warning));
        }
    }
}

// Ticks run on the timer service, driven here by a virtual clock. The
// service starts once per process on the clock in force, and the clock stays
// installed as long as its thread: a case runs in a process of its own (the
// program started anew for it), also when the program runs all its cases.
class KDeviceManagerTick : public KDeviceManagerTest {
protected:
    template <typename Body>
    void InOwnProcess(Body body) {
        rozozi::test::InOwnProcess([&] {
            clock = new rozozi::KVirtualClock(1000);  // outlives the timer thread
            rozozi::KClock::Install(clock);
            TimerManager::instance();
            body();
        });
    }
    void Pass(uint64_t ms) {
        for (uint64_t done = 0; done < ms; done += TimerManager::PassPeriodMs) {
            const uint64_t before = TimerManager::CompletedPasses();
            clock->Advance(TimerManager::PassPeriodMs);
            ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
        }
    }
    rozozi::KVirtualClock* clock = nullptr;
};

TEST_F(KDeviceManagerTick, AFaultyDeviceNeverStopsTheTicksOfTheOthers) {
    InOwnProcess([&] {
        Configure({{4711, false}, {4712, false}}, 200);
        Make();
        KSourceBridge pci({{.serial = 4711, .failing = "tick"}, {.serial = 4712}});
        std::vector<KBridge*> bridges{&pci};
        manager->AddDevices(bridges);
        KManagedDevice* faulty = source->Device(4711);
        KManagedDevice* sound = source->Device(4712);

        Pass(25);
        EXPECT_EQ(sound->ticks, 0);
        Pass(25);
        EXPECT_EQ(faulty->ticks, 1);
        EXPECT_EQ(sound->ticks, 1);
        EXPECT_EQ(sound->lastTick, 1050u);
        Pass(50);
        EXPECT_EQ(faulty->ticks, 2);
        EXPECT_EQ(sound->ticks, 2);
        EXPECT_EQ(sound->lastTick, 1100u);
        EXPECT_TRUE(ApiLogHas("|D4711| Exception in soft timer event [tick failure]"));
        EXPECT_FALSE(ApiLogHas("|D4712| Exception"));

        manager.reset();
        EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
        Pass(50);  // a tick after the manager went would touch freed devices
        EXPECT_EQ(
            config::test::MessageOf<KBaseException>([] { KDeviceManager::TickTimerCallback(nullptr); }),
            "TickTimerCallback: UserData is not a DeviceList");
    });
}

TEST_F(KDeviceManagerTest, ReloadReachesEveryDeviceInOrderThenReportsTheReload) {
    Configure({{4711, false}, {4712, false}}, 200);
    Make();
    source->ss7Fails = true;
    KSourceBridge pci({{.serial = 4711, .failing = "reload"}, {.serial = 4712}});
    std::vector<KBridge*> bridges{&pci};
    manager->AddDevices(bridges);
    journal.Clear();

    config::KConfigReloader::_Instance()->InvokeReloadCallback();
    EXPECT_EQ(journal.Entries(), (Strings{"reload 4711", "reload 4712", "reload ss7"}));
    EXPECT_EQ(source->Device(4711)->Queued(),
              (std::vector<KQueued>{{-1, KDeviceManager::EvConfigReloaded, 0, VX9_OBJ_API}}));
    EXPECT_TRUE(source->Device(4712)->Queued().empty());

    manager.reset();
    DeviceManager = nullptr;
    journal.Clear();
    config::KConfigReloader::_Instance()->InvokeReloadCallback();
    EXPECT_EQ(journal.Entries(), Strings{});
}

TEST_F(KDeviceManagerTest, BypassStartRefusesTimeoutsThatAreNoByte) {
    Make(2);
    Add({.serial = 4711});
    const struct {
        const char* params;
        int result;
    } cases[] = {{"timeout=\"256\"", ksInvalidParams}, {"timeout=\"-1\"", ksInvalidParams},
                 {"timeout=\"ten\"", ksInvalidParams}, {"timeout=\"\"", ksInvalidParams},
                 {"other=\"1\"", ksInvalidParams},     {"timeout=\"255\"", ksSuccess}};
    for (const auto& c : cases) {
        std::string text = c.params;
        VX9_COMMAND command{0, KDeviceManager::CmStartSevrano, text.data()};
        EXPECT_EQ(manager->SevranoCommand(&command), c.result) << c.params;
    }
    VX9_COMMAND bare{0, KDeviceManager::CmStartSevrano, nullptr};
    EXPECT_EQ(manager->SevranoCommand(&bare), ksInvalidParams);
    EXPECT_EQ(journal.Entries(), (Strings{"watchdog start 0 255", "watchdog start 1 255"}));
}

TEST_F(KDeviceManagerTest, BypassCommandsReachWatchdogsAndModulesWithASwitch) {
    struct Case {
        int watchdogs;
        bool moduleSwitch;
        int code;
        int result;
        Strings steps;
    };
    const Case cases[] = {
        {0, false, KDeviceManager::CmStartSevrano, ksNotAvailable, {}},
        {0, false, KDeviceManager::CmPingSevrano, ksNotAvailable, {}},
        {2,
         false,
         KDeviceManager::CmStopSevrano,
         ksSuccess,
         {"watchdog stop 0", "watchdog stop 1"}},
        {1,
         true,
         KDeviceManager::CmPingSevrano,
         ksSuccess,
         {"watchdog ping 0", "bypass ping 5000"}},
        {0, true, KDeviceManager::CmStartSevrano, ksSuccess, {"bypass start 30 5000"}},
        {0, true, KDeviceManager::CmStopSevrano, ksSuccess, {"bypass stop 5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Make(c.watchdogs);
        Add({.serial = 4711}).bypass = true;  // a board's switch is not used
        Add({.serial = 5000, .mixer = false}).bypass = c.moduleSwitch;
        journal.Clear();
        std::string text = "timeout=\"30\"";
        VX9_COMMAND command{0, c.code, text.data()};
        EXPECT_EQ(manager->SevranoCommand(&command), c.result);
        EXPECT_EQ(journal.Entries(), c.steps);
    }
}

TEST_F(KDeviceManagerTest, BypassStatusChangesAreReported) {
    EXPECT_EQ(TheDeviceManager(), nullptr);
    Make();
    EXPECT_EQ(TheDeviceManager(), manager.get());
    KManagedDevice& first = Add({.serial = 4711});
    KManagedDevice& module = Add({.serial = 5000, .mixer = false});
    EXPECT_EQ(manager->GetSevranoStatus(), 0);
    manager->SevranoRevaluation();
    EXPECT_TRUE(first.Queued().empty());
    module.bypass = true;
    manager->SevranoRevaluation();
    manager->SevranoRevaluation();
    module.bypass = false;
    manager->SevranoRevaluation();
    manager->NotifySevranoStatus();
    const int status = KDeviceManager::EvSevranoStatus;
    EXPECT_EQ(first.Queued(), (std::vector<KQueued>{{-1, status, 1, VX9_OBJ_API},
                                                    {-1, status, 0, VX9_OBJ_API},
                                                    {-1, status, 0, VX9_OBJ_API}}));
    Make(1);
    EXPECT_EQ(manager->GetSevranoStatus(), 1);
}
