#include "ROzozi/KConfigReloader.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfLog.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KThread.h"
#include "ROzozi/KYamlDocument.h"
#include "ROzozi/KYamlNode.h"

namespace config {

namespace {

using KReloadError = KTemplateException<KReloadable>;

// The section's document, or false when no document of the file holds it.
bool FindDocument(const KReloadable& section, YAML::Node& found) {
    const rozozi::kstring path = section.GetPath();
    auto documents = rozozi::KYamlDocument::OpenFile(path);
    if (!documents)
        throw KReloadError("Could not open file[%s]", path.c_str());
    const rozozi::kstring& name = section.GetDocumentName();
    YAML::Node document;
    while (documents->Next(document)) {
        if (name.empty()) {
            found.reset(document);
            return true;
        }
        if (rozozi::KYamlNode::Find(document, name, found))
            return true;
    }
    return false;
}

void LoadDocument(KReloadable& section, bool validateOnly) {
    YAML::Node document;
    if (FindDocument(section, document)) {
        KConfigReloader::Reload(section, validateOnly, document);
    } else if (section.GetRequirement() == kcrOptional) {
        KConfigReloader::Reload(section, validateOnly, YAML::Node());
    } else {
        throw KReloadError("Could not find document '%s' in file '%s.yaml'",
                           section.GetDocumentName().c_str(), section.GetFileName().c_str());
    }
}

rozozi::kstring Located(const KReloadable& section, const char* text) {
    return rozozi::fstring("%s(%s.yaml:%s)", text, section.GetFileName().c_str(),
                           section.GetDocumentName().c_str());
}

[[noreturn]] void Refuse(const rozozi::kstring& text) {
    KConfLog::ConfigLog().Warning("%s", text.c_str());
    throw KReloadError("%s", text.c_str());
}

}  // namespace

KConfigReloader* KConfigReloader::_Instance() {
    static KConfigReloader* reloader = new KConfigReloader();  // lives until the process ends
    return reloader;
}

rozozi::KThreadMutex& KConfigReloader::Mutex() {
    static rozozi::KThreadMutex* mutex = new rozozi::KThreadMutex();
    return *mutex;
}

void KConfigReloader::Reload(KReloadable& section, bool validateOnly, const YAML::Node& node) {
    std::unique_ptr<KReloadable> clone = section.CloneForValidation();
    if (!clone)
        throw KReloadError("No section to validate");
    clone->LoadConfig(node);
    clone->AdditionalValidations();
    if (!validateOnly)
        section.LoadConfig(node);
}

void KConfigReloader::Reload(KReloadable& section, bool validateOnly) {
    rozozi::KContextMutex hold(Mutex());
    try {
        LoadDocument(section, validateOnly);
    } catch (const YAML::Exception& e) {
        Refuse(rozozi::fstring("Failure loading configuration from file[%s.yaml:%s(%s)]msg[%s]",
                               section.GetFileName().c_str(), section.GetDocumentName().c_str(),
                               rozozi::KYamlNode::FormatMark(e.mark).c_str(), e.msg.c_str()));
    } catch (const std::exception& e) {
        Refuse(Located(section, e.what()));
    } catch (...) {
        Refuse(Located(section, "Unexpected exception"));
    }
}

void KConfigReloader::Validate() {
    KConfigReloader* reloader = _Instance();
    for (KReloadable* section : reloader->Sections()) {
        if (!reloader->IsRegistered(section))
            continue;
        try {
            Reload(*section, true);
        } catch (const KReloadError&) {
            throw;
        } catch (const std::exception& e) {
            throw KReloadError("Validate error: %s(file=%s.yaml:%s)", e.what(),
                               section->GetFileName().c_str(), section->GetDocumentName().c_str());
        }
    }
}

void KConfigReloader::Reload(const rozozi::kstring& file) {
    KConfigReloader* reloader = _Instance();
    for (KReloadable* section : reloader->Sections()) {
        if (!reloader->IsRegistered(section))
            continue;
        if (!file.empty() && section->GetFileName() != file)
            continue;
        try {
            Reload(*section, false);
        } catch (const KReloadError&) {
            // Logged where it was raised; the section keeps its values.
        }
    }
}

void KConfigReloader::AsyncReloadAll() {
    rozozi::KThread::StartThread(reinterpret_cast<void*>(&ConfigReloadThread), nullptr, 0, false,
                                 true, 0);
}

KConfigReloader::KReloadCallback KConfigReloader::SetReloadCallback(KReloadCallback function,
                                                                    void* data) {
    KConfigReloader* reloader = _Instance();
    std::lock_guard<std::mutex> hold(reloader->registryMutex);
    KReloadCallback previous = reloader->callback;
    reloader->callback = function;
    reloader->callbackData = data;
    return previous;
}

void KConfigReloader::InvokeReloadCallback() {
    KReloadCallback function;
    void* data;
    {
        std::lock_guard<std::mutex> hold(registryMutex);
        function = callback;
        data = callbackData;
    }
    if (function)
        function(data);
}

void KConfigReloader::Register(KReloadable* section) {
    std::lock_guard<std::mutex> hold(registryMutex);
    registry.push_back(section);
}

void KConfigReloader::Unregister(KReloadable* section) {
    std::lock_guard<std::mutex> hold(registryMutex);
    auto found = std::find(registry.begin(), registry.end(), section);
    if (found != registry.end())
        registry.erase(found);
}

// A walk goes over a copy of the registry, so that sections made meanwhile
// (first uses, the clones of each load) neither disturb nor join it; a
// section that left the registry before its turn is passed over.
std::vector<KReloadable*> KConfigReloader::Sections() {
    std::lock_guard<std::mutex> hold(registryMutex);
    return registry;
}

bool KConfigReloader::IsRegistered(const KReloadable* section) {
    std::lock_guard<std::mutex> hold(registryMutex);
    return std::find(registry.begin(), registry.end(), section) != registry.end();
}

void* ConfigReloadThread(void*) {
    KLogger& log = KConfLog::ConfigLog();
    try {
        log.Trace("Reloading configurations...");
        KConfigReloader::Reload("");
        log.Info("Configurations reloaded.");
        KConfigReloader::_Instance()->InvokeReloadCallback();
    } catch (const std::exception& e) {
        const char* cause = e.what();
        log.Warning("Configurations not reloaded properly. Cause: %s",
                    cause && *cause ? cause : "Unexpected exception");
    } catch (...) {
        log.Warning("Configurations not reloaded properly. Cause: Unexpected exception");
    }
    return nullptr;
}

bool RequestConfigurationReload() {
    KLogManager* manager = KLogManager::GetMe(false);
    return manager && manager->RequestKConfigReload();
}

}  // namespace config
