#ifndef VX9RESULTS_H
#define VX9RESULTS_H
// The result codes of every VX9 function, and of the libraries below the API
// whose results reach the application unchanged (the gateway, the GSM
// modems, the SS7 stack). They are the API's: a value never changes. This
// header includes nothing, so that any library of the tree can take it; the
// API's header includes it and installs it beside itself.

enum KResult {
    ksSuccess = 0,
    ksFail = 1,
    ksTimeOut = 2,
    ksBusy = 3,
    ksLocked = 4,
    ksInvalidParams = 5,
    ksEndOfFile = 6,
    ksInvalidState = 7,
    ksServerCommFail = 8,
    ksOverflow = 9,
    ksUnderrun = 10,
    ksNotFound = 11,
    ksNotAvailable = 12,
    ksGeneralCommFail = 13,
    ksNotConnected = 14
};

#endif
