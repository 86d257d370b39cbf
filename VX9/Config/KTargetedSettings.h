#pragma once
// Settings written for particular devices, links, kinds or channels: a key
// whose value is either a target list (a switch) or a mapping from target
// lists to values, of which the best fitting entry applies.
//
// A target list is a comma separated list of pieces "device.second", where
// device is "*" or a serial number and second is "*", a link number, a kind
// word ("E1", "FXO", "GSM" ...) or a channel range "[first-last]".

#include <yaml-cpp/yaml.h>

#include <memory>
#include <string_view>

#include "ROzozi/KConfigLoad.h"
#include "ROzozi/kstring.h"

namespace config {

// "first-last" or a single number, both bounds inclusive; numbers take their
// base from the text. Raises KTemplateException<config::KReloadable> for a
// reversed interval or a bound without digits.
void DecodeRangeString(rozozi::kstring text, unsigned& first, unsigned& last);

// The score of the best piece of `target` for the device, link, kind and
// channel: 7 serial and channel range, 6 serial and link, 5 serial and kind,
// 4 serial and "*", 3 "*" and link, 2 "*" and kind, 1 "*.*", 0 no match.
unsigned MatchesTarget(rozozi::kstring const& target, unsigned device, unsigned link,
                       rozozi::kstring const& kind, unsigned channel);

// Scores every key of the mapping `node` and leaves in `best` a copy of the
// value of the first entry with the highest score; `best` is untouched when
// nothing scores. A key that is no text raises YAML::InvalidScalar.
unsigned GetBestMatch(YAML::Node const& node, std::unique_ptr<YAML::Node>& best, unsigned device,
                      unsigned link, rozozi::kstring const& kind, unsigned channel);

// Reads into `value` the best fitting entry of the targeted setting `key` of
// the section node. False, `value` untouched, when the key is missing or no
// entry fits. Errors of the value's reader pass to the caller.
template <typename T>
bool GetValue(YAML::Node const& section, rozozi::kstring const& key, T& value, unsigned device,
              unsigned link, rozozi::kstring const& kind, unsigned channel) {
    YAML::Node setting;
    if (!rozozi::KYamlNode::Find(section, key, setting))
        return false;
    std::unique_ptr<YAML::Node> best;
    if (GetBestMatch(setting, best, device, link, kind, channel) < 1)
        return false;
    ReadElement(*best, value);
    return true;
}

// Whether the switch `key` (a target list) of the section node is on.
bool IsSwitchOn(YAML::Node const& section, rozozi::kstring const& key, unsigned device,
                unsigned link, rozozi::kstring const& kind, unsigned channel);

}  // namespace config
