#pragma once
// The API event codes that call analysis raises or hands to a channel's
// signalling.

#include <cstdint>

namespace KAnalysisEvents {

enum : uint32_t {
    EV_CONNECT = 3,
    EV_DISCONNECT = 4,
    EV_CALL_SUCCESS = 5,
    EV_CALL_FAIL = 6,
    EV_NO_ANSWER = 7,
    EV_SEIZE_SUCCESS = 9,
    EV_SEIZE_FAIL = 10,
    EV_CADENCE_RECOGNIZED = 35,
    EV_CALL_ANSWER_INFO = 39,
    EV_COLLECT_CALL = 40,
    EV_HMP_ANALYTICS_DETECTION = 45,
};

}  // namespace KAnalysisEvents
