#pragma once
// A channel-group profile of profiles.yaml: the group's signalling, which
// decides the class of its channels, and the signalling part with that
// signalling's settings.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "ROzozi/kstring.h"
#include "VX9/Config/KNullProfile.h"
#include "VX9/Config/KProfilesConfig.h"
#include "VX9/KSignaling.h"

class KChannelGroupProfile {
public:
    // The class of the signalling part.
    enum KPartKind : uint32_t {
        kpkNull = 0,
        kpkIsdn = 1,
        kpkR2 = 2,
        kpkCasPbx = 3,
        kpkGsm = 4,
        kpkFxs = 5,
        kpkFxo = 6,
        kpkCount
    };
    static const char* GetStringPartKind(uint32_t kind);

    struct def {
        enum values : uint32_t { IdentityRequestPosition = 1 };
    };

    // The shared part of signallings without settings.
    static const std::shared_ptr<KNullProfile>& _NullProfile() { return KNullProfile::Instance(); }

    // The signalling part as a T. A part of another class is logged as a
    // wrong conversion and answered with a default T shared by all callers.
    template <typename T>
    const T& GetSignalingConfig() const {
        if (const T* part = dynamic_cast<const T*>(signaling.get()))
            return *part;
        WarnWrongConversion(typeid(T));
        static const T fallback;
        return fallback;
    }

    const std::shared_ptr<const KSignalingProfile>& GetSignalingPart() const { return signaling; }
    const rozozi::kstring& GetType() const { return type; }
    uint32_t GetPartKind() const { return partKind; }
    KSignaling GetSignaling() const { return static_cast<KSignaling>(signalingValue); }
    uint32_t GetIdentityRequestPosition() const { return identityRequestPosition; }
    // Digital R2 whose line and register signalling the host runs (SubType
    // "Host"): the board or module only carries the bits and the tones.
    bool IsHostRunR2() const { return hostRunR2; }

    friend void operator>>(YAML::Node const& node, KChannelGroupProfile& profile);

private:
    void WarnWrongConversion(const std::type_info& wanted) const;
    // False when the Type is unreadable and "Deactivated" is used.
    bool ReadType(YAML::Node const& node);

    std::shared_ptr<const KSignalingProfile> signaling = KNullProfile::Instance();
    rozozi::kstring type;
    uint32_t partKind = kpkNull;
    uint32_t signalingValue = ksigInactive;
    uint32_t identityRequestPosition = def::IdentityRequestPosition;
    bool hostRunR2 = false;
};

// Reads one profile mapping: its Type and SubType choose the signalling and
// a new signalling part, which then reads its own keys.
void operator>>(YAML::Node const& node, KChannelGroupProfile& profile);

namespace config {
using KChannelGroupProfiles =
    KProfilesConfig<KChannelGroupProfile, _ProfilesConfigType::ChannelGroupProfiles>;
}  // namespace config

// profiles.yaml: a sequence of mappings from profile names to profiles.
template <>
void config::KChannelGroupProfiles::LoadConfig(YAML::Node const& node);
