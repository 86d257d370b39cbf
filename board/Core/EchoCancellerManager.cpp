#include "board/Core/EchoCancellerManager.h"

EchoCancellerManager& EchoCancellerManager::Ref() {
    static EchoCancellerManager me;
    return me;
}

bool EchoCancellerManager::HasFxsCanceller() {
    EchoCancellerInterface* canceller = GetFxsCanceller();
    return canceller && canceller->IsActive() != 0;
}

bool EchoCancellerManager::HasFxoCanceller(uint32_t group) {
    EchoCancellerInterface* canceller = GetFxoCanceller();
    return canceller && canceller->IsDeviceActive(group) != 0;
}

bool EchoCancellerManager::HasE1Canceller(uint32_t link) {
    EchoCancellerInterface* canceller = GetE1Canceller();
    return canceller && canceller->IsDeviceActive(link) != 0;
}

void EchoCancellerManager::Install(EchoCancellerInterface* e1Canceller,
                                   EchoCancellerInterface* fxoCanceller,
                                   EchoCancellerInterface* fxsCanceller) {
    e1 = e1Canceller;
    fxo = fxoCanceller;
    fxs = fxsCanceller;
}

void EchoCancellerManager::DownloadFirmware(uint32_t kind) {
    EchoCancellerInterface* canceller = kind == 0 ? e1 : kind == 1 ? fxo : kind == 2 ? fxs : nullptr;
    if (canceller)
        canceller->DownloadFirmware();
}
