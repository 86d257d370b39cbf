#include "Tools/vx9cpassistant/KAssistantApi.h"

#include <atomic>

namespace {

std::atomic<KAssistantApi*> installed{nullptr};

}  // namespace

KAssistantApi& KAssistantApi::Get() {
    static KAssistantApi client;
    KAssistantApi* api = installed.load();
    return api ? *api : client;
}

void KAssistantApi::Install(KAssistantApi* api) {
    installed = api;
}
