#pragma once
// The phases of the call-progress assistant, the kinds of result its
// measurement gives, and the results of one run, one row per phase.

#include <cstdint>

enum DetectionFase : int32_t {
    kdfStopped = 0,
    kdfDialTone = 1,
    kdfRingback = 2,
    kdfBusyTone = 3,
    kdfFastBusy = 4,
};
constexpr int kDetectionFaseCount = 5;

// The progress texts of the phases: "STOPPED", "DIAL TONE", ...
extern const char* const DetectionFaseNames[kDetectionFaseCount];

enum CadenceType : int32_t {
    kctNone = 0,        // nothing recognised
    kctContinuous = 1,  // a tone present at the time-out
    kctPair = 2,        // a tone/silence pair that repeats
    kctQuartet = 4,     // a group of four intervals that repeats
};

struct KAssistantResults {
    static constexpr int IntervalCount = 12;

    // The configuration name of a phase ("dialtone" ...); "" outside 1 to 4.
    static const char* FaseName(int fase);
    // Each row of pairs or groups of four becomes the means of its groups
    // held from the start (a group with a 0 ends them).
    void Average();

    int32_t intervals[kDetectionFaseCount][IntervalCount] = {};
    int32_t repetitions[kDetectionFaseCount] = {};
    int32_t tolerance[kDetectionFaseCount] = {};
    CadenceType type[kDetectionFaseCount] = {};
};
