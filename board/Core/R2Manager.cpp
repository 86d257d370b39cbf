#include "board/Core/R2Manager.h"

#include <algorithm>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/RivizRecords/KR2Records.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/HardwareInit.h"

R2Manager* MessageHandler::R2M = nullptr;
std::atomic<int32_t> R2Manager::Country{0};

namespace {

constexpr uint32_t kAllChannels = R2Manager::MaxLinks * R2Manager::ChannelsPerLink;

// The channel a command addresses (group × 30 + id); null without an engine
// or beyond its channels: the command is ignored.
R2Channel* Addressed(const comm::KEnvelope& envelope) {
    R2Manager* manager = MessageHandler::R2M;
    if (!manager || envelope.group >= R2Manager::MaxLinks ||
        envelope.id >= R2Manager::ChannelsPerLink)
        return nullptr;
    return manager->Channel(envelope.group * R2Manager::ChannelsPerLink + envelope.id);
}

// Runs an operation of the addressed channel.
template <typename Operation>
void OnChannel(const comm::KEnvelope& envelope, Operation operation) {
    if (R2Channel* channel = Addressed(envelope))
        operation(*channel);
}

}  // namespace

R2Manager::R2Manager(uint32_t count) {
    count = std::min(count, kAllChannels);
    profiles.resize(count / ChannelsPerLink);
    Country = profiles.empty() ? 0 : profiles.front().MfcPatternCountry;
    channels.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        channels.push_back(std::make_unique<R2Channel>(*this, i));
    std::lock_guard<std::mutex> hold(tickLock);
    tickTimer = TimerManager::instance()->startTimer(TickMs, this, &TickTimerCallback);
}

R2Manager::~R2Manager() {
    {
        std::lock_guard<std::mutex> hold(tickLock);
        stopping = true;
        if (tickTimer)
            TimerManager::instance()->stopTimer(tickTimer);
        tickTimer = 0;
    }
    channels.clear();
}

bool R2Manager::IsChannelEnabled(uint32_t channel) const {
    return channel < kAllChannels && IsLinkEnabled(channel / ChannelsPerLink);
}

bool R2Manager::IsLinkEnabled(uint32_t link) const {
    return link < MaxLinks && linkEnabled[link].load() != 0;
}

void R2Manager::EnableLink(uint32_t link) {
    if (link >= MaxLinks || link >= LinkCount())
        return;
    linkEnabled[link] = 1;
    for (uint32_t p = 0; p < ChannelsPerLink; ++p) {
        R2Channel& channel = *channels[link * ChannelsPerLink + p];
        channel.SetSignalingLog(true);
        channel.SetDebugLog(true);
    }
}

void R2Manager::SetLinkEnabled(uint32_t link, uint32_t enabled) {
    if (link >= MaxLinks || link >= LinkCount())
        return;
    linkEnabled[link] = enabled ? 1 : 0;
    for (uint32_t p = 0; p < ChannelsPerLink; ++p) {
        R2Channel& channel = *channels[link * ChannelsPerLink + p];
        if (!enabled) {
            channel.SetSignalingLog(false);
            channel.SetDebugLog(false);
        }
        channel.Reset();
    }
}

void R2Manager::SetInputVolume(uint32_t channel, uint16_t volume) {
    if (R2Channel* c = Channel(channel))
        c->SetInputVolume(volume);
}

void R2Manager::MfcDetected(uint32_t channel, uint32_t signal) {
    if (R2Channel* c = Channel(channel))
        c->OnMfcDigit(signal);
}

void R2Manager::CasLineStateChanged(uint32_t link, uint32_t position, uint8_t bits) {
    if (position < ChannelsPerLink)
        if (R2Channel* c = Channel(link * ChannelsPerLink + position))
            c->OnLineState(bits);
}

void R2Manager::LinkUp(uint32_t link) {
    if (link >= LinkCount())
        return;
    for (uint32_t p = 0; p < ChannelsPerLink; ++p)
        channels[link * ChannelsPerLink + p]->LinkUp();
}

void R2Manager::LinkDown(uint32_t link) {
    if (link >= LinkCount())
        return;
    for (uint32_t p = 0; p < ChannelsPerLink; ++p)
        channels[link * ChannelsPerLink + p]->LinkDown();
}

KRemoteR2Profile R2Manager::ProfileOf(uint32_t link) const {
    std::lock_guard<std::mutex> hold(profileLock);
    return link < profiles.size() ? profiles[link] : KRemoteR2Profile();
}

void R2Manager::TickTimerCallback(void* data) {
    static_cast<R2Manager*>(data)->Tick();
}

void R2Manager::Tick() {
    std::lock_guard<std::mutex> hold(tickLock);
    if (stopping)
        return;
    if (!tickLogged) {
        LogThreadStart("TickTimerCallback");
        tickLogged = true;
    }
    const uint32_t now = KHostSystem::GetTick();
    for (auto& channel : channels)
        channel->Tick(now);
    tickTimer = TimerManager::instance()->startTimer(TickMs, this, &TickTimerCallback);
}

// ---- profiles -------------------------------------------------------------

