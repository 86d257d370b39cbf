#pragma once
// The signalling part of a channel-group profile: the keys of one signalling
// (ISDN, R2, CAS PBX, FXS, FXO, GSM) read from the profile's mapping. A part
// is read once, right after it is created, and is not changed afterwards:
// profiles share it and channels read it without locks.

#include <yaml-cpp/yaml.h>

#include <memory>

class KSignalingProfile {
public:
    virtual void LoadFrom(YAML::Node const& profile) = 0;
    virtual ~KSignalingProfile() = default;
    // A copy the caller owns.
    virtual std::shared_ptr<KSignalingProfile> Clone() const = 0;
    // Parts of one class compare field by field (they hold no pointers).
    bool operator==(const KSignalingProfile&) const = default;
};
