#include "VX9/Channels/KFXOChannel.h"
#include "VX9/FXO/KFXOCallbacks.h"
#include "VX9/RIViZ/KRivizDevice.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/E1/KFwR2Channel.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/KEventCreation.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/KReporterMsg.h"
#include "VX9/Links/KLinkChannels.h"
#include "VX9/RIViZ/KClientSession.h"
#include "VX9/RIViZ/KRivizInitializer.h"

namespace {

bool Contains(const rozozi::kstring& upper, const char* word) {
    return upper.find(word) != rozozi::kstring::npos;
}

KSignaling InitialSignaling(uint32_t channelType) {
    switch (channelType) {
        case KRiviz::KChannelType::FXO:
            return ksigAnalogFXO;
        case KRiviz::KChannelType::FXS:
            return ksigAnalogFXS;
        case KRiviz::KChannelType::GSM:
            return ksigGSM;
        default:
            return ksigInactive;
    }
}

// The link number of a command, or ksInvalidParams past the last link.
KRivizDevice* LinkCommandTarget(KDevice* device, VX9_COMMAND* command) {
    auto* module = static_cast<KRivizDevice*>(device);
    if (command->Object < 0 || command->Object >= module->GetLinkCount())
        return nullptr;
    return module;
}

}  // namespace

KRivizDevice::KRivizDevice(uint32_t number, const KRiviz::KDeviceDescriptor& configured)
    : KDevice(handler, KEventQueue::Mode::Polled), descriptor(configured) {
    if (serial == 0)
        serial = number;
    type = E1Type;
    const rozozi::kstring model = GetConfig()->GetType();
    SetProps(KDeviceProps::GetDevProps(model));
    subModel = GetProps().SubModel == 1 ? 1 : 0;
    voipChannelCount = static_cast<uint32_t>(GetProps().VoipChannels);
    hasVoIPChannels = voipChannelCount > 0;
    rozozi::kstring upper = model;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    AddGroups(upper);
    if (Contains(upper, "MODULAR"))
        type = ModularType;
}

KRivizDevice::~KRivizDevice() {
    eventThread.Stop();
    KRivizInitializer::Instance().Forget(this);
    rozozi::KWriterMutex hold(sessionLock);
    // A session still running ends on its own; it no longer finds the device.
    session = nullptr;
}

void KRivizDevice::AddGroups(const rozozi::kstring& upper) {
    channelCount = 0;
    for (const KRiviz::KDeviceDescriptor::KGroupDescr& described : descriptor.groups) {
        KChannelGroup* group =
            GetChannelList().AddChannels(InitialSignaling(described.type), described.count);
        switch (described.type) {
            case KRiviz::KChannelType::E1T1: {
                auto link = std::make_unique<KLink>(*this, links.Count(), handler);
                link->SetChannelGroup(*group);
                links.Add(std::move(link));
                resendMarks.push_back(false);
                currentLinkConfigs.emplace_back();
                type = Contains(upper, "E1HI") ? RecordingType : E1Type;
                break;
            }
            case KRiviz::KChannelType::FXO:
                fxoGroup = group;
                type = Contains(upper, "FXOHI") ? HighImpedanceFxoType : FxoType;
                break;
            case KRiviz::KChannelType::FXS:
                fxsGroup = group;
                type = FxsType;
                break;
            case KRiviz::KChannelType::GSM:
                gsmGroup = group;
                type = GsmType;
                break;
            default:
                break;
        }
        channelCount += described.count;
    }
    enabledChannelCount = channelCount;
}

// ---- Start ---------------------------------------------------------------------

void KRivizDevice::Initialize() {
    GetChannelList().Initialize();
    InstallDspHandlers();
    InitializeCallbacks();
    eventThread.Start();
}

void KRivizDevice::InstallDspHandlers() {
    for (uint32_t n = 0; n < GetChannelList().GetChannelCount(); ++n) {
        KChannelRef channel = GetChannelList().GetChannel(n);
        KDspHandlerList& slots = channel->DspHandlers();
        for (uint32_t feature = 0; feature < KDspFeatures::Count; ++feature)
            slots.Set(feature, GetDefaultDspHandler());
        // The last feature always runs in the media server.
        slots.Set(KDspFeatures::Count - 1, &HmpDspHandler);
    }
}

