#include "VX9/Devices/ZAruDevice.h"

#include <mutex>

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Handlers/KSipDtmfHandler.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/Interface/ZAruConnection.h"

ZAruDevice* ZAruDevice::MyInstance = nullptr;

namespace {
std::mutex& SourceMutex() {
    static std::mutex mutex;
    return mutex;
}
ZAruDevice::ChannelCountSource& Source() {
    static ZAruDevice::ChannelCountSource source;
    return source;
}

KVoIPChannelCounts TakeChannelCounts() {
    std::lock_guard<std::mutex> hold(SourceMutex());
    return Source() ? Source()() : KVoIPChannelCounts{};
}

void LogInfo(const char* text) {
    if (Monitor)
        Monitor->ApiLog().Info("%s", text);
}
}  // namespace

// The handler is bound before it is constructed; the base only keeps it.
ZAruDevice::ZAruDevice(uint32_t number) : KDevice(handler, KEventQueue::Mode::Polled) {
    type = DeviceType;
    subModel = 0;
    if (serial == 0)
        serial = number;
}

ZAruDevice::~ZAruDevice() {
    eventThread.Stop();
    if (MyInstance == this)
        MyInstance = nullptr;
}

void ZAruDevice::SetChannelCountSource(ChannelCountSource source) {
    std::lock_guard<std::mutex> hold(SourceMutex());
    Source() = std::move(source);
}

void ZAruDevice::Initialize() {
    if (MyInstance)
        throw KBaseException("It is not possible initialize more than one HMP device");
    MyInstance = this;
    channelCount = 0;
    const KVoIPChannelCounts counts = TakeChannelCounts();
    const uint32_t total = counts.voip + counts.interconnection;
    if (total == 0)
        LogInfo("VoIP disabled (channel count == 0)");
    voipChannelCount = counts.voip;
    hasVoIPChannels = counts.voip > 0;
    const auto resources = static_cast<int32_t>(total);
    SetProps(KDeviceProps{0, 0, resources, resources, resources});
    channelCount = total;
    AddChannelGroups(counts);
    InitializeCallbacks();
}

void ZAruDevice::InitializeCallbacks() {
    KChannelBinding::BindCommands(*this);
}

void ZAruDevice::AddChannelGroups(const KVoIPChannelCounts& counts) {
    if (counts.voip > 0)
        GetChannelList().AddChannels(ksigSIP, counts.voip);
    if (counts.interconnection > 0)
        GetChannelList().AddChannels(ksigInterconnection, counts.interconnection);
    if (channelCount == 0)
        return;
    GetChannelList().Initialize();
    InstallDspHandlers();
}

void ZAruDevice::InstallDspHandlers() {
    for (uint32_t n = 0; n < channelCount; ++n) {
        KChannelRef channel = GetChannelList().GetChannel(n);
        KDspHandlerList& handlers = channel->DspHandlers();
        for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
            handlers.Set(feature, &HmpDspHandler);
        handlers.Set(KDspFeatures::DtmfGeneration, KSipDtmfHandler::GetInstance());
    }
}

void ZAruDevice::StartOperation() {
    eventThread.Start();
    started = true;
    ConfigReloaded();
}

bool ZAruDevice::IsReady() const {
    return ZAruConnection::Connection().IsConnected();
}

int ZAruDevice::GetDeviceConfig(VX9_DEVICE_CONFIG* config) {
    const auto count = static_cast<int32_t>(channelCount);
    *config = {0, static_cast<int32_t>(serial), 0, 0, count, count, count};
    return ksSuccess;
}

void ZAruDevice::DescribeDevice(FILE* file) {
    fprintf(file, "HMP SIP\n\tChannels: %d\n\n", static_cast<int>(channelCount));
}

int ZAruDevice::GetChannelAutoEnableFeatures(int) {
    throw KNotImplementedException("Function %s not implemented", "GetChannelAutoEnableFeatures");
}

void ZAruDevice::GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS*) {
    throw KBaseException("Channel %d of device %u is not a GSM channel", channel, serial);
}
