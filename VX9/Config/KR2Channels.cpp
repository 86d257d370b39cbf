#include "VX9/Config/KR2Channels.h"

#include <string>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"

namespace {

constexpr const char* kDirectionNames[] = {"none", "incoming", "outgoing", "both"};

bool IsDirection(uint32_t value) {
    return value >= KR2Channels::krdIncoming && value <= KR2Channels::krdBoth;
}

}  // namespace

const char* KR2Channels::GetStringDirection(uint32_t direction) {
    return direction <= krdBoth ? kDirectionNames[direction] : "unknown";
}

uint32_t& KR2Channels::operator[](unsigned channel) {
    if (channel >= Count)
        throw KBaseException("Channel out of bounds KR2Channels[%d]", channel);
    return values[channel];
}

uint32_t KR2Channels::operator[](unsigned channel) const {
    return const_cast<KR2Channels&>(*this)[channel];
}

void operator>>(YAML::Node const& node, KR2Channels& channels) {
    using KReloadError = KTemplateException<config::KReloadable>;
    uint32_t common = KR2Channels::krdBoth;
    config::Load(node, "Default", common, KR2Channels::krdBoth, true);
    if (!IsDirection(common))
        throw KReloadError("Invalid default value(%d) in Channels at %s, should be 1, 2 or 3.",
                           static_cast<int>(common), config::PositionOf(node).c_str());
    for (unsigned channel = 0; channel < KR2Channels::Count; ++channel) {
        uint32_t value = common;
        YAML::Node given;
        if (rozozi::KYamlNode::Find(node, std::to_string(channel), given))
            config::ReadElement(given, value);
        if (!IsDirection(value))
            throw KReloadError(
                "Invalid value(%d) in Channels at %s, for channel no. %d, should be 1, 2 or 3.",
                static_cast<int>(value), config::PositionOf(node).c_str(), channel);
        channels[channel] = value;
    }
}