void KRivizDevice::InitializeCallbacks() {
    KChannelBinding::BindCommands(*this);
    KISDNChannel::InstallCommands(*this);
    KISDNManager::InstallCommands(*this);
    InitCmdDef(CmResetLink, reinterpret_cast<KDefHandler>(&KRivizDevice::CmdResetLink));
    InitCmdDef(CmClearLinkErrorCounter,
               reinterpret_cast<KDefHandler>(&KRivizDevice::CmdClearLinkErrorCounter));
    InitCmdDef(KFXOChannel::CmEnableHighImpEvents, KFXOCallbacks::HighImpedanceEventsRow());
    InitCmdDef(KFXOChannel::CmDisableHighImpEvents, KFXOCallbacks::HighImpedanceEventsRow());
    KOpenR2Channel::BindCommands(*this);
    // The R2 commands of the module-run R2 channels.
    using rowhandlers::ChannelCommandRow;
    for (int code : {KFwR2Channel::CmStartSendFail, KFwR2Channel::CmStopSendFail})
        InitCmdDef(code, ChannelCommandRow<&KE1Channel::CmdSendFail>());
    InitCmdDef(KFwR2Channel::CmEndOfNumber, ChannelCommandRow<&KE1Channel::CmdEndOfNumber>());
    InitCmdDef(KFwR2Channel::CmSetLineCondition, ChannelCommandRow<&KFwR2Channel::CmdSendLineCond>());
    InitCmdDef(KFwR2Channel::CmSendLineCondition,
               ChannelCommandRow<&KFwR2Channel::CmdSendLineCond>());
    InitCmdDef(KFwR2Channel::CmSetCallerCategory,
               ChannelCommandRow<&KFwR2Channel::CmdSetCallerCategory>());
}

void KRivizDevice::SendConfig() {
    descriptor.initialised = 1;
    configured = true;
    firstConfiguration = true;
    ConfigReloaded();
    // Ready once configured: the links report for themselves (their status,
    // and the channels of an ISDN link freed when its D channel is up), so a
    // link in alarm leaves the module's other links usable.
    ready = true;
    if ((type == FxoType || type == ModularType) && fxoGroup) {
        for (uint32_t n = 0; n < fxoGroup->GetCount(); ++n)
            handler.GetFXOLineState(fxoGroup->GetChannel(n));
    }
    ForEachLinkPair([&](uint32_t link) { SendToClient(KRiviz::Cmd::LINK_BYPASS_STATUS, link); });
    if (bypassArmed)
        SevranoStart(bypassParameter);
    GetDefaultDspHandler()->RetrieveEchoCanceller();
    CreateAndEnqueueEvent(EvDeviceStatusChanged, static_cast<KDevice*>(this), 1, nullptr, 0);
}

// ---- Operation -----------------------------------------------------------------

bool KRivizDevice::IsReady() const {
    return configured && ready;
}

bool KRivizDevice::HasAnalogChannels() const {
    for (const auto& group : descriptor.groups)
        if (group.type == KRiviz::KChannelType::FXO || group.type == KRiviz::KChannelType::FXS)
            return true;
    return false;
}

bool KRivizDevice::HasEchoCanceller() const {
    return type != HighImpedanceFxoType && type != RecordingType;
}

int KRivizDevice::SendCommand(VX9_COMMAND* command) {
    // Nothing reaches a module that is not connected: no command succeeds.
    if (!IsClientActive())
        return ksNotConnected;
    return KDevice::SendCommand(command);
}

void KRivizDevice::SoftTimerEvent(uint32_t tick) {
    for (uint32_t n = 0; n < channelCount; ++n) {
        try {
            GetChannelList().GetChannel(n)->SoftTickTimer(tick);
        } catch (...) {
            // One channel's failure never stops the others' ticks.
        }
    }
}

// The second receive side of a link (channels 60 to 89) is the
// application's channel 30 to 59 with side 2 in ObjectInfo; channels 30 to
// 59 of the map are the application's 0 to 29 on side 1.
void KRivizDevice::EnqueueEvent(int object, KEventBlock event) {
    if (event && type == RecordingType && event->ObjectType == VX9_OBJ_CHANNEL && object >= 30) {
        if (object >= 60) {
            if (event->ObjectInfo == 0)
                event->ObjectInfo = object / 30;
            object = object % 30 + 30;
        } else {
            if (event->ObjectInfo == 0)
                event->ObjectInfo = 1;
            object = object % 30;
        }
    }
    KDevice::EnqueueEvent(object, std::move(event));
}

