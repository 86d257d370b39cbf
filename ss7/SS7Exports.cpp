// The SS7 functions that the main library exports. They sit apart from the
// stack's archive: a shared library keeps every symbol of its archives
// local, so these are linked into libvx9 as an object of their own (and
// into the stack's tests the same way).
#include "vx9results.h"
#include "ss7/SS7.h"
#include "ss7/mtp3/MTP3.h"

extern "C" int vx9Ss7SendCustomMessage(unsigned char* message, int length) {
    if (length < int(SS7::kShortestPayload) || unsigned(length) > SS7::kLongestPayload)
        return ksInvalidParams;
    try {
        return SS7::Instance().SendCustomMessage(message, unsigned(length));
    } catch (...) {
        return ksFail;
    }
}

extern "C" int vx9Ss7RegisterReceivedMessageCallback(int (*callback)(unsigned char,
                                                                     const unsigned char*,
                                                                     unsigned)) {
    return MTP3::RegisterReceivedMessageCallback(callback);
}
