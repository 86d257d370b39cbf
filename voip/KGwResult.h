#pragma once
// The results of the gateway's commands, queries and steps, and of the GSM
// modems' (gsm/): the API's own result codes, under the names and with the
// values of vx9api.h, since both sit below the API library and their results
// reach the application unchanged. The API library checks at build time that
// both agree.

namespace voip {

enum KGwResult : int {
    ksSuccess = 0,
    ksFail = 1,
    ksTimeOut = 2,
    ksBusy = 3,
    ksLocked = 4,
    ksInvalidParams = 5,
    ksInvalidState = 7,
    ksOverflow = 9,
    ksUnderrun = 10,
    ksNotFound = 11,
    ksNotAvailable = 12,
};

}  // namespace voip
