#pragma once
// The tone patterns of the media-server analytics of one folder: the first
// document of hmp_patterns.yaml (outgoing calls) or of
// hmp_patterns_incoming.yaml (incoming calls), which must exist. The Version
// of the outgoing file says whether the analytics of this system can use it;
// a file of another version loads without error but holds no patterns. A
// reload publishes the new pattern list whole: analytics that copied the
// previous one keep their copy.

#include <atomic>
#include <memory>
#include <vector>

#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "ROzozi/kstring.h"
#include "callprogress/KPattern.h"

namespace config {

using KPatternList = std::vector<KPattern>;

// What both pattern files share: the list under Patterns.
class KPatternsSection : public KReloadable {
public:
    using KReloadable::KReloadable;

    std::shared_ptr<const KPatternList> GetPatterns() const { return patterns.Get(); }

protected:
    // Reads Patterns (a missing key is an empty list) and publishes it.
    void LoadPatterns(const YAML::Node& node);
    void ClearPatterns() { patterns.Set(std::make_shared<const KPatternList>()); }

private:
    KSnapshot<KPatternList> patterns;
};

class KPatternsConfig : public KPatternsSection {
public:
    // The analytics version of this system.
    static constexpr unsigned int SupportedVersion = 1;

    explicit KPatternsConfig(const rozozi::kstring& directory);

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    bool IsCompatible() const { return compatible; }
    unsigned int GetVersion() const { return version; }

private:
    std::atomic<unsigned int> version = 0;
    std::atomic<bool> compatible = false;
};

class KPatternsConfigIncoming : public KPatternsSection {
public:
    explicit KPatternsConfigIncoming(const rozozi::kstring& directory);

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
};

}  // namespace config
