#include "VX9/Interface/KBoardInterfaces.h"

#include "VX9/Interface/KATInterface.h"
#include "VX9/Interface/KInterruptInterface.h"
#include "VX9/Interface/KPollingInterface.h"

std::unique_ptr<KBaseInterface> NewBoardInterface(int communicationType) {
    switch (communicationType) {
    case 1:
        return std::make_unique<KPollingInterface>();
    case 2:
        return std::make_unique<KDevPollingInterface>();
    case 3:
        return std::make_unique<KATInterface>();
    default:
        return std::make_unique<KInterruptInterface>();
    }
}
