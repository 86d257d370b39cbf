#pragma once
// A profile document: named profiles of one kind, read from one document of
// a profiles file into a map ordered by name (case-sensitive). Profiles are
// never removed: one that leaves the document keeps its last settings. The
// map is replaced whole by every load, so a profile a reader holds stays as
// it was read.

#include <map>
#include <memory>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "ROzozi/kstring.h"

namespace config {

struct _ProfilesConfigType {
    enum value {
        ChannelGroupProfiles = 0,
        DspProfiles = 1,
        CustomDetectionTonesProfiles = 2,
        Count
    };
    // The document of a kind.
    static const char* ToString(value kind);
    // The file (without ".yaml") of a kind.
    static const char* GetFile(value kind);
};

template <typename Profile, _ProfilesConfigType::value Kind>
class KProfilesConfig : public KReloadable {
public:
    using KProfileMap = std::map<rozozi::kstring, std::shared_ptr<const Profile>>;

    static inline const char* const File = _ProfilesConfigType::GetFile(Kind);
    static inline const char* const Document = _ProfilesConfigType::ToString(Kind);

    // An empty directory is the configuration folder.
    explicit KProfilesConfig(const rozozi::kstring& directory = "")
        : KReloadable(File, Document, kcrMandatory, directory) {}

    // Each kind reads its own document layout.
    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override {
        return std::make_unique<KProfilesConfig>();
    }

    std::shared_ptr<const KProfileMap> GetProfiles() const { return profiles.Get(); }
    // Null when there is no profile of that name.
    std::shared_ptr<const Profile> Find(const rozozi::kstring& name) const {
        const auto all = profiles.Get();
        const auto it = all->find(name);
        if (it == all->end())
            return nullptr;
        return it->second;
    }
    // Throws KBaseException naming the document for a missing profile.
    std::shared_ptr<const Profile> Get(const rozozi::kstring& name) const {
        auto profile = Find(name);
        if (!profile)
            throw KBaseException("Invalid profile name \"%s\" (%s - %s.yaml)", name.c_str(),
                                 Document, File);
        return profile;
    }

protected:
    void Publish(std::shared_ptr<const KProfileMap> next) { profiles.Set(std::move(next)); }

private:
    KSnapshot<KProfileMap> profiles;
};

}  // namespace config
