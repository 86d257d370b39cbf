// Name tables of the records shared by the stack and its user.
#include <iterator>

#include "KIsdn/IsdnEvent.h"

namespace {
// Indexed by IsdnModule, from imUser 0 to imStackThread 6, so the order here has to follow the
// numbering there.
const char* const kModuleNames[] = {"User",        "Q931",  "LAPD",  "Physical",
                                    "LinkManager", "Timer", "Thread"};

// Entry i names message type 129 + i: RELEASE_IND, type 134, is entry 5.
const char* const kIndicationNames[] = {"SETUP_IND",     "CALL_PROC_IND",    "MORE_INFO_IND",
                                        "ALERTING_IND",  "CONNECTED_IND",    "RELEASE_IND",
                                        "DISC_IND",      "PROGRESS_IND",     "SSCT_RES",
                                        "USER_INFO_IND", "CALL_TRANSFER_RES"};

const char* const kRequestNames[] = {"SETUP_REQ",     "INFO_REQ",       "CALL_PROC_REQ",
                                     "ALERTING_REQ",  "SETUP_RESP",     "DISC_REQ",
                                     "RELEASE_REQ",   "STATUS_ENQ_REQ", "SINGLE_STEP_TRANSFER_REQ",
                                     "USER_INFO_REQ", "PROGRESS_REQ",   "CALL_TRANSFER_REQ"};
// The two asserts catch a missing or extra name, 11 for types 129 to 139 and 12 for 145 to 156,
// but not two names swapped.
static_assert(std::size(kIndicationNames) == kLastIndication - kFirstIndication + 1);
static_assert(std::size(kRequestNames) == kLastRequest - kFirstRequest + 1);
}  // namespace

const char* IsdnModuleName(int module) {
    // imNone, 255, falls outside the table and reads as Unknown.
    if (module < 0 || module >= static_cast<int>(std::size(kModuleNames)))
        return "Unknown";
    return kModuleNames[module];
}

const char* IsdnUserRecordName(int type) {
    if (type >= kFirstIndication && type <= kLastIndication)
        return kIndicationNames[type - kFirstIndication];
    if (type >= kFirstRequest && type <= kLastRequest)
        return kRequestNames[type - kFirstRequest];
    // Types 140 to 144, between the two ranges, end here too.
    return nullptr;
}
