#include "VX9/Devices/KDeviceManager.h"

#include <cmath>
#include <deque>
#include <exception>
#include <mutex>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReader.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/KApi.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Links/KLinkMonitor.h"
#include "VX9/SS7/KSS7BoardLinks.h"
#include "voip/Config/VoIPConfig.h"

// What the timer and the reload callbacks hold of a manager. A token
// outlives its manager (tokens are kept for the life of the process), so a
// tick that was due while the manager went finds it gone instead of reading
// freed memory.
struct KDeviceManager::KToken {
    KDeviceManager* manager = nullptr;
};

namespace {

// Serialises the tick, the reload callback, the addition of a device and
// the end of a manager.
std::mutex& ServiceMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

std::deque<KDeviceManager::KToken>& Tokens() {
    static auto* tokens = new std::deque<KDeviceManager::KToken>();
    return *tokens;
}

KLogger& ApiLog() {
    return KDevice::ApiLog();
}

int Logged(uint32_t serial) {
    return static_cast<int>(serial);
}

// The decimal logarithm rounded up; not finite for 0 and below.
double DigitsOf(double value) {
    return std::ceil(std::log10(value));
}

void Widen(int& width, double digits) {
    if (std::isfinite(digits) && digits > width)
        width = static_cast<int>(digits);
}

}  // namespace

KDeviceManager::KDeviceManager(std::unique_ptr<KWatchdogs> watchdogs,
                               std::unique_ptr<KDeviceSource> source)
    : source(std::move(source)), watchdogs(std::move(watchdogs)) {
    sevranoStatus = this->watchdogs && this->watchdogs->Count() > 0 ? 1 : 0;
    std::lock_guard<std::mutex> hold(ServiceMutex());
    token = &Tokens().emplace_back();
    token->manager = this;
}

KDeviceManager::~KDeviceManager() {
    {
        std::lock_guard<std::mutex> hold(ServiceMutex());
        token->manager = nullptr;
        StopTick();
    }
    if (servicesStarted) {
        config::KConfigReloader::SetReloadCallback(nullptr, nullptr);
        source->StopServices();
    }
    for (auto& device : devices)
        device.reset();  // in list order
    devices.clear();
}

// ---- Creation ---------------------------------------------------------------

void KDeviceManager::AddDevices(std::vector<KBridge*>& bridges) {
    source->LoadModules();
    config::KConfig<config::DeviceConfigs>::instance();
    try {
        AddConfiguredDevices(bridges);
    } catch (const std::exception& e) {
        throw KBaseException("Error initializing devices. [%s]", e.what());
    }
    AddSipDeviceUnlessDisabled();
    if (devices.empty())
        throw KNoDevicesException();
    source->CheckDevices();
    // Every ISUP link has registered by now: the SS7 manager, when there is
    // one, checks them against ss7.yaml and brings them up.
    if (KSS7BoardLinks* ss7 = KSS7BoardLinks::Get(false))
        ss7->FinalizeInit();
    config::KConfig<config::SystemConfig>::instance();
    config::SystemConfig::StartupTime = KHostSystem::GetTick();
    StartSharedServices();
}

void KDeviceManager::AddConfiguredDevices(std::vector<KBridge*>& bridges) {
    const auto entries = config::KConfig<config::DeviceConfigs>::instance()->GetEntries();
    for (const auto& [serial, entry] : *entries) {
        if (entry->IsModule())
            AddModule(serial);
        else
            AddBoards(serial, bridges);
    }
}

void KDeviceManager::AddModule(uint32_t serial) {
    KDevice& device = AddDevice(source->CreateModule(serial));
    ApiLog().LogDev(klNotice, Logged(serial), "Initializing OBX objects...");
    device.Initialize();
    ApiLog().Info("Server configured to handle OBX %d", Logged(serial));
}