void R2Manager::SetLinkProfile(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (R2Manager* manager = MessageHandler::R2M)
        manager->ApplyProfile(envelope.id, envelope);
}

void R2Manager::ApplyProfile(uint32_t link, const comm::KEnvelope& envelope) {
    if (link >= LinkCount()) {
        DeviceLogFormat(HardwareInit::warn,
                        "R2Profile could not be applied, received index out of range: %u", link);
        return;
    }
    // A buffer holder: its u32 length, then the profile's bytes.
    const uint32_t size = envelope.payload.GetSize();
    const uint8_t* bytes = envelope.payload.GetData();
    uint32_t declared = 0;
    if (size >= 4)
        for (unsigned i = 0; i < 4; ++i)
            declared |= uint32_t(bytes[i]) << (8 * i);
    if (size != 4 + KRemoteR2Profile::WireSize || declared != KRemoteR2Profile::WireSize) {
        DeviceLogFormat(HardwareInit::note,
                        "%s(trunk=%d): Incompatibility of 'KRemoteR2Profile' with different sizes "
                        "(received=%d, expected=%d)",
                        "SetLinkProfile", int(link), int(size) - 4,
                        int(KRemoteR2Profile::WireSize));
        DeviceLogFormat(HardwareInit::warn, "R2Profile could not be applied for link %u", link);
        return;
    }
    KRemoteR2Profile profile = KRemoteR2Profile::Decode(bytes + 4);
    const int32_t current = Country.load();
    // An unknown variant would pick no group B meanings at all: the link
    // keeps the variant in use.
    if (profile.MfcPatternCountry < 0 || profile.MfcPatternCountry >= CountryVariants) {
        DeviceLogFormat(HardwareInit::warn, "MfcPatternCoutry value(%d) is invalid",
                        int(profile.MfcPatternCountry));
        profile.MfcPatternCountry = current;
    }
    {
        std::lock_guard<std::mutex> hold(profileLock);
        profiles[link] = profile;
    }
    if (profile.MfcPatternCountry != current)
        DeviceLogFormat(HardwareInit::note,
                        "Current R2 country config (%d), will be updated to (%d). Link (%d)",
                        int(current), int(profile.MfcPatternCountry), int(link));
    Country = profile.MfcPatternCountry;
}

// ---- channel commands -----------------------------------------------------

void R2Manager::MakeCall(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    R2Channel* channel = Addressed(envelope);
    KRiviz::KR2MakeCall call;
    if (channel && ReadCommandPayload(envelope, call))
        channel->MakeCall(call.called, call.calling, call.category);
}

void R2Manager::Ringback(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    R2Channel* channel = Addressed(envelope);
    rozozi::KPlainData<uint8_t> signal(0);
    if (channel && ReadCommandPayload(envelope, signal))
        channel->Ringback(signal.value);
}

void R2Manager::Disconnect(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    R2Channel* channel = Addressed(envelope);
    rozozi::kstring mode;
    if (channel && ReadCommandPayload(envelope, mode))
        channel->Disconnect(mode);
}

void R2Manager::Connect(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.Connect(); });
}

void R2Manager::PreConnect(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.PreConnect(); });
}

// The line condition is the channel's own business on the module.
void R2Manager::ChangeLineCondition(KRiviz::KRivizClient*, comm::KEnvelope&) {}

void R2Manager::Lock(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.Lock(); });
}

void R2Manager::Unlock(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.Unlock(); });
}

void R2Manager::SendFail(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SetFail(true); });
}

void R2Manager::RemoveFail(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SetFail(false); });
}

void R2Manager::SendEndOfNumber(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SendEndOfNumber(); });
}

void R2Manager::EnableSigLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SetSignalingLog(true); });
}

void R2Manager::DisableSigLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SetSignalingLog(false); });
}

void R2Manager::EnableDbgLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SetDebugLog(true); });
}

void R2Manager::DisableDbgLogChannel(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    OnChannel(envelope, [](R2Channel& c) { c.SetDebugLog(false); });
}

void R2Manager::SetLogRange(const comm::KEnvelope& envelope, bool signaling, bool on) {
    rozozi::KPlainData<uint8_t> count(0);
    if (envelope.group >= MaxLinks || envelope.id >= ChannelsPerLink ||
        !ReadCommandPayload(envelope, count))
        return;
    const uint32_t first = envelope.group * ChannelsPerLink + envelope.id;
    for (uint32_t i = first; i < first + count.value && i < ChannelCount(); ++i) {
        if (signaling)
            channels[i]->SetSignalingLog(on);
        else
            channels[i]->SetDebugLog(on);
    }
}

void R2Manager::EnableSigLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (R2Manager* manager = MessageHandler::R2M)
        manager->SetLogRange(envelope, true, true);
}

void R2Manager::DisableSigLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (R2Manager* manager = MessageHandler::R2M)
        manager->SetLogRange(envelope, true, false);
}

void R2Manager::EnableDbgLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (R2Manager* manager = MessageHandler::R2M)
        manager->SetLogRange(envelope, false, true);
}

void R2Manager::DisableDbgLogRange(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (R2Manager* manager = MessageHandler::R2M)
        manager->SetLogRange(envelope, false, false);
}
