#include "VX9/Transport/KCTbusConfig.h"

#include <mutex>

#include "ROzozi/KBaseException.h"

namespace {
std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<KCTbusConfig>& Installed() {
    static std::unique_ptr<KCTbusConfig> config;
    return config;
}
}  // namespace

KCTbusConfig& KCTbusConfig::Instance() {
    std::lock_guard<std::mutex> hold(InstanceMutex());
    if (!Installed())
        throw KNotImplementedException("Function %s not implemented", "KCTbusConfig::Instance");
    return *Installed();
}

void KCTbusConfig::Install(std::unique_ptr<KCTbusConfig> config) {
    std::lock_guard<std::mutex> hold(InstanceMutex());
    Installed() = std::move(config);
}
