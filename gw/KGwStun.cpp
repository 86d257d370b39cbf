#include "gw/KGwStun.h"

#include "gw/KGwLog.h"

namespace voip {

int KGwStun::Init(int, bool, bool) {
    GwLog().Notice("STUN client not available (stun=%u)", Id);
    return 1;
}

int KGwIce::Init(int) {
    GwLog().Notice("ICE session not available (ice=%u)", Id);
    return 1;
}

KGwPJManager& KGwPJManager::Instance() {
    static KGwPJManager host;
    return host;
}

int KGwPJManager::Start() {
    GwLog().Notice("ICE/STUN host not available");
    return 1;
}

int KGwPJManager::Shutdown() {
    started = false;
    return 0;
}

}  // namespace voip
