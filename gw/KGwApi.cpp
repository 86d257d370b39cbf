#include "gw/KGwApi.h"
#include "vx9results.h"

#include <atomic>
#include <exception>

#include "ROzozi/KEnvelope.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"

namespace {

// Set once at device start, before events flow.
std::atomic<KGwEventHandler> gwEventHandler{&GwDummyEventHandler};

}  // namespace

int GwInit(unsigned int voipChannels, unsigned int interconnectionChannels) {
    return voip::KGwManager::Instance()->Init(voipChannels, interconnectionChannels);
}

int GwFinalize() {
    return voip::KGwManager::Instance()->Finalize();
}

int GwSendCommand(comm::KEnvelope& envelope) {
    return voip::KGwManager::Instance()->SendCommand(envelope);
}

void GwRegisterEventHandler(KGwEventHandler handler) {
    gwEventHandler.store(handler ? handler : &GwDummyEventHandler);
}

int GwDummyEventHandler(comm::KEnvelope&) {
    return ksSuccess;
}

int GwSendEvent(comm::KEnvelope& envelope) {
    try {
        return gwEventHandler.load()(envelope);
    } catch (const std::exception& e) {
        voip::GwLog().Warning("Error on %s %s (%s)", "GwSendEvent", envelope.GetDescription(),
                              e.what());
    } catch (...) {
        voip::GwLog().Warning("Unknown error on %s %s", "GwSendEvent", envelope.GetDescription());
    }
    return ksFail;
}
