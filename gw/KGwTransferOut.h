#pragma once
// The gateway's part as the transferor of a call (RFC 3515, RFC 3891): the
// application's blind or attended transfer sends a REFER, and the REFER's
// answer and the far end's NOTIFYs say how it went.

#include <cstdint>
#include <string>

#include "sipkit/KSscHandle.h"

namespace comm {
class KEnvelope;
}

namespace voip {

class KGwCall;
class KGwManager;
class KGwSipStack;

// The transferor's steps: ATTENDED_TRANSFER_CALL (11) and
// UNATTENDED_TRANSFER_CALL (12) with the command's envelope, the REFER's
// answer (SSC_REFER_CO) and a NOTIFY of the refer event (SSC_NOTIFY_IN)
// with the received message; false for another event.
bool TransferorStep(KGwSipStack& stack, KGwCall& call, uint8_t event, const ssc_handle* message,
                    comm::KEnvelope* envelope, int& result);

// The Refer-To of an attended transfer of `call` to the far end of
// `target`: its remote party, and the Replaces that names target's dialog.
void BuildReferTo(KGwCall& call, const KGwCall& target);

// The status code of a message/sipfrag body's status line (RFC 3420), and
// its reason phrase; false when the body holds no status line.
bool SipfragStatus(const ssc_handle& message, uint16_t& code, std::string& phrase);

// The gateway commands ATTENDED_TRANSFER_CALL and UNATTENDED_TRANSFER_CALL.
void BindTransferorCommands(KGwManager& manager);

}  // namespace voip
