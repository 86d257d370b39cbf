#include "KIsdn/Q931/Q931Services.h"

#include <utility>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/System/IsdnMgr.h"

namespace {

// Without services: their requests are logged, facility contents are left
// alone.
class KNoServices : public Q931Services {
public:
    void ProcessFacility(Q931Call&, const Q931Facility&) override {}
    void SingleStepTransfer(Q931Call& call, const SingleStepTransferReq&) override {
        NotSupported(call, "Single step transfer");
    }
    void CallTransfer(Q931Call& call, const CallTransferReq&) override {
        NotSupported(call, "Call transfer");
    }
    void ReroutedCallConnected(Q931Call&) override {}

private:
    static void NotSupported(const Q931Call& call, const char* what) {
        IsdnMgr_logCall(klNotice, call.nai, call.callId, "%s not supported", what);
    }
};

KNoServices gNoServices;
Q931Services* gServices = nullptr;

}  // namespace

Q931Services* Q931Services_install(Q931Services* services) {
    return std::exchange(gServices, services);
}

Q931Services& Q931Services_get() {
    return gServices ? *gServices : gNoServices;
}

void Q931Services_release(Q931Call& call) {
    if (Q931CallTransfer* transfer = std::exchange(call.transfer, nullptr))
        transfer->Finalize();
    if (Q931CallTransit* transit = std::exchange(call.transit, nullptr))
        transit->Finalize();
    call.reroutingState = 0;
    call.rerouted = 0;
    call.reroutedFrom = nullptr;
}
