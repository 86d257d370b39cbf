#include "VX9/KDevice.h"

#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Links/KLink.h"
#include "VX9/Media/KFaxCommands.h"
#include "VX9/Media/KHmpDeviceEvents.h"
#include "VX9/Media/KMediaCommands.h"

namespace {

KDefHandler NotAvailable() {
    return reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
}

// The high-impedance recording devices hear every link on two receive
// sides; their objects 30 to 59 address the second side, channels 60 to 89.
bool HasTwoReceiveSides(uint32_t type) {
    return type == 3 || type == 24;
}

}  // namespace

KLogger& KDevice::ApiLog() {
    if (Monitor)
        return Monitor->ApiLog();
    static KLogger fallback(klsVX9, -1, "VX9", "vx9", 16, false);
    return fallback;
}

rozozi::kstring KExceptionOwnerDescription(const KDevice& device) {
    return rozozi::fstring("dev=%d/%d", static_cast<int>(device.GetIndex()), device.GetSerial());
}

ZAruDspHandler& KDevice::HmpDspHandler = ZAruDspHandler::Instance;

KDevice::KDevice(KMessageHandler& handler, KEventQueue::Delivery delivery)
    : messageHandler(handler), events("device", std::move(delivery)) {}

KDevice::KDevice(KMessageHandler& handler, KEventQueue::Mode mode, KEventQueue::Delivery delivery)
    : messageHandler(handler), events("device", std::move(delivery), true, mode) {}

KDevice::~KDevice() = default;

void KDevice::Initialize() {
    const rozozi::kstring path =
        rozozi::fstring("%sdata/%s", KHostSystem::GetWorkDirectory(), GetDeviceFileName());
    descriptor.LoadFile(path.c_str(), false);
}

std::shared_ptr<const config::KDeviceConfig> KDevice::GetConfig() {
    std::lock_guard<std::mutex> hold(configMutex);
    if (!config)
        config = config::KConfig<config::DeviceConfigs>::instance()->Get(serial);
    return config;
}

void KDevice::SetProps(const KDeviceProps& values) {
    props = values;
    if (!originalPropsSet) {
        originalProps = values;
        originalPropsSet = true;
    }
}

VX9_CMD_DEF* KDevice::GetCmdDef(int code) {
    if (type >= KDeviceTypeCount || code < 0 || code >= KDefRowCount || !ProtocolDefsManager)
        return nullptr;
    return ProtocolDefsManager->GetDef(static_cast<int>(type), kctCommand, code);
}

VX9_CMD_DEF* KDevice::InitCmdDef(int code, KDefHandler handler) {
    VX9_CMD_DEF* row = KDevice::GetCmdDef(code);
    if (!row)
        throw KDeviceException("No definition of command %d for device type %u", code, type);
    row->Handler = handler ? handler : NotAvailable();
    return row;
}

int KDevice::CmdMedia(KDevice* device, const VX9_COMMAND* command) {
    return KMediaCommands::Execute(*device, *command);
}

int KDevice::CmdFax(KDevice* device, VX9_COMMAND* command) {
    return KFaxCommands::Execute(*device, *command);
}

void KDevice::OnHmpEvent(comm::KEnvelope& envelope) {
    KHmpDeviceEvents::Handle(*this, envelope);
}

int KDevice::SendCommand(VX9_COMMAND* command) {
    VX9_CMD_DEF* row = GetCmdDef(command->Code);
    if (command->Code == CmHardReset)
        return ksFail;
    // A code without a row has no object kind to be routed by.
    if (!row)
        return Unserved(command->Code);
    if (!IsActive())
        return row->ObjectKind == kokMedia ? MediaCommand(command) : ksFail;
    switch (row->ObjectKind) {
        case kokDevice:
            if (!row->Handler)
                return ksFail;
            if (row->Handler == NotAvailable())
                return Unserved(command->Code);
            return reinterpret_cast<KDeviceCmdHandler>(row->Handler)(this, command, row);
        case kokChannel:
            return RouteToChannel(command, row);
        case kokMedia:
            return MediaCommand(command);
        default:
            return ksFail;
    }
}

int KDevice::Unserved(int code) {
    bool first;
    {
        std::lock_guard<std::mutex> hold(unservedMutex);
        first = unservedNoticed.insert(code).second;
    }
    if (first)
        ApiLog().LogDev(klNotice, static_cast<int>(serial),
                        "Command 0x%02X is not available on this device type", code);
    return ksNotAvailable;
}

unsigned KDevice::ChannelOfObject(unsigned object) const {
    return HasTwoReceiveSides(type) && object >= 30 && object <= 59 ? object + 30 : object;
}

