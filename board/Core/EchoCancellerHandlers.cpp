// The host's echo-canceller commands: the manager checks the channel.
#include "ROzozi/KEnvelope.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/EchoCancellerManager.h"

void EchoCancellerHandler::ActivateEchoCanceller(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint8_t> record;
    // An unreadable payload leaves the canceller as it was. Otherwise zero switches cancelling off
    // and any other byte on, for the channel in the envelope's id.
    if (ReadCommandPayload(envelope, record))
        EchoCancellerManager::Ref().Activate(envelope.id, record.value != 0);
}

void EchoCancellerHandler::RetrieveEchoCanceller(KRiviz::KRivizClient*, comm::KEnvelope&) {
    EchoCancellerManager::Ref().Retrieve();
}
