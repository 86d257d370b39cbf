#pragma once
// What the supplementary services send: FACILITY messages with their
// components on a call, the results to the user, and the release of a call
// that a service ends.

#include <cstdint>

struct Q931Call;
class CTOperation;

// Protocol profiles of the facility element (Q.932 8.2.3).
constexpr uint8_t kProfileNetworkExtensions = 17;
constexpr uint8_t kProfileRose = 31;

// The next invoke id of the call transfer operations: a process-wide 8-bit
// counter, incremented, masked with 0x7F.
int32_t Qsig_nextInvokeId();
// The facility contents of a FACILITY: a NetworkFacilityExtension, then the
// component (the octets as given).
void Qsig_sendFacility(const Q931Call& call, uint8_t profile, const uint8_t* component,
                       int length);
void Qsig_sendOperation(const Q931Call& call, uint8_t profile, const CTOperation& operation);
// CallTransferRes to the user on the call: the result with, for Joined,
// the other call's id and, for Failed, the failure value.
void Qsig_transferResult(const Q931Call& call, uint8_t result, int32_t value);
void Qsig_transferCompleted(const Q931Call& call, const char* redirectionNumber);
void Qsig_ssctResult(const Q931Call& call, int32_t result);
// A call in U10 or U4 is dropped: a release indication to the user and a
// DISCONNECT to its peer, both with cause 16.
void Qsig_releaseCall(const Q931Call* call);
bool Qsig_isActiveOrDelivered(const Q931Call* call);