int KRivizDevice::GetDeviceConfig(VX9_DEVICE_CONFIG* config) {
    int32_t linkCount = static_cast<int32_t>(links.Count());
    int32_t channels = static_cast<int32_t>(channelCount);
    if (type == RecordingType) {
        // Two receive sides make one customer link of 30 channels.
        linkCount /= 2;
        channels = linkCount * 30;
    }
    config->DeviceModel = static_cast<int32_t>(subModel);
    config->SerialNumber = static_cast<int32_t>(serial);
    config->LinkCount = linkCount;
    config->ChannelCount = channels;
    config->EnabledChannelCount = channels;
    config->VoIPChannelCount = static_cast<int32_t>(voipChannelCount);
    return ksSuccess;
}

int KRivizDevice::GetDeviceConfig(VX9_OBX_CONFIG* config) {
    const rozozi::kstring ip = GetConfig()->GetIP();
    // At most 39 characters and a NUL: the record's text is always ended.
    memset(config->Address, 0, sizeof config->Address);
    strncpy(config->Address, ip.c_str(), sizeof config->Address - 1);
    const uint8_t identification[6] = {
        0x0A, 0x5C, 0x71, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)};
    memcpy(config->Identification, identification, sizeof identification);
    memset(config->Groups, 0, sizeof config->Groups);
    const size_t groups = std::min<size_t>(GetChannelList().GetGroupCount(), 16);
    for (size_t i = 0; i < groups; ++i) {
        KChannelGroup* group = GetChannelList().GetGroup(i);
        config->Groups[i].Signaling = static_cast<int32_t>(group->GetSignaling());
        config->Groups[i].ChannelCount = static_cast<int32_t>(group->GetCount());
    }
    return ksSuccess;
}

int KRivizDevice::GetChannelAutoEnableFeatures(int channel) {
    return static_cast<int>(
        GetChannelList().GetChannel(static_cast<uint32_t>(channel))->GetAutoEnableFeatures());
}

void KRivizDevice::GetGsmStatus(int channel, VX9_GSM_CHANNEL_STATUS* status) {
    KGsmChannel::GsmStatusOf(*this, channel, status);
}

void KRivizDevice::DescribeDevice(FILE* file) {
    const auto entry = GetConfig();
    fprintf(file, "%s serial: %d model: %d channel: %d\n", entry->GetType().c_str(),
            static_cast<int>(serial), static_cast<int>(subModel), static_cast<int>(channelCount));
    if (!entry->GetIP().empty())
        fprintf(file, "\tConfigured IP: %s\n", entry->GetIP().c_str());
    fprintf(file, "\tChannels: %d\n", static_cast<int>(channelCount));
    if (!HasE1())
        return;
    if (type != RecordingType)
        fprintf(file,
                "\tEcho cancellers: %d cancellers with 64ms connected to the network interface\n",
                static_cast<int>(channelCount));
    const uint32_t count = links.Count();
    for (uint32_t i = 0; i < count; ++i) {
        if (type == RecordingType && (i % 2 != 0 || i + 1 >= count))
            continue;
        KLink& link = links[i];
        fprintf(file, "\tLink %d\n", static_cast<int>(type == RecordingType ? i / 2 : i));
        try {
            fprintf(file, "\t\tSignaling: %s\n",
                    KReporterMsg::GetString(entry->ChannelGroup(i)->GetSignaling()).c_str());
        } catch (const std::exception&) {
            fprintf(file, "\t\tError reading signaling\n");
        }
        fprintf(file, "\t\tClock: %s\n",
                link.IsReceivingClock() ? "Receiving clock" : "Generating clock");
        fprintf(file, "\t\tCRC4: %s\n", link.HasCRC4() ? "Enabled" : "Disabled");
        fprintf(file, "\t\tPrefix on incoming calls: %s\n",
                link.UsePrefixOnIncomingCalls() ? "Enabled" : "Disabled");
    }
}

// ---- Links ---------------------------------------------------------------------

KLink* KRivizDevice::GetLink(uint32_t link) {
    return &links[link];
}

KLink* KRivizDevice::GetLinkFromChannel(uint32_t channel) {
    KChannelRef reference = GetChannelList().GetChannel(channel);
    KChannelGroup* group = reference->GetGroup();
    for (uint32_t i = 0; i < links.Count(); ++i) {
        KLinkChannels* channels = links[i].GetChannelGroup();
        if (channels && channels->Group() == group)
            return &links[i];
    }
    throw KBaseException("Channel does not belong to a link! (dev=%u ch=%d)", serial,
                         static_cast<int>(channel));
}