int KDevice::RouteToChannel(VX9_COMMAND* command, VX9_CMD_DEF* row) {
    const auto object = static_cast<unsigned>(command->Object);
    if (object >= channelCount)
        return ksInvalidParams;
    const unsigned channel = ChannelOfObject(object);
    // One reference serves the checks and the handler: the handler runs on
    // the channel that was checked, and every command pays one look-up.
    KChannelRef reference = channels.GetChannel(channel);
    if (reference->GetSignaling() == ksigInactive) {
        ApiLog().LogChannel(klTrace, static_cast<int>(serial), static_cast<int>(channel),
                            "Channel is not enabled, command 0x%02x failed",
                            static_cast<unsigned>(command->Code));
        return ksInvalidState;
    }
    if (command->Code >= CmFaxFirst && command->Code <= CmFaxLast) {
        // The fax path looks its channel up itself.
        { KChannelRef released = std::move(reference); }
        return FaxCommand(command);
    }
    if (!row->Handler)
        return ksFail;
    // Counted before the handler runs, so that a failing one counts too.
    const KCallStatus status = reference->GetCurrentCallStatus();
    if (command->Code == CmDisconnect && (status == kcsIncoming || status == kcsOutgoing))
        reference->IncStatistic(DisconnectStatistic);
    if (row->Handler == NotAvailable())
        return Unserved(command->Code);
    return reinterpret_cast<KChannelCmdHandler>(row->Handler)(&reference, command, row);
}

void KDevice::PutEvent(KEventBlock event) {
    if (event)
        EnqueueEvent(-1, std::move(event));
}

void KDevice::EnqueueEvent(int object, KEventBlock event) {
    if (!event)
        return;
    event->DeviceId = static_cast<int32_t>(serial);
    events.Enqueue(object, std::move(event));
}

void KDevice::DescribeDevice(FILE* file) {
    fprintf(file, "serial:%d", static_cast<int>(serial));
    fprintf(file, "\n\tDevType: %d\n\tSubModel: %d\n\tChannels: %d\n", static_cast<int>(type),
            static_cast<int>(subModel), static_cast<int>(channelCount));
}

KSignaling KDevice::GetChannelSignaling(int channel) {
    return channels.GetChannel(static_cast<unsigned>(channel))->GetSignaling();
}

int KDevice::GetChannelCallStatus(int channel) {
    return channels.GetChannel(static_cast<unsigned>(channel))->GetCurrentCallStatus();
}

bool KDevice::HasDspFeature(int channel, int feature) {
    if (feature < 0 || feature >= static_cast<int>(KDspFeatures::Count))
        return false;
    return channels.GetChannel(static_cast<uint32_t>(channel))
               ->DspHandlers()
               .Get(static_cast<uint32_t>(feature)) != nullptr;
}

void KDevice::GetChannelStatus(int channel, VX9_CHANNEL_STATUS* status) {
    channels.GetChannel(static_cast<uint32_t>(channel))->GetStatus(status);
}

uint32_t KDevice::GetChannelStatistic(int channel, unsigned counter) {
    return channels.GetChannel(static_cast<uint32_t>(channel))->GetStatistic(counter);
}

void KDevice::ThrowNoLinks() const {
    throw KBaseException("Device does not have links (dev=%u)", serial);
}

KLink* KDevice::GetLink(uint32_t) {
    ThrowNoLinks();
}

KLink* KDevice::GetLinkFromChannel(uint32_t channel) {
    throw KBaseException("Device does not have links (dev=%u ch=%d)", serial,
                         static_cast<int>(channel));
}

KSignaling KDevice::GetLinkSignaling(int link) {
    return GetLink(static_cast<uint32_t>(link))->GetSignaling();
}

void KDevice::GetLinkStatus(int link, VX9_LINK_STATUS* status) {
    GetLink(static_cast<uint32_t>(link))->GetApiStatus(status);
}

KLinkConfigView KDevice::GetLinkConfig(int number) {
    KLink& link = *GetLink(static_cast<uint32_t>(number));
    KLinkConfigView view;
    view.signaling = link.GetSignaling();
    view.incomingDigitsCount = static_cast<int32_t>(link.GetIncomingDigitsCount());
    view.centralOfficePrefix = link.GetCentralOfficePrefix();
    view.name = link.GetLinkName();
    return view;
}

void KDevice::GetLinkErrorCounters(int number, int32_t (&counters)[LinkErrorCounterCount]) {
    KLink& link = *GetLink(static_cast<uint32_t>(number));
    for (int i = 0; i < LinkErrorCounterCount; ++i)
        counters[i] = static_cast<int32_t>(link.GetErrorCounter(static_cast<unsigned>(i)));
}
