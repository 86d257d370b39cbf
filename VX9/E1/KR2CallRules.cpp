/*
 * Holds stateless checks and conversions for R2 calls: validating numbers and signals read from
 * the API, choosing the answer to a refused collect call, and mapping a failure to its statistics
 * counter. CountFailure first converts the country's signal to the generic one, which is what
 * FailureCounter expects.
 */
#include "VX9/E1/KR2CallRules.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "VX9/Channels/KChannel.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/E1/KR2Country.h"

// An empty number passes, so a caller that needs digits must test for that itself. Null fails.
bool KR2CallRules::IsDialable(const char* number, size_t max) {
    if (!number)
        return false;
    const size_t length = strlen(number);
    if (length > max)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = number[i];
        if ((c < '0' || c > '9') && c != '#' && c != '*')
            return false;
    }
    return true;
}

int32_t KR2CallRules::CollectCallRefusal(const KChannel& channel, const rozozi::kstring& text) {
    struct Row {
        const char* text;
        int32_t signal;
    };
    static constexpr Row rows[] = {{"", 2}, {"Busy", 2}, {"Invalid number", 7}, {"Out of service", 8}};
    for (const Row& row : rows)
        if (strcasecmp(text.c_str(), row.text) == 0)
            return row.signal;
    channel.Log(klNotice, "Invalid collect call response %s", text.c_str());
    return 2;
}

int KR2CallRules::FailureCounter(uint32_t generic) {
    switch (generic) {
        case 1:
        case 5:
        case 6:
            return -1;
        case 2:
            return 7;  // busy
        case 3:
            return 10;  // number changed
        case 4:
            return 13;  // congestion
        case 7:
            return 11;  // vacant number
        case 8:
            return 12;  // out of service
        default:
            return 15;
    }
}

bool KR2CallRules::CountFailure(KChannel& channel, uint32_t signal) {
    const int counter = FailureCounter(KR2Country::gbIntlToGeneric(signal));
    if (counter < 0)
        return false;
    channel.IncStatistic(static_cast<unsigned>(counter));
    return true;
}

// The whole text must be a number: "7" gives 7, while "7x", "0" and "16" give -1.
int KR2CallRules::ReadSignal(const char* text) {
    if (!text || *text == '\0')
        return -1;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 15)
        return -1;
    return static_cast<int>(value);
}

// A byte lies in 0-255, so -1 cannot be mistaken for a value.
int KR2CallRules::FirstParamByte(const void* params) {
    return params ? *static_cast<const uint8_t*>(params) : -1;
}

const KR2Profile& KR2CallRules::ProfileOf(KChannelGroup* group) {
    if (!group) {
        // Static, so the returned reference stays valid after the call; callers without a group
        // share this one object.
        static const KR2Profile defaults;
        return defaults;
    }
    return group->GetConfig().GetSignalingConfig<KR2Profile>();
}
