#pragma once
// The API's global parameters (vx9SetGlobalParam): one process-wide array
// that the API library writes and the gateway reads, each index a switch of
// the SIP behaviour or of the client.

#include <cstdint>

constexpr int GlobalParameterCount = 9;
extern int32_t GlobalParameters[GlobalParameterCount];

namespace voip {

// 3: the application consents to every transfer that the far end asks for
// (REFER), whatever the configuration allows.
constexpr int kConfirmTransferParameter = 3;
// 4: a 2xx to the REFER ends the transfer as a success, without waiting for
// the NOTIFYs.
constexpr int kIgnoreNotifyParameter = 4;
// 5: an incoming INVITE waits for the application to give it a channel
// (SIP_INVITE) instead of taking one (NEW_CALL).
constexpr int kAssociateChannelParameter = 5;
// 6: a redirection is reported (CALL_FAIL with the target) instead of followed.
constexpr int kReportRedirectParameter = 6;
// 7: the application asked for the extension headers of received messages.
constexpr int kHeaderExtensionsParameter = 7;
// 8: the application approves the far end's SDP offers (re-INVITE, UPDATE,
// PRACK and the INVITE that replaces a call).
constexpr int kApproveOffersParameter = 8;

}  // namespace voip
