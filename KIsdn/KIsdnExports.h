#pragma once
// The functions of the ISDN stack library, bound by name by its user. They
// may be called from any user thread; "queued" work is done later by the
// stack thread. Nothing is thrown out of them.
//
// Calling order: kIsdnRegisterInterfaceCallbacks, kIsdnInit once; per
// interface kIsdnSetConfig, kIsdnLinkConfigure, kIsdnLinkEnabledInd,
// kIsdnSetDDRDigitCount, then kIsdnLinkActivateInd when its physical link is
// up; frames, confirmations and requests while running; kIsdnShutDown once.

#include <cstdint>

#include "KIsdn/ISDNInterfaceConfig.h"
#include "KIsdn/IsdnEvent.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/VX9Interface.h"

#define KISDN_EXPORT extern "C" __attribute__((visibility("default")))

// The number of interfaces (NAI 0 to 255) and of call records.
constexpr int kIsdnMaxNai = 256;
constexpr int kIsdnMaxCalls = 8192;

// Signalling variants of kIsdnLinkConfigure; any other value acts as the
// user side.
enum IsdnVariant : int32_t { ivUser = 1, ivNetwork = 2, ivPassive = 3 };

// Result of kIsdnRegisterInterfaceCallbacks for a null table.
constexpr int kIsdnInvalidParameter = 5;

KISDN_EXPORT int kIsdnInit();
KISDN_EXPORT void kIsdnShutDown();
KISDN_EXPORT int kIsdnRegisterInterfaceCallbacks(VX9Interface* callbacks);
KISDN_EXPORT int kIsdnLinkConfigure(int32_t nai, int32_t device, int32_t link, int32_t variant);
KISDN_EXPORT void kIsdnSetConfig(int32_t nai, ISDNInterfaceConfig* config);
KISDN_EXPORT void kIsdnSetDDRDigitCount(int32_t nai, int32_t digits);
KISDN_EXPORT int kIsdnLinkEnabledInd(int32_t nai);
KISDN_EXPORT int kIsdnLinkActivateInd(int32_t nai);
KISDN_EXPORT int kIsdnLinkDeactivateInd(int32_t nai);
KISDN_EXPORT int kIsdnLinkActivateReq(int32_t nai);
KISDN_EXPORT int kIsdnLinkDeactivateReq(int32_t nai);
// frame: malloc'ed, one byte longer than size (the origin link follows the
// frame); the stack frees it.
KISDN_EXPORT int kIsdnPhyDataInd(int32_t nai, uint8_t* frame, int32_t size);
KISDN_EXPORT int kIsdnPhyDataConf(int32_t nai, int32_t success);
KISDN_EXPORT int kIsdnMessageInit(Q931ServerMsg* request, uint8_t type, int32_t callId,
                                  int32_t nai);
// The request belongs to the stack from here on.
KISDN_EXPORT int kIsdnServerEntry(IsdnEvent* request);
KISDN_EXPORT int32_t kIsdnCreateCall(int32_t nai);
KISDN_EXPORT uint8_t kIsdnIsLinkUp(int32_t nai);
KISDN_EXPORT uint8_t kIsdnIsLocalFree(int32_t ignored);
KISDN_EXPORT uint8_t kIsdnIsRemoteFree(int32_t nai);
KISDN_EXPORT void kIsdnHostBusyInd(int32_t ignored);
KISDN_EXPORT void kIsdnHostFreeInd(int32_t ignored);
