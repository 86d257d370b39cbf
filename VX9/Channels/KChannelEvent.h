#pragma once
// The API events that a channel raises for its calls and detections.

#include <cstdint>

enum KChannelEvent : int32_t {
    kceChannelFree = 1,
    kceConnect = 3,
    kceDisconnect = 4,
    kceCallSuccess = 5,
    kceCallFail = 6,
    kceNoAnswer = 7,
    kceBillingPulse = 8,
    kceSeizureStart = 11,
    kceNewCall = 14,
    kceRingDetected = 18,
    kceFlash = 25,
    kceDtmfDetected = 32,
    kceDtmfSendFinish = 33,
    kcePulseDetected = 37,
    kcePolarityReversal = 38,
    kceFskSendFinish = 43,
    kceChannelFail = 48,
    kceFaxChannelFree = 80,
    kceToneBegin = 92,
    kceToneEnd = 93,
    kceHmpToneBegin = 94,
    kceHmpToneEnd = 95,
    kceHmpDtmfDetected = 99,
};

constexpr const char* KChannelEventName(KChannelEvent event) {
    switch (event) {
        case kceChannelFree:
            return "EV_CHANNEL_FREE";
        case kceConnect:
            return "EV_CONNECT";
        case kceDisconnect:
            return "EV_DISCONNECT";
        case kceCallSuccess:
            return "EV_CALL_SUCCESS";
        case kceCallFail:
            return "EV_CALL_FAIL";
        case kceNoAnswer:
            return "EV_NO_ANSWER";
        case kceBillingPulse:
            return "EV_BILLING_PULSE";
        case kceSeizureStart:
            return "EV_SEIZURE_START";
        case kceNewCall:
            return "EV_NEW_CALL";
        case kceRingDetected:
            return "EV_RING_DETECTED";
        case kceFlash:
            return "EV_FLASH";
        case kceDtmfDetected:
            return "EV_DTMF_DETECTED";
        case kceDtmfSendFinish:
            return "EV_DTMF_SEND_FINISH";
        case kcePulseDetected:
            return "EV_PULSE_DETECTED";
        case kcePolarityReversal:
            return "EV_POLARITY_REVERSAL";
        case kceFskSendFinish:
            return "EV_FSK_SEND_FINISH";
        case kceChannelFail:
            return "EV_CHANNEL_FAIL";
        case kceFaxChannelFree:
            return "EV_FAX_CHANNEL_FREE";
        case kceToneBegin:
            return "EV_TONE_BEGIN";
        case kceToneEnd:
            return "EV_TONE_END";
        case kceHmpToneBegin:
            return "EV_HMP_TONE_BEGIN";
        case kceHmpToneEnd:
            return "EV_HMP_TONE_END";
        case kceHmpDtmfDetected:
            return "EV_HMP_DTMF_DETECTED";
    }
    return "unknown";
}
