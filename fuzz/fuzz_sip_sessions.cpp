// Session control's dialogs (INVITE, its close, 100rel, re-INVITE, UPDATE,
// INFO, REFER and its NOTIFYs, Replaces, subscriptions, registrations) over
// a sequence of the far end's messages, the application's requests and
// answers, and virtual time: every session ends once closed, nothing leaks.

#include "FuzzInput.h"
#include "FuzzSipStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    fuzz::FuzzSipStack stack(true);
    stack.Run(input);
    return 0;
}