void KRivizDevice::MarkLinksForResend() {
    std::fill(resendMarks.begin(), resendMarks.end(), true);
}

bool KRivizDevice::IsResendMarked(uint32_t link) const {
    return link < resendMarks.size() && resendMarks[link];
}

void KRivizDevice::ClearResendMark(uint32_t link) {
    if (link < resendMarks.size())
        resendMarks[link] = false;
}

bool KRivizDevice::IsEqualsCurrentConfig(uint32_t link, const KRiviz::KLinkConfig& record) const {
    return link < currentLinkConfigs.size() && currentLinkConfigs[link] &&
           *currentLinkConfigs[link] == record;
}

void KRivizDevice::SetNewConfig(uint32_t link, const KRiviz::KLinkConfig& record) {
    if (link < currentLinkConfigs.size())
        currentLinkConfigs[link] = record;
}

int KRivizDevice::CmdResetLink(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KRivizDevice* module = LinkCommandTarget(device, command);
    if (!module)
        return ksInvalidParams;
    // The R2 channels of a reset link are unlocked by the module-run R2
    // channels once they exist.
    return module->links[static_cast<uint32_t>(command->Object)].ResetLink();
}

int KRivizDevice::CmdClearLinkErrorCounter(KDevice* device, VX9_COMMAND* command, VX9_CMD_DEF*) {
    KRivizDevice* module = LinkCommandTarget(device, command);
    if (!module)
        return ksInvalidParams;
    return module->links[static_cast<uint32_t>(command->Object)].ClearErrorCounters();
}

// ---- Module access ---------------------------------------------------------------

int KRivizDevice::DirectCommand(unsigned, const uint8_t* data, int length) {
    if (length < 0 || static_cast<uint32_t>(length) >= rozozi::KBufferHolder::MaxSize)
        return ksInvalidParams;
    rozozi::KBufferHolder bytes;
    bytes.Allocate(static_cast<uint32_t>(length) + 1);
    if (length > 0)
        memcpy(bytes.GetData(), data, static_cast<size_t>(length));
    bytes.GetData()[length] = 0;
    return SendToClient(KRiviz::Cmd::DIRECT_COMMAND, 0, bytes) ? ksSuccess : ksNotConnected;
}

template <typename Each>
void KRivizDevice::ForEachLinkPair(Each each) {
    for (uint32_t link = 0; link < links.Count(); link += 2)
        each(link);
}

void KRivizDevice::SevranoStart(uint32_t parameter) {
    ForEachLinkPair([&](uint32_t link) {
        rozozi::KPlainData<uint32_t> value(parameter);
        SendToClient(KRiviz::Cmd::LINK_BYPASS_START, link, value);
    });
    bypassArmed = true;
    bypassParameter = parameter;
}

void KRivizDevice::SevranoPing() {
    ForEachLinkPair([&](uint32_t link) { SendToClient(KRiviz::Cmd::LINK_BYPASS_SIGNAL, link); });
}

void KRivizDevice::SevranoStop() {
    ForEachLinkPair([&](uint32_t link) { SendToClient(KRiviz::Cmd::LINK_BYPASS_STOP, link); });
    bypassArmed = false;
}

bool KRivizDevice::SendToClient(KRiviz::Cmd::Codes code, uint32_t group, uint32_t id,
                                rozozi::KSerializable& payload) {
    rozozi::KReaderMutex hold(sessionLock);
    if (!session)
        return false;
    session->Send(code, group, id, payload);
    return true;
}

bool KRivizDevice::SendToClient(KRiviz::Cmd::Codes code, uint32_t group, uint32_t id) {
    rozozi::KEmptyData none;
    return SendToClient(code, group, id, none);
}

bool KRivizDevice::IsClientActive() {
    rozozi::KReaderMutex hold(sessionLock);
    return session != nullptr;
}

bool KRivizDevice::AttachSession(KClientSession* candidate) {
    rozozi::KWriterMutex hold(sessionLock);
    if (session)
        return false;
    session = candidate;
    return true;
}

void KRivizDevice::DetachSession(KClientSession* leaving) {
    rozozi::KWriterMutex hold(sessionLock);
    if (session == leaving)
        session = nullptr;
}