void KDeviceManager::AddBoards(uint32_t serial, std::vector<KBridge*>& bridges) {
    bool found = false;
    for (KBridge* bridge : bridges) {
        for (unsigned board = 0; board < source->BoardCount(*bridge); ++board) {
            if (source->PrepareBoard(*bridge, board) == serial)
                found = AddBoard(*bridge, board) || found;
        }
    }
    if (!found)
        throw KBaseException("Configured board(s) not present, aborting!");
}

bool KDeviceManager::AddBoard(KBridge& bridge, unsigned board) {
    std::unique_ptr<KDevice> created = source->CreateBoard(bridge, board);
    if (!created)
        return false;
    KDevice& device = AddDevice(std::move(created));
    const int serial = device.GetSerial();
    ApiLog().LogDev(klInfo, serial, "Initializing board...");
    device.Initialize();
    ApiLog().LogDev(klNotice, serial, "Initialized, starting operating");
    device.StartOperation();
    ApiLog().LogDev(klNotice, serial, "Operation started, sending configuration");
    device.SendConfig();
    ApiLog().LogDev(klInfo, serial, "Board ready");
    source->MarkUsed(bridge, board);
    return true;
}

void KDeviceManager::AddSipDeviceUnlessDisabled() {
    const rozozi::kstring path = rozozi::fstring("%sdata/vx9.dat", KHostSystem::GetWorkDirectory());
    bool disabled = false;
    try {
        KConfigReader settings;
        settings.LoadFile(path.c_str(), false);
        disabled =
            settings.ValueExists("DisableVoIPChannels") && settings.GetBool("DisableVoIPChannels");
    } catch (const std::exception&) {
        // The file is optional: without it the SIP device is made.
    }
    if (disabled)
        ApiLog().Trace("VoIP channels are disabled in %s", path.c_str());
    else
        CreateAndAddHmpDevice();
}

void KDeviceManager::CreateAndAddHmpDevice() {
    uint32_t serial = 0;
    try {
        serial = config::KConfig<config::VoIPConfig>::instance()->Get()->VoIPDeviceSerial;
    } catch (const std::exception& e) {
        ApiLog().Warning("Exception starting VoIP Channels (%s)", e.what());
        return;
    }
    if (FindBySerial(serial))
        throw KBaseException("Value for VoIPDeviceSerial belongs to another device, aborting!");
    bool added = false;
    try {
        std::unique_ptr<KDevice> device = source->CreateSipDevice(serial);
        if (!device)
            return;
        device->SetIndex(GetDeviceCount());
        device->Initialize();
        if (device->GetChannelCount() == 0)
            return;
        KDevice& listed = AddDevice(std::move(device));
        added = true;
        listed.StartOperation();
    } catch (const std::exception& e) {
        ApiLog().Warning("Exception starting VoIP Channels (%s)", e.what());
        // The start goes on without the SIP device, also when it was listed.
        if (added)
            RemoveLastDevice();
    }
}

KDevice& KDeviceManager::AddDevice(std::unique_ptr<KDevice> device) {
    if (!device)
        throw KBaseException("No device to add");
    std::lock_guard<std::mutex> hold(ServiceMutex());
    device->SetIndex(GetDeviceCount());
    const auto serial = static_cast<uint32_t>(device->GetSerial());
    serials[device->GetIndex()] = serial;
    serials[serial] = serial;
    WidenLogNumbers(*device);
    devices.push_back(std::move(device));
    return *devices.back();
}

void KDeviceManager::RemoveLastDevice() {
    std::lock_guard<std::mutex> hold(ServiceMutex());
    devices.pop_back();
    // An index and a serial may share a number: the map is written again
    // in the order of the additions.
    serials.clear();
    for (const auto& device : devices) {
        const auto serial = static_cast<uint32_t>(device->GetSerial());
        serials[device->GetIndex()] = serial;
        serials[serial] = serial;
    }
}

void KDeviceManager::WidenLogNumbers(const KDevice& device) {
    Widen(KLogger::LOG_DEVICE_WIDTH, DigitsOf(static_cast<double>(device.GetSerial())));
    Widen(KLogger::LOG_CHANNEL_WIDTH, DigitsOf(static_cast<double>(device.GetChannelCount()) - 1));
}

