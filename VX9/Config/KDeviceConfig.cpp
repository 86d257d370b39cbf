#include "VX9/Config/KDeviceConfig.h"

#include <strings.h>

#include <cstring>

#include <map>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KDeviceLinkConfig.h"
#include "VX9/Config/KTargetedSettings.h"
#include "VX9/KDeviceProps.h"

namespace config {

namespace {

using KReloadError = KTemplateException<KReloadable>;

constexpr unsigned kE1Channels = 30;
constexpr unsigned kT1Channels = 24;

bool SameText(const rozozi::kstring& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

bool StartsWith(const rozozi::kstring& text, const char* prefix) {
    const size_t n = strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool Overlap(const KDeviceConfig::Group& a, const KDeviceConfig::Group& b) {
    return a.First <= b.Last && b.First <= a.Last;
}

bool IsChannelGroupType(const rozozi::kstring& type) {
    return SameText(type, "GSM") || SameText(type, "FXO") || SameText(type, "FXS");
}

}  // namespace

const KDeviceConfig::Group& KDeviceConfig::GetGroup(unsigned index) const {
    if (index >= groups.size())
        throw KBaseException("Channel group index %d is not configured (%s)", index, "GetGroup");
    return groups[index];
}

unsigned KDeviceConfig::ChannelCount() const {
    unsigned count = 0;
    for (const Group& group : groups)
        count += group.Last - group.First + 1;
    return count;
}

std::shared_ptr<const KChannelGroupProfile> KDeviceConfig::ChannelGroup(unsigned index) const {
    const Group& group = GetGroup(index);
    return KConfig<KChannelGroupProfiles>::instance()->Get(group.ProfileName);
}

void KDeviceConfig::AddGroup(const Group& group) {
    for (const Group& other : groups) {
        if (Overlap(group, other))
            throw KReloadError("ChannelGroup (%d-%d: %s) overlaps with (%d-%d:%s)", group.First,
                               group.Last, group.ProfileName.c_str(), other.First, other.Last,
                               other.ProfileName.c_str());
    }
    groups.push_back(group);
}

bool KDeviceConfig::HasSecondGroups() const {
    // High-impedance models hear each link on two receive sides.
    const bool highImpedance = type.size() >= 8 && strncasecmp(type.c_str() + 6, "HI", 2) == 0;
    return highImpedance || StartsWith(type, "QPR");
}

void KDeviceConfig::ReadType(YAML::Node const& node) {
    rozozi::kstring read;
    Load(node, "Type", read, "", true);
    if (read.empty())
        throw KReloadError("Invalid device type in devices.yaml");
    type = read;
    module = 1;
    if (StartsWith(type, "OBX")) {
        Load(node, "IP", ip, "", false);
        Load(node, "CustomTonesProfile", customTonesProfile, "", false);
    } else {
        module = 0;
    }
    KDeviceProps::GetDevProps(type);
}

void KDeviceConfig::ReadLinks(YAML::Node const& node) {
    std::map<unsigned, KDeviceLinkConfig> links;
    LoadMap(node, "Links", links);
    const unsigned count = static_cast<unsigned>(links.size());
    for (unsigned i = 0; i < count; ++i) {
        const auto link = links.find(i);
        if (link == links.end())
            throw KReloadError(
                "Could not find configuration for link %d (%d configured links - %s)", i, count,
                PositionOf(node).c_str());
        const bool known = i < linkTypes.size() && !SameText(linkTypes[i], "NULL");
        if (known && linkTypes[i] != link->second.Type)
            throw KReloadError("Trying to change link %d operating mode on-the-fly!", i);
    }
    groups.clear();
    linkTypes.clear();
    unsigned next = 0;
    for (const auto& [number, link] : links) {
        const unsigned channels = SameText(link.Type, "T1") ? kT1Channels : kE1Channels;
        AddGroup({next, next + channels - 1, link.Type, link.Profile, link.Name});
        next += channels;
        if (HasSecondGroups()) {
            AddGroup({next, next + kE1Channels - 1, link.Type, link.Profile, link.Name});
            next += kE1Channels;
        }
        linkTypes.push_back(link.Type);
    }
}

bool KDeviceConfig::ReadChannelGroup(YAML::Node const& item) {
    if (!item.IsMap() || item.size() == 0)
        return false;
    const auto entry = *item.begin();
    rozozi::kstring range, groupType, profile;
    Load(entry.first, range);
    unsigned first = 0, last = 0;
    DecodeRangeString(range, first, last);
    YAML::Node typeNode, profileNode;
    if (!rozozi::KYamlNode::Find(entry.second, "Type", typeNode) ||
        !rozozi::KYamlNode::Find(entry.second, "Profile", profileNode))
        return false;
    Load(typeNode, groupType);
    Load(profileNode, profile);
    if (!IsChannelGroupType(groupType))
        throw KReloadError("Invalid value for 'Type' at %s", PositionOf(item).c_str());
    AddGroup({first, last, groupType, profile, ""});
    return true;
}

void KDeviceConfig::ReadChannelGroups(YAML::Node const& node) {
    YAML::Node list;
    if (!rozozi::KYamlNode::Find(node, "ChannelGroups", list))
        return;
    try {
        if (!detail::HasElements(list))
            return;
        for (const YAML::Node& item : list) {
            if (!ReadChannelGroup(item)) {
                KConfLog::ConfigLog().Warning(
                    "Channel groups from %s on ignored: each needs a channel range with Type and "
                    "Profile",
                    PositionOf(item).c_str());
                return;
            }
        }
    } catch (const YAML::Exception& e) {
        KConfLog::ConfigLog().Warning("Channel groups from %s on ignored: %s",
                                      FormatMark(e.mark).c_str(), e.msg.c_str());
    }
}

void operator>>(YAML::Node const& node, KDeviceConfig& entry) {
    entry.ReadType(node);
    entry.ReadLinks(node);
    entry.ReadChannelGroups(node);
    if (entry.groups.empty())
        throw KReloadError("Device has no links or channel groups (%s)", PositionOf(node).c_str());
}

}  // namespace config
