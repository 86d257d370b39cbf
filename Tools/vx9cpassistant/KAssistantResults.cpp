#include "Tools/vx9cpassistant/KAssistantResults.h"

const char* const DetectionFaseNames[kDetectionFaseCount] = {"STOPPED", "DIAL TONE", "RINGBACK",
                                                             "BUSY TONE", "FAST BUSY"};

const char* KAssistantResults::FaseName(int fase) {
    static const char* const names[kDetectionFaseCount] = {"", "dialtone", "ringback", "busytone",
                                                           "fastbusy"};
    return fase >= 1 && fase < kDetectionFaseCount ? names[fase] : "";
}

void KAssistantResults::Average() {
    for (int fase = kdfDialTone; fase < kDetectionFaseCount; ++fase) {
        const int n = type[fase];
        if (n != kctPair && n != kctQuartet)
            continue;
        int32_t* row = intervals[fase];
        int64_t sums[4] = {};
        int groups = 0;
        for (int start = 0; start < IntervalCount - n; start += n) {
            bool complete = true;
            for (int k = 0; k < n; ++k)
                complete = complete && row[start + k] != 0;
            if (!complete)
                break;
            for (int k = 0; k < n; ++k)
                sums[k] += row[start + k];
            ++groups;
        }
        if (groups == 0)
            continue;
        for (int k = 0; k < n; ++k)
            row[k] = static_cast<int32_t>(sums[k] / groups);
    }
}