void KDeviceManager::StartSharedServices() {
    source->StartServices(*this);
    servicesStarted = true;
    {
        std::lock_guard<std::mutex> hold(ServiceMutex());
        ArmTick();
    }
    config::KConfigReloader::SetReloadCallback(ConfigReloadedCallback, token);
}

// ---- Lookups ----------------------------------------------------------------

KDeviceManager* TheDeviceManager() {
    return dynamic_cast<KDeviceManager*>(DeviceManager);
}

KDevice* KDeviceManager::FindBySerial(uint32_t serial) const {
    for (const auto& device : devices)
        if (static_cast<uint32_t>(device->GetSerial()) == serial)
            return device.get();
    return nullptr;
}

KDevice* KDeviceManager::GetDevice(unsigned number) {
    if (number < FirstSerialNumber) {
        if (number >= devices.size())
            throw KSingleParamException("Invalid device %d", static_cast<int>(number));
        return devices[number].get();
    }
    if (KDevice* device = FindBySerial(number))
        return device;
    throw KSingleParamException("Invalid device, serial %d", static_cast<int>(number));
}

uint32_t KDeviceManager::GetSerial(unsigned number) const {
    const auto found = serials.find(number);
    if (found == serials.end())
        throw KSingleParamException("Invalid device %d", static_cast<int>(number));
    return found->second;
}

// ---- Tick -------------------------------------------------------------------

void KDeviceManager::TickTimerCallback(void* data) {
    if (!data)
        throw KBaseException("%s: UserData is not a DeviceList", "TickTimerCallback");
    std::lock_guard<std::mutex> hold(ServiceMutex());
    KDeviceManager* manager = static_cast<KToken*>(data)->manager;
    if (!manager)
        return;
    manager->Tick();
    manager->ArmTick();
}

// One faulty device does not stop the ticks of the others: its error is
// logged for it and the pass goes on.
void KDeviceManager::Tick() {
    const uint32_t tick = KHostSystem::GetTick();
    for (const auto& device : devices) {
        try {
            device->SoftTimerEvent(tick);
        } catch (const std::exception& e) {
            ApiLog().LogDev(klWarning, device->GetSerial(), "Exception in soft timer event [%s]",
                            e.what());
        } catch (...) {
            ApiLog().LogDev(klWarning, device->GetSerial(),
                            "Unknown exception in soft timer event");
        }
    }
}

// Callers hold the service mutex.
void KDeviceManager::ArmTick() {
    tickTimer = TimerManager::instance()->startTimer(TickPeriodMs, token, TickTimerCallback);
}

void KDeviceManager::StopTick() {
    if (tickTimer != TimerManager::INVALID_TIMER_ID)
        TimerManager::instance()->stopTimer(tickTimer);
    tickTimer = TimerManager::INVALID_TIMER_ID;
}

// ---- Configuration reload ---------------------------------------------------

void KDeviceManager::ConfigReloadedCallback(void* data) {
    if (!data)
        return;
    std::lock_guard<std::mutex> hold(ServiceMutex());
    if (KDeviceManager* manager = static_cast<KToken*>(data)->manager)
        manager->ApplyReload();
}

void KDeviceManager::ApplyReload() {
    for (const auto& device : devices) {
        try {
            device->ConfigReloaded();
        } catch (const std::exception& e) {
            ApiLog().LogDev(klWarning, device->GetSerial(),
                            "Exception reloading configuration [%s]", e.what());
        }
    }
    try {
        source->ReloadSS7();
    } catch (const std::exception& e) {
        ApiLog().Warning("Exception reloading the SS7 configuration [%s]", e.what());
    }
    if (Monitor)
        Monitor->LinkMonitor().ConfigReloaded();
    CreateAndEnqueueEvent(EvConfigReloaded, KApi::Instance(), 0, nullptr, 0);
    if (Monitor)
        Monitor->SaveSystemInfo();
}
