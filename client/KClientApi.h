#pragma once
// The client library's functions beyond the ones every VX9 library exports:
// the SS7 message functions, which travel to the API server like the rest.

#include "VX9/vx9api.h"

extern "C" {
VX9_API int vx9Ss7SendCustomMessage(const char* bytes, int size);
VX9_API int vx9Ss7RegisterReceivedMessageCallback(int (*handler)(unsigned char serviceIndicator,
                                                                 const unsigned char* bytes,
                                                                 unsigned int size));
}
