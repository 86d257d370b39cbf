/* The SS7 functions of the VX9 API, exported by libvx9 and by libvx9client:
   a raw MTP3 message sent on the signalling links of the library's SS7
   stack, and the callback that receives every MTP3 message whose service
   indicator is neither 0 nor 1. Plain C11 and C++. */
#ifndef VX9SS7_H
#define VX9SS7_H

#include "vx9api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called, on the thread that receives the message, with the message's
   service indicator and its octets; its result is not used. */
typedef int (*VX9_SS7_MESSAGE_CALLBACK)(unsigned char serviceIndicator,
                                        const unsigned char* message, unsigned int length);

/* Sends a raw MTP3 payload (SIO, routing label and user part octets);
   ksInvalidParams for a length of 0 or below. The octets are only read. */
VX9_API int vx9Ss7SendCustomMessage(unsigned char* message, int length);

/* Installs the application's callback (NULL removes it); returns a result code. */
VX9_API int vx9Ss7RegisterReceivedMessageCallback(VX9_SS7_MESSAGE_CALLBACK callback);

#ifdef __cplusplus
}
#endif

#endif /* VX9SS7_H */
