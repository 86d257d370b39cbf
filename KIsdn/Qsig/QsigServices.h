#pragma once
// The QSIG supplementary services of the stack: explicit call transfer,
// path-replacement relaying and single step transfer, driven by call
// control through Q931Services. Received facility contents are decoded
// here (processEncodedServiceData) and handed to the ROSE handlers.

#include <cstdint>

#include "KIsdn/Q931/Q931Services.h"

class QsigServices : public Q931Services {
public:
    void ProcessFacility(Q931Call& call, const Q931Facility& facility) override;
    void SingleStepTransfer(Q931Call& call, const SingleStepTransferReq& request) override;
    void CallTransfer(Q931Call& call, const CallTransferReq& request) override;
    void ReroutedCallConnected(Q931Call& call) override;

    // The facility contents after the protocol profile.
    static void processEncodedServiceData(Q931Call& call, const uint8_t* data, int size);
};

// The services the stack runs with.
QsigServices& QsigServices_get();
