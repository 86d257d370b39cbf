#include "VX9/RIViZ/KRivizInitializer.h"

#include <strings.h>

#include <exception>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/KDevice.h"
#include "VX9/KDeviceProps.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "VX9/RIViZ/KRivizServer.h"

namespace {

uint32_t ChannelTypeOf(const rozozi::kstring& name) {
    static const char* const kTypes[] = {"E1/T1", "FXO", "FXS", "GSM"};
    for (uint32_t type = 0; type < 4; ++type)
        if (strcasecmp(name.c_str(), kTypes[type]) == 0)
            return type;
    return KRiviz::KChannelType::E1T1;
}

}  // namespace

// Kept for the life of the process: devices that go at its end still
// leave the list.
KRivizInitializer& KRivizInitializer::Instance() {
    static auto* list = new KRivizInitializer();
    return *list;
}

KRivizInitializer::KRivizInitializer() {
    KRiviz::RegisterMessageStrings();
}

KRivizInitializer::~KRivizInitializer() = default;

KRiviz::KDeviceDescriptor KRivizInitializer::BuildDescriptor(uint32_t serial) {
    const auto entry = config::KConfig<config::DeviceConfigs>::instance()->Get(serial);
    const KDeviceProps& props = KDeviceProps::GetDevProps(entry->GetType());
    auto descriptor = KRiviz::KDeviceDescriptor::HostCopy(
        serial, props.SubModel == 1, static_cast<uint32_t>(props.VoipChannels));
    for (const config::KDeviceConfig::Group& group : entry->GetGroups())
        descriptor.groups.push_back({group.Last - group.First + 1, ChannelTypeOf(group.TypeName)});
    if (descriptor.groups.empty())
        throw KRivizInitializerException("Configured OBX module has no channel groups (serial=%d)",
                                         static_cast<int>(serial));
    return descriptor;
}

void KRivizInitializer::LoadFixedList() {
    std::vector<std::pair<uint32_t, std::unique_ptr<KRivizDevice>>> made;
    try {
        const auto entries = config::KConfig<config::DeviceConfigs>::instance()->GetEntries();
        for (const auto& [serial, entry] : *entries) {
            if (!entry->IsModule())
                continue;
            made.emplace_back(serial,
                              std::make_unique<KRivizDevice>(serial, BuildDescriptor(serial)));
        }
    } catch (const std::exception& e) {
        KDevice::ApiLog().Warning("Error loading modules list. [%s]", e.what());
        throw;
    }
    // Devices of a previous start that nobody took go outside the lock:
    // a device that goes leaves the list under it.
    std::map<uint32_t, std::unique_ptr<KRivizDevice>> untaken;
    {
        std::lock_guard<std::mutex> hold(mutex);
        devices.clear();
        untaken.swap(waiting);
        for (auto& [serial, device] : made) {
            devices.push_back(device.get());
            waiting[serial] = std::move(device);
        }
    }
    KDevice::ApiLog().Info("%d OBX device(s) configured", static_cast<int>(made.size()));
}

KRivizDevice* KRivizInitializer::GetDevice(uint32_t number) {
    std::lock_guard<std::mutex> hold(mutex);
    if (number < 100) {
        if (number < devices.size())
            return devices[number];
    } else {
        for (KRivizDevice* device : devices)
            if (static_cast<uint32_t>(device->GetSerial()) == number)
                return device;
    }
    throw KBaseException("Could not find OBX device %d", static_cast<int>(number));
}

std::unique_ptr<KRivizDevice> KRivizInitializer::TakeDevice(uint32_t serial) {
    std::lock_guard<std::mutex> hold(mutex);
    auto found = waiting.find(serial);
    if (found == waiting.end())
        return nullptr;
    std::unique_ptr<KRivizDevice> device = std::move(found->second);
    waiting.erase(found);
    return device;
}

void KRivizInitializer::Forget(KRivizDevice* device) {
    std::lock_guard<std::mutex> hold(mutex);
    std::erase(devices, device);
}

size_t KRivizInitializer::Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return devices.size();
}

std::vector<rozozi::kstring> KRivizInitializer::ConfiguredModules() {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<rozozi::kstring> texts;
    for (KRivizDevice* device : devices)
        texts.push_back(device->GetDescriptor().GetDescription());
    return texts;
}

KRivizDevice* KRivizInitializer::FindFixedDevice(KRiviz::KDeviceDescriptor& descriptor,
                                                 rozozi::KClientSocket*) {
    KRivizDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (KRivizDevice* candidate : devices)
            if (static_cast<uint32_t>(candidate->GetSerial()) == descriptor.serial) {
                device = candidate;
                break;
            }
    }
    if (!device)
        return nullptr;
    if (!device->CompareDescriptor(descriptor))
        throw KRivizInitializerException("Descriptor mismatch");
    std::vector<KChannelRef> gsm;
    for (uint32_t n = 0; n < device->GetChannelList().GetChannelCount(); ++n) {
        KChannelRef channel = device->GetChannelList().GetChannel(n);
        if (channel->GetSignaling() == ksigGSM)
            gsm.push_back(channel);
    }
    if (gsm.empty() && descriptor.modemDevice != 0)
        KRivizServer::GetServer().Log().Warning(
            "Descriptor for '%s' contains modem device, but no GSM channels found.",
            descriptor.GetDescription().c_str());
    for (KChannelRef& channel : gsm)
        channel.Get<KGsmChannel>().SetObxModemDevice(descriptor.modemDevice);
    return device;
}
