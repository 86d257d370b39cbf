#include <algorithm>
#include <exception>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KDSPCustomTone.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/KDeviceConfig.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/E1/KE1Channel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KChannelFeatures.h"
#include "VX9/KMonitor.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "callprogress/Config/KConfigLocale.h"

// The module keeps nothing between connections: the host sends it its
// whole configuration when it connects and again after every reload, and
// fails its links and channels when it goes away.

namespace {

KLogger& ServerLog() {
    return KRivizServer::GetServer().Log();
}

// The device's entry as the devices document holds it now: a reload's
// changes reach the module with the next configuration it is sent.
std::shared_ptr<const config::KDeviceConfig> CurrentEntry(const KDevice& device) {
    return config::KConfig<config::DeviceConfigs>::instance()->Get(
        static_cast<uint32_t>(device.GetSerial()));
}

const char* DefaultDetectionProfile(const rozozi::kstring& tech) {
    if (tech == "GSM")
        return KDSPDetectionProfile::GSMDefaultProfile;
    if (tech == "FXO")
        return KDSPDetectionProfile::FXODefaultProfile;
    return KDSPDetectionProfile::DefaultProfile;
}

DspDefs::CustomDetectionTone ToneRecord(const KDSPCustomTone& tone) {
    DspDefs::CustomDetectionTone record;
    record.Frequency = tone.Frequency;
    record.Tolerance = tone.Tolerance;
    record.ValidationTime = tone.ValidationTime;
    record.MaxPower = tone.MaxPower;
    record.MinPower = tone.MinPower;
    return record;
}

}  // namespace

// ---- A connecting module ----------------------------------------------------------

bool KRivizDevice::CompareDescriptor(const KRiviz::KDeviceDescriptor& received) {
    const int number = static_cast<int>(descriptor.serial);
    if (received.serial != descriptor.serial)
        return false;
    if (received.IsTdmOverEthernet()) {
        ServerLog().LogDev(klError, number,
                           "Device Model config invalid (%d), TDMoE devices cannot be configured "
                           "in CTI nor SPX mode.",
                           number);
        return false;
    }
    if (received.IsSpx() != descriptor.IsSpx()) {
        ServerLog().LogDev(klError, number,
                           "Device Model config mismatch (%d).\n\tConfigured: %s\n\tDetected  : %s",
                           number, descriptor.GetDescription().c_str(),
                           received.GetDescription().c_str());
        return false;
    }
    bool differs = received.groups.size() != descriptor.groups.size();
    const size_t common = std::min(received.groups.size(), descriptor.groups.size());
    for (size_t i = 0; i < common; ++i) {
        if (received.groups[i].type != descriptor.groups[i].type) {
            ServerLog().LogDev(
                klError, number,
                "Device description mismatch (%d). \n\tConfigured: %s\n\tDetected  : %s", number,
                descriptor.GetDescription().c_str(), received.GetDescription().c_str());
            return false;
        }
        differs = differs || received.groups[i].count != descriptor.groups[i].count;
    }
    if (differs)
        ServerLog().LogDev(klWarning, number,
                           "Device description has differences (%d). \n\tConfigured: %s\n\tDetected  : %s",
                           number, descriptor.GetDescription().c_str(),
                           received.GetDescription().c_str());
    if (type == ModularType)
        return true;
    ServerLog().LogDev(klNotice, number, "Updating VoIP count from %d to %d",
                       static_cast<int>(voipChannelCount), static_cast<int>(received.voipCount));
    voipChannelCount = received.voipCount;
    descriptor.voipCount = received.voipCount;
    return true;
}

// ---- The module's configuration --------------------------------------------------

void KRivizDevice::ConfigReloaded() {
    if (!descriptor.initialised)
        return;
    const std::vector<bool> replaced = ReplaceChangedSignalings();
    SendLineSettings();
    ApplyChannelProfiles();
    StartGroups(replaced);
    links.Configure();
    PairPassiveR2Channels();
    handler.ResetDspDetectionProfiles();
    SendDetectionProfiles();
    ConfigCustomDetectionProfile();
    SendR2LinkProfiles();
}

