#include "VX9/Transport/KCTbusConfig.h"

#include "VX9/Transport/KInstalled.h"

KCTbusConfig& KCTbusConfig::Instance() {
    return KInstalled<KCTbusConfig>::Get("KCTbusConfig::Instance");
}

KCTbusConfig* KCTbusConfig::Find() {
    return KInstalled<KCTbusConfig>::Find();
}

void KCTbusConfig::Install(std::unique_ptr<KCTbusConfig> config) {
    KInstalled<KCTbusConfig>::Install(std::move(config));
}
