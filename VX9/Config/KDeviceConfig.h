#pragma once
// The entry of one device in devices.yaml: its board model, its channel
// groups (one per E1/T1 link, then the analog and GSM groups given by
// channel range) with their profiles, and for Ethernet-attached modules the
// address and the custom tones profile.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/kstring.h"

class KChannelGroupProfile;

namespace config {

class KDeviceConfig {
public:
    struct Group {
        uint32_t First = 0;
        uint32_t Last = 0;         // inclusive
        rozozi::kstring TypeName;  // the link Type, or the group Type
        rozozi::kstring ProfileName;
        rozozi::kstring LinkName;  // empty for groups that are no link
    };

    // Throws KBaseException for an index without group.
    const Group& GetGroup(unsigned index) const;
    unsigned ChannelCount() const;
    unsigned GroupCount() const { return static_cast<unsigned>(groups.size()); }
    rozozi::kstring GetTypeName(unsigned index) const { return GetGroup(index).TypeName; }
    rozozi::kstring GetLinkName(unsigned index) const { return GetGroup(index).LinkName; }
    // The profile of a group, from the channel-group profiles (loaded at
    // first use); throws KBaseException for a name without profile.
    std::shared_ptr<const KChannelGroupProfile> ChannelGroup(unsigned index) const;

    // Appends a group; a group sharing a channel with another is refused.
    void AddGroup(const Group& group);

    const rozozi::kstring& GetIP() const { return ip; }
    const rozozi::kstring& GetCustomTonesProfile() const { return customTonesProfile; }
    bool IsModule() const { return module != 0; }
    const rozozi::kstring& GetType() const { return type; }
    const std::vector<Group>& GetGroups() const { return groups; }

    friend void operator>>(YAML::Node const& node, KDeviceConfig& entry);

private:
    void ReadType(YAML::Node const& node);
    void ReadLinks(YAML::Node const& node);
    void ReadChannelGroups(YAML::Node const& node);
    // False at the first group that cannot be read.
    bool ReadChannelGroup(YAML::Node const& item);
    // Whether every link carries a second group of 30 channels.
    bool HasSecondGroups() const;

    rozozi::kstring ip;
    rozozi::kstring customTonesProfile;
    uint32_t module = 0;
    rozozi::kstring type;
    std::vector<Group> groups;
    // The Type of each link, by link number, as last loaded: a link keeps
    // its operating mode while the system runs.
    std::vector<rozozi::kstring> linkTypes;
};

// Reads one device mapping into an entry that holds its previous load.
void operator>>(YAML::Node const& node, KDeviceConfig& entry);

}  // namespace config
