#include "VX9/Config/KProfilesConfig.h"

#include <array>

namespace config {

namespace {

struct KProfileDocument {
    const char* document;
    const char* file;
};

constexpr std::array<KProfileDocument, _ProfilesConfigType::Count> kDocuments{{
    {"ChannelGroupProfiles", "profiles"},
    {"DspProfiles", "dspprofiles"},
    {"CustomDetectionTonesProfiles", "dspprofiles"},
}};

}  // namespace

const char* _ProfilesConfigType::ToString(value kind) {
    return kind >= 0 && kind < Count ? kDocuments[kind].document : "Invalid";
}

const char* _ProfilesConfigType::GetFile(value kind) {
    return kind >= 0 && kind < Count ? kDocuments[kind].file : "Invalid";
}

}  // namespace config
