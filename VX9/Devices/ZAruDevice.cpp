#include "VX9/Devices/ZAruDevice.h"

#include <exception>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Devices/ZAruInstanceUse.h"
#include "VX9/Handlers/KSipDtmfHandler.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "gw/KGwApi.h"
#include "voip/Config/VoIPConfig.h"

std::atomic<ZAruDevice*> ZAruDevice::MyInstance{nullptr};

namespace {

// The gateway's envelopes of commands that concern no channel.
constexpr uint32_t kNoChannel = 0xFFFFFFFF;
constexpr uint8_t kGatewayModule = 1;
constexpr const char* kIgnoreNotifySetting = "IgnoreNotifyInSipTransfer";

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
    if (MyInstance.load() == this) {
        // Nothing new reaches the device from here on.
        started = false;
        DisconnectChannels();
        if (gatewayStarted) {
            GwRegisterEventHandler(nullptr);
            GwFinalize();
        }
        ZAruInstanceUse::Withdraw(this);
    }
    // Joined, not left to find a destroyed device.
    eventThread.Stop();
    channelCount = 0;
}

void ZAruDevice::Initialize() {
    ZAruDevice* none = nullptr;
    if (!MyInstance.compare_exchange_strong(none, this))
        throw KBaseException("It is not possible initialize more than one HMP device");
    channelCount = 0;
    const auto values = config::KConfig<config::VoIPConfig>::instance()->Get();
    const uint32_t voip = values->VoIPChannels;
    const uint32_t interconnection = values->InterconnectionChannels;
    const uint32_t total = voip + interconnection;
    channelCount = total;
    if (total != 0) {
        if (GwInit(voip, interconnection) != 0)
            LogInfo("Failed to init VoIP");
        gatewayStarted = true;
        GwRegisterEventHandler(&ZAruDevice::VoIPCallback);
    } else {
        LogInfo("VoIP disabled (channel count == 0)");
    }
    SendChannelCount();
    voipChannelCount = voip;
    hasVoIPChannels = voip > 0;
    const auto resources = static_cast<int32_t>(total);
    SetProps(KDeviceProps{0, 0, resources, resources, resources});
    AddChannelGroups(voip, interconnection);
    InitializeCallbacks();
}

void ZAruDevice::SendChannelCount() {
    if (Monitor)
        Monitor->ApiLog().Trace("Sending VOIP_CHANNEL_COUNT %d", static_cast<int>(channelCount));
    rozozi::KPlainData<uint32_t> count(channelCount);
    comm::KEnvelope message(MediaModule, kmcChannelCount, 0, 0, count);
    // A media server that is down does not stop the device.
    ZAruConnection::Connection().SendCommand(message);
}

void ZAruDevice::InitializeCallbacks() {
    KChannelBinding::BindCommands(*this);
    KVoIPChannel::BindInCallCommands(*this);
}

void ZAruDevice::AddChannelGroups(uint32_t voip, uint32_t interconnection) {
    if (voip > 0)
        GetChannelList().AddChannels(ksigSIP, voip);
    if (interconnection > 0)
        GetChannelList().AddChannels(ksigInterconnection, interconnection);
    if (channelCount == 0)
        return;
    GetChannelList().Initialize();
    InstallDspHandlers();
}

void ZAruDevice::InstallDspHandlers() {
    for (uint32_t n = 0; n < channelCount; ++n) {
        KChannelRef channel = GetChannelList().GetChannel(n);
        if (!dynamic_cast<KVoIPChannel*>(channel.Channel()))
            continue;
        KDspHandlerList& handlers = channel->DspHandlers();
        for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
            handlers.Set(feature, &HmpDspHandler);
        handlers.Set(KDspFeatures::DtmfGeneration, KSipDtmfHandler::GetInstance());
    }
}

void ZAruDevice::StartOperation() {
    eventThread.Start();
    started = true;
    ReportChannelStates();
    ConfigReloaded();
}

void ZAruDevice::ReportChannelStates() {
    for (uint32_t n = 0; n < channelCount; ++n) {
        KChannelRef reference = GetChannelList().GetChannel(n);
        KVoIPChannel& channel = reference.Get<KVoIPChannel>();
        rozozi::kstring answer;
        if (GwQuery(rozozi::fstring("CallStatus.%u", n), answer) != 0) {
            channel.Log(klWarning, "Could not retrieve VoIP channel call status");
            channel.IndChannelUnavailable();
        } else if (answer == "free") {
            channel.IndRelease();
        } else {
            channel.IndChannelUnavailable();
        }
    }
}

void ZAruDevice::ConfigReloaded() {
    rozozi::KEmptyData none;
    comm::KEnvelope reload(kGatewayModule, voip::KGwCmdId::RELOAD_CONFIG, serial, kNoChannel,
                           none);
    GwSendCommand(reload);
    comm::KEnvelope notice(MediaModule, kmcConfigReloaded, serial, kNoChannel, none);
    ZAruConnection::Connection().SendCommand(notice);
}

void ZAruDevice::DisconnectChannels() {
    for (uint32_t n = 0; n < channelCount; ++n) {
        try {
            KChannelRef reference = GetChannelList().GetChannel(n);
            if (auto* channel = dynamic_cast<KVoIPChannel*>(reference.Channel()))
                channel->Disconnect(nullptr);
        } catch (const std::exception& e) {
            // A channel that cannot clear its call stops no other.
            if (Monitor)
                Monitor->ApiLog().Notice("Channel %u not disconnected at device stop (%s)", n,
                                         e.what());
        }
    }
}

void ZAruDevice::SoftTimerEvent(uint32_t tick) {
    for (uint32_t n = 0; n < channelCount; ++n) {
        try {
            KChannelRef channel = GetChannelList().GetChannel(n);
            channel->SoftTickTimer(tick);
        } catch (...) {
            // One channel's timer fault stops no other channel's.
        }
    }
}

int ZAruDevice::Query(const rozozi::kstring& query, rozozi::kstring& answer) {
    const size_t dot = query.find('.');
    const bool dotted = dot != rozozi::kstring::npos;
    const rozozi::kstring prefix(dotted ? query.substr(0, dot) : std::string(query));
    const rozozi::kstring rest(dotted ? query.substr(dot + 1) : std::string());
    if (prefix.empty())
        return ksFail;
    if (prefix == "GW" || prefix == "gw") {
        // A query reads. The gateway's one setting among its queries is the
        // API's global parameter 4 (vx9SetGlobalParam), never a query's.
        const std::string& path = rest;
        if (path == kIgnoreNotifySetting ||
            path.rfind(std::string(kIgnoreNotifySetting) + ".", 0) == 0) {
            if (Monitor)
                Monitor->Warning(GetSerial(),
                                 "Query refused: %s is set with global parameter 4, not by a query",
                                 kIgnoreNotifySetting);
            return ksFail;
        }
        const int result = GwQuery(rest, answer);
        if (result != 0 && Monitor)
            Monitor->Warning(GetSerial(), "Could not send gw query");
        return result;
    }
    if (prefix == "Media" || prefix == "media") {
        const int result = ZAruConnection::Connection().Client().Query(3, rest, answer);
        if (result != 0 && Monitor)
            Monitor->Warning(GetSerial(), "Could not send voip media query");
        return result;
    }
    if (Monitor)
        Monitor->Warning(GetSerial(), "%s Invalid query (%s)", "Query", query.c_str());
    return ksFail;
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