// A link whose configured signalling changed gets channels of the new one.
std::vector<bool> KRivizDevice::ReplaceChangedSignalings() {
    const auto entry = CurrentEntry(*this);
    std::vector<bool> replaced(GetChannelList().GetGroupCount(), false);
    for (size_t i = 0; i < descriptor.groups.size() && i < replaced.size(); ++i) {
        if (descriptor.groups[i].type != KRiviz::KChannelType::E1T1)
            continue;
        KChannelGroup* group = GetChannelList().GetGroup(i);
        const KSignaling wanted = entry->ChannelGroup(static_cast<unsigned>(i))->GetSignaling();
        // The same signalling may still want another class (host-run R2).
        replaced[i] = group->Replace(wanted, static_cast<uint32_t>(i), true);
    }
    return replaced;
}

// The line interface of the FXO lines and the line lengths of the FXS
// lines, from the profiles of their groups.
void KRivizDevice::SendLineSettings() {
    if ((type == FxoType || type == ModularType) && fxoGroup) {
        const auto& profile = fxoGroup->GetConfig().GetSignalingConfig<KFxoProfile>();
        for (uint32_t n = 0; n < fxoGroup->GetCount(); ++n) {
            KChannelRef channel = fxoGroup->GetChannel(n);
            if (auto* line = dynamic_cast<KFXOChannel*>(channel.operator->()))
                line->SetDaughterType(kfdtLineInterface);
            handler.SetLineImpedance(channel, profile.LineTerminationImpedance);
        }
    }
    if ((type == FxsType || type == ModularType) && fxsGroup) {
        const auto& profile = fxsGroup->GetConfig().GetSignalingConfig<KFxsProfile>();
        for (uint32_t n = 0; n < fxsGroup->GetCount(); ++n)
            handler.SetLineDistance(fxsGroup->GetChannel(n), profile.LineDistance);
    }
}

void KRivizDevice::ApplyChannelProfiles() {
    for (uint32_t n = 0; n < GetChannelList().GetChannelCount(); ++n) {
        KChannelRef channel = GetChannelList().GetChannel(n);
        KChannelGroup* group = channel->GetGroup();
        if (group)
            channel->SetChannelResources(group->GetConfig());
        channel->SetAutoEnabled(kcfEchoCanceller, channel->GetFeatureConfig("AutoEchoCanceller"));
        channel->ReloadConfCallerId();
    }
}

// A passive module taps both directions of a span on two links: channel n
// of the first link of a pair carries the other direction of channel n of
// the second. A module with passive links lacking their pair fails here.
void KRivizDevice::PairPassiveR2Channels() {
    KChannelList& list = GetChannelList();
    const auto isOpenR2 = [&](uint32_t channel) {
        return list.GetChannelCount() > channel &&
               list.GetChannel(channel)->GetSignaling() == ksigOpenR2;
    };
    const auto pair = [&](uint32_t first, uint32_t last) {
        const uint32_t middle = first + 30;
        for (uint32_t n = first; n < last; ++n)
            KTChannelRef<KOpenR2Channel>(list.GetChannel(n))
                ->SetForwardChannel(KChannelId(list.GetChannel(n < middle ? n + 30 : n - 30)));
    };
    if (!isOpenR2(0))
        return;
    pair(0, 60);
    if (links.Count() > 2 && isOpenR2(60))
        pair(60, list.GetChannelCount());
}

// Every group at the first configuration, afterwards the replaced ones.
void KRivizDevice::StartGroups(const std::vector<bool>& replaced) {
    for (size_t i = 0; i < GetChannelList().GetGroupCount(); ++i) {
        if (!firstConfiguration && !(i < replaced.size() && replaced[i]))
            continue;
        KChannelGroup* group = GetChannelList().GetGroup(i);
        for (uint32_t n = 0; n < group->GetCount(); ++n)
            group->GetChannel(n)->StartUp();
    }
    firstConfiguration = false;
}

// Each channel's detection profile, from ChannelProfileMap or the default
// of its technology; the slots are numbered from 0 in channel order.
void KRivizDevice::SendDetectionProfiles() {
    using Set = config::KConfigLocale<config::KDSPDetectionProfiles>;
    Set::init();
    const auto& profiles = *Set::custom_locale_configuration_;
    const auto system = config::KConfig<config::SystemConfig>::instance();
    for (uint32_t n = 0; n < GetChannelList().GetChannelCount(); ++n) {
        KChannelRef channel = GetChannelList().GetChannel(n);
        const rozozi::kstring tech = channel->GetTech();
        const unsigned group = channel->GetGroup() ? channel->GetGroup()->GetGroupIndex() : 0;
        rozozi::kstring name;
        system->GetValue("ChannelProfileMap", name, static_cast<unsigned>(GetSerial()), group,
                         tech, n);
        const char* fallback = DefaultDetectionProfile(tech);
        if (name.empty()) {
            name = fallback;
        } else if (!profiles.Find(name)) {
            channel->Log(klNotice, "Invalid detection profile \"%s\", using the default one \"%s\"",
                         name.c_str(), fallback);
            name = fallback;
        }
        handler.SetChannelToDspProfile(channel, name);
    }
}

