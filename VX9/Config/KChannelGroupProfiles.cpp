#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"
#include "VX9/Config/KChannelGroupProfile.h"

namespace {

constexpr const char* kDeactivated = "Deactivated";

std::shared_ptr<const KChannelGroupProfile> ReadProfile(YAML::Node const& node) {
    auto profile = std::make_shared<KChannelGroupProfile>();
    try {
        node >> *profile;
    } catch (const YAML::Exception& e) {
        throw KBaseException("Error loading channel group config profile: '%s' at %s",
                             e.msg.c_str(), config::FormatMark(e.mark).c_str());
    }
    return profile;
}

}  // namespace

template <>
void config::KChannelGroupProfiles::LoadConfig(YAML::Node const& node) {
    // Profiles left out of the document keep their last settings.
    auto next = std::make_shared<KProfileMap>(*GetProfiles());
    if (detail::HasElements(node)) {
        for (const YAML::Node& item : node) {
            for (const auto& entry : item) {
                rozozi::kstring name;
                ReadElement(entry.first, name);
                (*next)[name] = ReadProfile(entry.second);
            }
        }
    }
    // Links without a profile of their own use this one.
    if (next->find(kDeactivated) == next->end())
        next->emplace(kDeactivated, std::make_shared<const KChannelGroupProfile>());
    Publish(std::move(next));
}
