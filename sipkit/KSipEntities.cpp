/*
 * Builds the six entities in one call and hands their ownership to the caller.
 */
#include "sipkit/KSipEntities.h"

#include "sipkit/KSslTransport.h"
#include "sipkit/KWebSocketTransport.h"

namespace sipkit {

std::unique_ptr<KSipEntity> CreateStackManager();
std::unique_ptr<KSipEntity> CreateIpTransport();
std::unique_ptr<KSipEntity> CreateSipEntity();
std::unique_ptr<KSipEntity> CreateSessionControl();

// All members share one type, so a swapped initializer would still compile: keep the order of
// KEntities.
KEntities CreateEntities() {
    return {CreateStackManager(), CreateIpTransport(), CreateSipEntity(), CreateSessionControl(),
            CreateSslTransport(), CreateWebSocketTransport()};
}

}  // namespace sipkit
