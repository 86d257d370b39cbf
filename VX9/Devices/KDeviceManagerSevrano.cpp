// The E1 bypass switch: the hardware watchdogs and the bypass switches of
// the Ethernet-attached modules, started, stopped and pinged together.

#include <cctype>
#include <cstdlib>
#include <exception>

#include "VX9/Devices/KDeviceManager.h"
#include "ROzozi/KLogger.h"
#include "VX9/HWTHandler.h"
#include "VX9/KApi.h"

namespace {

class KHandlerWatchdogs : public KWatchdogs {
public:
    explicit KHandlerWatchdogs(HWTHandler& handler) : handler(handler) {}
    int Count() const override { return handler.GetDeviceCount(); }
    void Start(int position, unsigned timeout) override { handler.StartWatch(position, timeout); }
    void Stop(int position) override { handler.StopWatch(position); }
    void Ping(int position) override { handler.PingWatch(position); }

private:
    HWTHandler& handler;
};

bool IsDecimal(const char* text) {
    if (!*text)
        return false;
    for (const char* c = text; *c; ++c)
        if (!isdigit(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

KBypassSwitch* BypassSwitchOf(KDevice& device) {
    if (device.IsMixerDevice())
        return nullptr;
    auto* module = dynamic_cast<KBypassSwitch*>(&device);
    return module && module->HasBypassSwitch() ? module : nullptr;
}

}  // namespace

std::unique_ptr<KWatchdogs> WatchdogsOf(HWTHandler* handler) {
    if (!handler)
        return nullptr;
    return std::make_unique<KHandlerWatchdogs>(*handler);
}

int KDeviceManager::SevranoTimeout(VX9_COMMAND* command) {
    const char* refusal = nullptr;
    long timeout = -1;
    try {
        if (!command->Params)
            throw KBaseException("no parameters");
        KWatchDogStartParams params(static_cast<char*>(command->Params));
        const char* value = params.Value(0);
        if (!value || !IsDecimal(value))
            refusal = "timeout missing or not a decimal number";
        else if ((timeout = strtol(value, nullptr, 10)) > static_cast<long>(HWTHandler::MaxTimeout))
            refusal = "timeout above 255";
    } catch (const std::exception& e) {
        KDevice::ApiLog().Warning("CM_START_SEVRANO refused [%s]", e.what());
        return -1;
    }
    if (refusal) {
        KDevice::ApiLog().Warning("CM_START_SEVRANO refused [%s]", refusal);
        return -1;
    }
    return static_cast<int>(timeout);
}

int KDeviceManager::SevranoCommand(VX9_COMMAND* command) {
    const int code = command->Code;
    if (code != CmStartSevrano && code != CmStopSevrano && code != CmPingSevrano)
        return ksNotAvailable;
    uint32_t timeout = 0;
    if (code == CmStartSevrano) {
        const int given = SevranoTimeout(command);
        if (given < 0)
            return ksInvalidParams;
        timeout = static_cast<uint32_t>(given);
    }
    const bool byWatchdog = WatchdogSwitches(code, timeout);
    const bool byModule = ModuleSwitches(code, timeout);
    return byWatchdog || byModule ? ksSuccess : ksNotAvailable;
}

bool KDeviceManager::WatchdogSwitches(int code, uint32_t timeout) {
    const int count = watchdogs ? watchdogs->Count() : 0;
    for (int i = 0; i < count; ++i) {
        if (code == CmStopSevrano)
            watchdogs->Stop(i);
        else if (code == CmPingSevrano)
            watchdogs->Ping(i);
        else
            watchdogs->Start(i, timeout);
    }
    return count > 0;
}

bool KDeviceManager::ModuleSwitches(int code, uint32_t timeout) {
    bool handled = false;
    for (const auto& device : devices) {
        KBypassSwitch* module = BypassSwitchOf(*device);
        if (!module)
            continue;
        if (code == CmStopSevrano)
            module->SevranoStop();
        else if (code == CmPingSevrano)
            module->SevranoPing();
        else
            module->SevranoStart(timeout);
        handled = true;
    }
    return handled;
}

void KDeviceManager::NotifySevranoStatus() {
    CreateAndEnqueueEvent(EvSevranoStatus, KApi::Instance(), sevranoStatus.load(), nullptr, 0);
}

uint8_t KDeviceManager::CurrentSevranoStatus() const {
    if (watchdogs && watchdogs->Count() > 0)
        return 1;
    for (const auto& device : devices)
        if (BypassSwitchOf(*device))
            return 1;
    return 0;
}

void KDeviceManager::SevranoRevaluation() {
    const uint8_t status = CurrentSevranoStatus();
    if (status == sevranoStatus)
        return;
    sevranoStatus = status;
    NotifySevranoStatus();
}
