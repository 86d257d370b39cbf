#include "VX9/Interface/KCTbusConfig.h"

#include "VX9/Interface/KInstalled.h"

KCTbusConfig& KCTbusConfig::Instance() {
    return KInstalled<KCTbusConfig>::Get("KCTbusConfig::Instance");
}

KCTbusConfig* KCTbusConfig::Find() {
    return KInstalled<KCTbusConfig>::Find();
}

void KCTbusConfig::Install(std::unique_ptr<KCTbusConfig> config) {
    KInstalled<KCTbusConfig>::Install(std::move(config));
}
