#include "gw/KGwStun.h"

#include <mutex>

#include "gw/KGwLog.h"

namespace voip {

int KGwStun::Init(int, bool, bool) {
    GwLog().Notice("STUN client not available (stun=%u)", Id);
    return 1;
}

void KGwStun::StopTimer(Timer timer) {
    if (timer == REFRESH_TIMER)
        RefreshRunning = false;
}

void KGwStun::StunMessageReceived(const rozozi::kstring&, uint16_t, const uint8_t*, uint16_t) {
    // Counted only: the Binding transaction belongs to the STUN client.
    ++Received;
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

uint16_t KGwPJManager::NextId() {
    // 0xFFFF stands for no id; an id still registered is skipped.
    for (;;) {
        const uint16_t id = nextId;
        nextId = uint16_t(nextId == 0xFFFE ? 0 : nextId + 1);
        if (!stuns.count(id) && !ices.count(id))
            return id;
    }
}

void KGwPJManager::StunCreated(KGwStun* stun) {
    std::unique_lock hold(registryLock);
    stun->Id = NextId();
    stuns[stun->Id] = stun;
}

void KGwPJManager::StunRemoved(KGwStun* stun) {
    std::unique_lock hold(registryLock);
    auto found = stuns.find(stun->Id);
    if (found != stuns.end() && found->second == stun)
        stuns.erase(found);
}

void KGwPJManager::IceCreated(KGwIce* ice) {
    std::unique_lock hold(registryLock);
    ice->Id = NextId();
    ices[ice->Id] = ice;
}

void KGwPJManager::IceRemoved(KGwIce* ice) {
    std::unique_lock hold(registryLock);
    auto found = ices.find(ice->Id);
    if (found != ices.end() && found->second == ice)
        ices.erase(found);
}

KGwStun* KGwPJManager::FindStun(uint32_t id) {
    auto found = stuns.find(id);
    return found == stuns.end() ? nullptr : found->second;
}

KGwIce* KGwPJManager::FindIce(uint32_t id) {
    auto found = ices.find(id);
    return found == ices.end() ? nullptr : found->second;
}

}  // namespace voip
