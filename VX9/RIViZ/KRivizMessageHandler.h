#pragma once
// The transport of a module device: every operation on the module becomes a
// control-protocol command that the device sends through the module's
// control session. The operations not written yet refuse with the name of
// the operation, so a missing one shows in the log.

#include "ROzozi/KLogger.h"
#include "VX9/Handlers/KNotImplementedHandler.h"

class KRivizDevice;
class KChannelRef;

class KRivizMessageHandler : public KNotImplementedHandler {
public:
    explicit KRivizMessageHandler(KRivizDevice& device);

    // ECHOCANCELLER_RETRIEVE: the module answers with ECHOCANCELLER_INFO.
    void RetrieveEchoCanceller() override;
    // FXO_GET_LINE_STATE for a channel of the module's FXO group.
    void GetFXOLineState(const KChannelRef& channel);

    KLogger& GetLogger() { return logger; }

private:
    KRivizDevice& device;
    KLogger logger{klsRIViZ, -1, "DEV", "vx9", 16};
};
