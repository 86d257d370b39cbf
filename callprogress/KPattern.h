#pragma once
// A named tone pattern of the media-server analytics: the tones it is made
// of, the call state in which it is looked for and the classification its
// recognition reports.

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"
#include "callprogress/KTone.h"

namespace YAML {
class Node;
}

// The state of a call as the analytics follow it.
enum ZARUAnalyticsState : int32_t {
    kzasIdle = 0,
    kzasRinging = 1,  // logged as "PreConnected"
    kzasConnected = 2,
    kzasAny = 3,  // patterns only: looked for in every state
};

// The additional information of EV_HMP_ANALYTICS_DETECTION.
enum ZARUAnalyticsClassification : int32_t {
    kzacNone = -1,  // on incoming calls: a collect call
    kzacVoiceMail = 0,
    kzacAnsweringMachine = 1,
    kzacInterceptionSignaling = 2,
    kzacInterceptionAnnouncement = 3,
    kzacForwardAnnouncement = 4,
    kzacUnknownAnnouncement = 5,
    kzacPortabilityIdentification = 6,
    kzacRingbackSignal = 7,
    kzacShortHumanAnswer = 8,
    kzacHuman = 9,
    kzacFax = 10,
    kzacSilence = 11,
};

class KPattern {
public:
    KPattern() = default;
    KPattern(const rozozi::kstring& name, const std::vector<KPatternTone>& tones,
             ZARUAnalyticsState state, ZARUAnalyticsClassification classification);
    virtual ~KPattern() = default;
    KPattern(const KPattern&) = default;
    KPattern& operator=(const KPattern&) = default;

    // "Idle", "Ringing", "Connected", "Any"; another text throws.
    void setState(const rozozi::kstring& text);
    // A word of the file format or the empty text; another text throws.
    void setClassification(const rozozi::kstring& text);

    rozozi::kstring name;
    ZARUAnalyticsState state = kzasIdle;
    ZARUAnalyticsClassification classification = kzacSilence;
    std::vector<KPatternTone> tones;
};

// The readers of the pattern files. A Min or Max that cannot be read is
// logged and leaves the tone unmatchable; a maximum below the minimum, a
// word outside its table and a pattern without tones throw the
// configuration exception.
void operator>>(const YAML::Node& node, KPatternTone& tone);
void operator>>(const YAML::Node& node, KPattern& pattern);
