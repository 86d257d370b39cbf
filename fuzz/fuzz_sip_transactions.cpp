// The SIP entity's transactions (RFC 3261 17) over a sequence of the far
// end's messages and of virtual time, the application answering by a policy
// the input picks: every transaction ends, nothing leaks.

#include "FuzzInput.h"
#include "FuzzSipStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    fuzz::FuzzSipStack stack(false);
    stack.Run(input);
    return 0;
}
