#pragma once
// The base of every YAML configuration section: the file and the named
// document a section comes from, and the three steps the reloader runs on
// it. A section registers with the process's reloader while it lives, so a
// reload reaches every section without anyone listing them.

#include <yaml-cpp/yaml.h>

#include <memory>

#include "ROzozi/kstring.h"

namespace config {

enum KConfigRequirement : int {
    kcrMandatory = 0,  // the document must exist
    kcrOptional = 1,   // a missing document loads every key's default
};

const char* GetStringKConfigRequirement(KConfigRequirement requirement);

class KReloadable {
public:
    // An empty document name stands for the whole first document of the
    // file; an empty directory for the folder config of the work directory.
    KReloadable(const rozozi::kstring& file, const rozozi::kstring& document,
                KConfigRequirement requirement, const rozozi::kstring& directory);
    KReloadable(const KReloadable&) = delete;
    KReloadable& operator=(const KReloadable&) = delete;

    // Reads the section's keys from the node, taking defaults for the
    // missing ones.
    virtual void LoadConfig(const YAML::Node& node) = 0;
    // A new section of the same class, as a fresh one is built, to be loaded
    // and checked in place of this one.
    virtual std::unique_ptr<KReloadable> CloneForValidation() = 0;
    // Checks across keys after a load; raises
    // KTemplateException<config::KReloadable> to refuse the values.
    virtual void AdditionalValidations() {}
    virtual ~KReloadable();

    const rozozi::kstring& GetFileName() const { return fileName; }
    const rozozi::kstring& GetDocumentName() const { return documentName; }
    KConfigRequirement GetRequirement() const { return requirement; }
    const rozozi::kstring& GetDirectory() const { return directory; }
    // The file the section is read from.
    rozozi::kstring GetPath() const;

private:
    rozozi::kstring fileName;
    rozozi::kstring documentName;
    KConfigRequirement requirement;
    rozozi::kstring directory;
};

// Refuses a port outside 1-65535, naming the setting.
void ValidatePort(unsigned int value, const rozozi::kstring& name);

}  // namespace config
