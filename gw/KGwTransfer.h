#pragma once
// The gateway's part as the transferee of a call (RFC 3515): a REFER of
// the far end, the application's consent, the NOTIFYs of the progress to
// the transferor and the closing of the call after the transfer.

#include <cstdint>

#include "sipkit/KSscHandle.h"

namespace voip {

class KGwCall;
class KGwSipStack;

// The far end's REFER on the call: refused with 491 during a transfer and
// with 484 without Refer-To (1), else accepted with 202, reported as
// TRANSFER_RECEIVED and followed by a NOTIFY 100 (0). The Refer-To target
// is dialled only with the application's ACCEPT_TRANSFER_CALL, unless the
// ReferWithoutConsent key is set and global parameter 3 is clear.
int TransferReferReceived(KGwSipStack& stack, KGwCall& call, const ssc_handle* refer);

// The transferee's steps on a timer kind (0, 1, 3), DISCONNECT (4),
// ACCEPT_TRANSFER_CALL (13) or SSC_CALL_CLOSED_IN (88); false for another
// event, which the caller handles.
bool TransfereeStep(KGwSipStack& stack, KGwCall& call, uint8_t event, int& result);

}  // namespace voip
