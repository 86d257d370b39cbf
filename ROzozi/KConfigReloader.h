#pragma once
// The process's reloader of configuration sections. A load never applies
// values that do not pass: the document is first loaded into a fresh clone
// of the section and checked there, and only then loaded into the section.
// Reloads of every section run in a thread of their own when the log server
// asks for them.

#include <yaml-cpp/yaml.h>

#include <mutex>
#include <vector>

#include "ROzozi/KReloadable.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

namespace config {

class KConfigReloader {
public:
    using KReloadCallback = void (*)(void*);

    static KConfigReloader* _Instance();
    // Held while one section is loaded.
    static rozozi::KThreadMutex& Mutex();

    // Loads a section from a node: clone, load and check the clone, then,
    // unless validateOnly, load the section itself.
    static void Reload(KReloadable& section, bool validateOnly, const YAML::Node& node);
    // Finds the section's document in its file and loads it as above. Every
    // failure is logged as a Warning and raised as
    // KTemplateException<config::KReloadable>.
    static void Reload(KReloadable& section, bool validateOnly);
    // Checks every registered section against its file without applying
    // anything; raises on the first failure.
    static void Validate();
    // Reloads every section of the file (all sections when file is empty);
    // a section that fails keeps its values and the others go on.
    static void Reload(const rozozi::kstring& file);
    // Reloads all sections in a detached thread.
    static void AsyncReloadAll();
    // Run after each reload of all sections; returns the callback stored
    // before.
    static KReloadCallback SetReloadCallback(KReloadCallback callback, void* data);

    void Register(KReloadable* section);
    void Unregister(KReloadable* section);

    // Runs the stored callback, if any.
    void InvokeReloadCallback();

private:
    KConfigReloader() = default;

    std::vector<KReloadable*> Sections();
    bool IsRegistered(const KReloadable* section);

    std::mutex registryMutex;  // guards the registry and the callback
    std::vector<KReloadable*> registry;
    KReloadCallback callback = nullptr;
    void* callbackData = nullptr;
};

// The body of the reload thread: reloads every section, logs the outcome and
// runs the reload callback. No error leaves it.
void* ConfigReloadThread(void* unused);

// Asks the log server to make every connected process, this one included,
// reload its configuration; false when the request could not be sent.
bool RequestConfigurationReload();

}  // namespace config