void KRivizDevice::ConfigCustomDetectionProfile() {
    uint32_t sent = 0;
    try {
        using Set = config::KConfigLocale<config::KDSPCustomToneProfiles>;
        Set::init();
        const rozozi::kstring name = CurrentEntry(*this)->GetCustomTonesProfile();
        const auto profile = Set::custom_locale_configuration_->Find(name);
        if (!profile) {
            if (!name.empty())
                Log().LogDev(klNotice, GetSerial(),
                             "CustomTonesProfile: \"%s\", is empty or does't exist.", name.c_str());
        } else {
            for (const KDSPCustomTone& tone : profile->tones) {
                if (sent == CustomToneSlots)
                    break;
                DspDefs::CustomDetectionTone record = ToneRecord(tone);
                SendToClient(KRiviz::Cmd::DSP_CUSTOM_DETEC_CONFIG, 0, sent++, record);
            }
            if (profile->tones.size() > CustomToneSlots)
                Log().LogDev(klNotice, GetSerial(),
                             "CustomTonesProfile: \"%s\", ignoring last %d tones (max supported = "
                             "%d).",
                             name.c_str(), static_cast<int>(profile->tones.size() - CustomToneSlots),
                             static_cast<int>(CustomToneSlots));
        }
    } catch (const KTemplateException<config::KReloadable>&) {
        // The tone section could not be read: the module still gets the
        // default tone in every slot.
    }
    for (; sent < CustomToneSlots; ++sent) {
        DspDefs::CustomDetectionTone record = ToneRecord(KDSPCustomTone());
        SendToClient(KRiviz::Cmd::DSP_CUSTOM_DETEC_CONFIG, 0, sent, record);
    }
}

// The module runs the R2 signalling of its Digital R2 links: each gets its
// profile's block, then the country variant, the disconnect confirmation,
// the link's incoming digit count and the identity request position.
void KRivizDevice::SendR2LinkProfiles() {
    const auto system = config::KConfig<config::SystemConfig>::instance()->Get();
    for (uint32_t i = 0; i < links.Count(); ++i) {
        KLink& link = links[i];
        if (link.GetSignaling() != ksigR2Digital)
            continue;
        const auto profile = link.GetConfig();
        const KR2ProfileData::KWire block = profile->GetSignalingConfig<KR2Profile>().Encode();
        const uint32_t tail[] = {system->MfcPatternCountry, system->DisconnectConfirmation,
                                 link.GetIncomingDigitsCount(),
                                 profile->GetIdentityRequestPosition()};
        rozozi::KBufferHolder bytes;
        bytes.Allocate(static_cast<uint32_t>(R2LinkProfileSize));
        std::copy(block.begin(), block.end(), bytes.GetData());
        size_t at = block.size();
        for (uint32_t value : tail)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.GetData()[at++] = static_cast<uint8_t>(value >> shift);
        SendToClient(KRiviz::Cmd::R2_SET_LINK_PROFILE, 0, i, bytes);
    }
}

// ---- The module went away --------------------------------------------------------

void KRivizDevice::ConnectionLost() {
    for (uint32_t i = 0; i < links.Count(); ++i) {
        links[i].OnLinkAlarm(static_cast<KE1Status>(255));
        links[i].OnLinkDeactivated();
    }
    for (uint32_t n = 0; n < GetChannelList().GetChannelCount(); ++n) {
        try {
            KChannelRef channel = GetChannelList().GetChannel(n);
            if (dynamic_cast<KE1Channel*>(channel.operator->()))
                continue;
            channel->HandlePhysicalFail(VX9_CHANNEL_DEVICE_NOT_READY);
        } catch (const std::exception& e) {
            Monitor->Warning("Unhandled exception [%s] in HandleNetworkFail (chan=%d)", e.what(),
                             static_cast<int>(n));
        }
    }
    ready = false;
    configured = false;
    descriptor.initialised = 0;
}
