#pragma once
// A document of callerid.yaml: named caller-ID profiles of one kind, in a
// map ordered by name (byte by byte). Lookups ignore letter case. The copy
// that a reload validates reports duplicate names and the values its checks
// correct; the live section takes the same corrections silently, so a line
// never runs with a value the log said was replaced.

#include <strings.h>

#include <map>
#include <memory>

#include "ROzozi/KConfLog.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "ROzozi/kstring.h"

namespace config {

template <typename Record>
class CallerIdDeviceConfig : public KReloadable {
public:
    using KProfileMap = std::map<rozozi::kstring, Record>;

    CallerIdDeviceConfig(const char* document, bool validatingCopy)
        : KReloadable("callerid", document, kcrMandatory, ""), validating(validatingCopy) {}

    // The section's name in messages.
    virtual const char* getName() const = 0;

    void LoadConfig(YAML::Node const& node) override {
        auto next = std::make_shared<KProfileMap>();
        if (detail::HasElements(node)) {
            for (const YAML::Node& item : node) {
                if (!item.IsMap())
                    throw YAML::RepresentationException(MarkOf(item),
                                                        "a mapping of profiles was expected");
                for (const auto& entry : item)
                    LoadProfile(*next, entry.first, entry.second);
            }
        }
        validate(*next);
        profiles.Set(std::move(next));
    }

    // The profile of a name, compared without regard to case; null when none
    // (also for a null name). The profile stays as it is while held.
    std::shared_ptr<const Record> getDevice(const char* name) const {
        const auto all = profiles.Get();
        const auto found = FindIn(*all, name);
        if (found == all->end())
            return nullptr;
        return std::shared_ptr<const Record>(all, &found->second);
    }

    bool isLoaded(const char* name) const {
        const auto all = profiles.Get();
        return FindIn(*all, name ? name : "") != all->end();
    }

    std::shared_ptr<const KProfileMap> GetProfiles() const { return profiles.Get(); }

    // Replaces the text with the section's description.
    void info(rozozi::kstring& text) const {
        text = rozozi::fstring("%ss:\n", getName());
        for (const auto& [name, profile] : *profiles.Get()) {
            text += rozozi::fstring("Profile \"%s\":\n", name.c_str());
            profile.info(text);
        }
    }

protected:
    bool IsValidating() const { return validating; }

private:
    static typename KProfileMap::const_iterator FindIn(const KProfileMap& all, const char* name) {
        if (!name)
            return all.end();
        for (auto it = all.begin(); it != all.end(); ++it)
            if (strcasecmp(it->first.c_str(), name) == 0)
                return it;
        return all.end();
    }

    void LoadProfile(KProfileMap& all, YAML::Node const& key, YAML::Node const& value) {
        rozozi::kstring name;
        ReadElement(key, name);
        if (validating && FindIn(all, name.c_str()) != all.end())
            KConfLog::ConfigLog().Warning("%s profile '%s' multiple defined, kept last definition.",
                                          getName(), name.c_str());
        // A later definition replaces every setting of an earlier one.
        Record record;
        value >> record;
        all.insert_or_assign(name, std::move(record));
    }

    // Corrects every profile; only the validating copy reports.
    void validate(KProfileMap& all) const {
        for (auto& [name, profile] : all) {
            KCheckMessages messages;
            if (profile.validate(messages) || !validating)
                continue;
            for (const rozozi::kstring& message : messages)
                KConfLog::ConfigLog().Warning("%s", message.c_str());
        }
    }

    bool validating;
    KSnapshot<KProfileMap> profiles;
};

}  // namespace config
