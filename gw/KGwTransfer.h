#pragma once
// The gateway's part as the transferee of a call (RFC 3515) and as the
// target of one (RFC 3891): a REFER of the far end, the application's
// consent, the call towards the Refer-To target and the NOTIFYs of its
// progress to the transferor, an INVITE that replaces a call of ours, and
// the closing of the call after the transfer.

#include <cstdint>

#include "sipkit/KSscHandle.h"

namespace comm {
class KEnvelope;
}

namespace voip {

class KGwCall;
class KGwManager;
class KGwSipStack;

// The far end's REFER on the call: refused with 491 during a transfer and
// with 484 without Refer-To (1), else accepted with 202, reported as
// TRANSFER_RECEIVED and followed by a NOTIFY 100 (0). The Refer-To target
// is dialled only with the application's ACCEPT_TRANSFER_CALL, unless the
// ReferWithoutConsent key is set and global parameter 3 is clear.
int TransferReferReceived(KGwSipStack& stack, KGwCall& call, const ssc_handle* refer);

// The new call towards the call's Refer-To target, on its user agent and
// profile with media like its own, the Refer-To's URI headers as headers of
// the INVITE; the channel stays with the call until the new one is
// answered. 0, or 1 (logged) when it could not be made.
int CreateTransferCall(KGwSipStack& stack, KGwCall& call);

// The transfer's steps on a timer kind (0, 1, 3), DISCONNECT (4),
// ACCEPT_TRANSFER_CALL (13), SSC_CALL_CLOSED_IN (88), the answers to the
// transfer call's INVITE (SSC_INVITE_CO), an INVITE with Replaces
// (SSC_INVITE_IN), the application's SDP_UPDATED_RESPONSE to it (36) and
// its ACK (SSC_ACK_IN); message: the received message's handle, envelope:
// the command's, or null. False for another event, which the caller
// handles.
bool TransfereeStep(KGwSipStack& stack, KGwCall& call, uint8_t event, int& result,
                    const ssc_handle* message = nullptr, comm::KEnvelope* envelope = nullptr);

// ACCEPT_TRANSFER_CALL (13): the application's consent to the far end's
// REFER on the channel's call.
int AcceptTransferCallCommand(KGwManager& manager, comm::KEnvelope& envelope);

}  // namespace voip
