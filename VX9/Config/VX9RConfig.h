#pragma once
// The "VX9r" document of system.yaml: the links of the remote SS7 link
// between two instances of the library. With entries this instance is a
// client of the remote link (one session per entry); without, it serves.

#include <cstdint>
#include <vector>

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"

namespace config {

struct VX9RLink {
    static constexpr uint32_t NotGiven = 0xFFFFFFFFu;
    uint32_t Device = NotGiven;
    uint32_t Link = NotGiven;
    rozozi::kstring ServerAddress;

    bool operator==(const VX9RLink&) const = default;
};

void operator>>(YAML::Node const& node, VX9RLink& link);

struct KVX9RValues {
    bool Client = false;  // true when Links holds an entry
    std::vector<VX9RLink> Links;

    bool operator==(const KVX9RValues&) const = default;
};

class VX9RConfig : public KValuesSection<KVX9RValues> {
public:
    VX9RConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
};

}  // namespace config
