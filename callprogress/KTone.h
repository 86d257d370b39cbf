#pragma once
// The vocabulary of tone patterns: the kinds of detected tone, a detected
// tone as the analytics see it, and one tone of a pattern with the range of
// durations it accepts.

#include <cstdint>
#include <string>

#include "ROzozi/kstring.h"

// The kind of a detected tone; also the tone kind of a KFreqDetectedData.
enum KDetectionTone : int32_t {
    ktoneSilence = 0,
    ktoneCallProgr = 1,
    ktoneInterception = 2,
    ktoneFax = 3,
    ktoneVoice = 4,
    ktoneCustom = 5,
    ktoneAutoSingleFrequency = 6,
};

// The enumerator's name, "" outside the enumeration.
const char* KDetectionToneName(int32_t kind);

class KTone {
public:
    virtual ~KTone() = default;

    // The receiver's wildcards count: a tone without a frequency (below 1)
    // is equal to any tone of its kind; a negative second frequency accepts
    // any second frequency.
    bool isEqual(const KTone& other) const;
    // "Silence", "Voice", "Fax", the frequency, or the name of the kind.
    std::string getToneStr() const;

    int32_t frequency = -1;        // Hz; 0 or below: no frequency
    int32_t secondFrequency = -1;  // Hz; negative: any
    uint32_t duration = 0;         // ms
    KDetectionTone kind = ktoneSilence;
};

class KPatternTone : public KTone {
public:
    // "~" or the empty text is silence; decimal digits a frequency; else one
    // of the words of the file format, which sets the kind.
    void setTone(const rozozi::kstring& text);
    // How well a received tone fits: 0 for another tone, otherwise 1 inside
    // the range and the ratio by which its duration falls outside it.
    long double compatibility(const KTone& received) const;

    uint32_t minimum = 2147483647;  // ms; until read, nothing matches
    uint32_t maximum = 0;           // ms
};
