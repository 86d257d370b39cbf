#pragma once
// Single step call transfer by rerouting (ECMA-299): the transferring side
// asks its peer to reroute an active call (ssctInitiate); the rerouting side
// sets the new call up towards the rerouting number (SETUP with ssctSetup)
// and reports the transfer once that call is connected.

#include <cstdint>

struct Q931Call;
class SingleStepTransferReq;

class SsctRerouting {
public:
    // User request 153 on an active call.
    static void Initiate(Q931Call& call, const SingleStepTransferReq& request);
    // ssctInitiate received on a call, with its argument.
    static void Received(Q931Call& call, const uint8_t* argument, int size);
    // ssctSetup received in a SETUP: the call is a rerouted one.
    static void SetupReceived(Q931Call& call, const uint8_t* argument, int size);
    // The new call set up by rerouting was connected.
    static void Connected(Q931Call& call);
};
