#include "VX9/Config/KTargetedSettings.h"

#include <limits>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfLog.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/KYamlNode.h"

namespace config {

namespace {

constexpr unsigned kNoNumber = std::numeric_limits<unsigned>::max();

unsigned ReadBound(const std::string& text) {
    return from_string<unsigned int>(text, kNoNumber);
}

// The score of one piece whose device part names any device.
unsigned ScoreAnyDevice(const rozozi::kstring& second, const rozozi::kstring& link,
                        const rozozi::kstring& kind) {
    if (second == "*")
        return 1;
    if (second == link)
        return 3;
    if (second == kind)
        return 2;
    return 0;
}

unsigned ScoreChannelRange(const rozozi::kstring& second, unsigned channel) {
    unsigned first = 0, last = 0;
    try {
        DecodeRangeString(second.substr(1, second.size() - 2), first, last);
    } catch (const KTemplateException<KReloadable>& e) {
        KConfLog::ConfigLog().Warning("%s", e.what());
        return 0;
    }
    return first <= channel && channel <= last ? 7 : 0;
}

// The score of one piece whose device part is this device's serial number.
unsigned ScoreThisDevice(const rozozi::kstring& second, const rozozi::kstring& link,
                         const rozozi::kstring& kind, unsigned channel) {
    if (second == "*")
        return 4;
    if (second == link)
        return 6;
    if (second == kind)
        return 5;
    // Channel ranges do not apply to E1 links, whose settings go by link.
    if (second.size() >= 2 && second.front() == '[' && second.back() == ']' && kind != "E1")
        return ScoreChannelRange(second, channel);
    return 0;
}

}  // namespace

void DecodeRangeString(rozozi::kstring text, unsigned& first, unsigned& last) {
    const size_t dash = text.find('-');
    first = ReadBound(text.substr(0, dash));
    last = ReadBound(dash == std::string::npos ? text : text.substr(dash + 1));
    if (last < first)
        throw KTemplateException<KReloadable>(
            "Error decoding range string \"%s\", invalid interval", text.c_str());
    if (first == kNoNumber || last == kNoNumber)
        throw KTemplateException<KReloadable>(
            "Error decoding range string \"%s\", integer conversion error", text.c_str());
}

unsigned MatchesTarget(rozozi::kstring const& target, unsigned device, unsigned link,
                       rozozi::kstring const& kind, unsigned channel) {
    const rozozi::kstring deviceText = rozozi::fstring("%u", device);
    const rozozi::kstring linkText = rozozi::fstring("%u", link);
    unsigned best = 0;
    for (const rozozi::kstring& piece : target.split(',', true)) {
        const std::list<rozozi::kstring> parts = piece.split('.', true);
        // A malformed piece ends the list: what follows it is not looked at.
        if (parts.size() != 2)
            break;
        const rozozi::kstring& owner = parts.front();
        const rozozi::kstring& second = parts.back();
        unsigned score = 0;
        if (owner == "*")
            score = ScoreAnyDevice(second, linkText, kind);
        else if (owner == deviceText)
            score = ScoreThisDevice(second, linkText, kind, channel);
        if (score > best)
            best = score;
    }
    return best;
}

unsigned GetBestMatch(YAML::Node const& node, std::unique_ptr<YAML::Node>& best, unsigned device,
                      unsigned link, rozozi::kstring const& kind, unsigned channel) {
    if (!node.IsDefined() || !node.IsMap())
        return 0;
    unsigned bestScore = 0;
    for (const auto& entry : node) {
        std::string target;
        if (!rozozi::KYamlNode::ScalarText(entry.first, target))
            throw YAML::InvalidScalar(entry.first.Mark());
        const unsigned score = MatchesTarget(target, device, link, kind, channel);
        if (score > bestScore) {
            best = std::make_unique<YAML::Node>(entry.second);
            bestScore = score;
        }
    }
    return bestScore;
}

bool IsSwitchOn(YAML::Node const& section, rozozi::kstring const& key, unsigned device,
                unsigned link, rozozi::kstring const& kind, unsigned channel) {
    YAML::Node setting;
    if (!rozozi::KYamlNode::Find(section, key, setting))
        return false;
    rozozi::kstring target;
    ReadElement(setting, target);
    return MatchesTarget(target, device, link, kind, channel) > 0;
}

}  // namespace config
