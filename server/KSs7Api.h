#pragma once
// The SS7 functions of the main library that the API server calls. They are
// bound weakly: a main library built without them leaves them null, and the
// server then answers SS7 requests with ksNotAvailable and forwards no SS7
// messages, instead of refusing to start.

extern "C" {
using KSs7ReceivedMessageCallback = int (*)(unsigned char serviceIndicator,
                                            const unsigned char* data, unsigned int length);
int vx9Ss7SendCustomMessage(unsigned char* data, int length) __attribute__((weak));
int vx9Ss7RegisterReceivedMessageCallback(KSs7ReceivedMessageCallback callback)
    __attribute__((weak));
}
