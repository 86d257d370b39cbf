#pragma once
// Rules that every R2 channel applies alike, whoever runs the protocol:
// the numbers an application may dial, the group-B answer of a refused
// collect call and the statistics counter of a failed call.

#include <cstddef>
#include <cstdint>

#include "ROzozi/kstring.h"

class KChannel;
class KChannelGroup;
class KR2Profile;

class KR2CallRules {
public:
    // R2 numbers hold at most this many digits.
    static constexpr size_t MaxDigits = 20;
    // The group-II category of a collect call.
    static constexpr uint32_t CollectCallCategory = 8;

    // At most `max` characters, each '0'-'9', '#' or '*'.
    static bool IsDialable(const char* number, size_t max = MaxDigits);
    // The group-B signal answering a refused collect call, from its
    // configured text (any case): empty or "Busy" 2, "Invalid number" 7,
    // "Out of service" 8; another text is logged on the channel and gives 2.
    static int32_t CollectCallRefusal(const KChannel& channel, const rozozi::kstring& text);
    // The statistics counter that a failed call counts in, by its generic
    // group-B signal; -1 for the line-free signals 1, 5 and 6.
    static int FailureCounter(uint32_t generic);
    // Counts the failure of a call that ended with the variant's signal;
    // false for a line-free signal, which is no failure.
    static bool CountFailure(KChannel& channel, uint32_t signal);
    // An API parameter read as a signal 1-15 (decimal); -1 when it is none.
    static int ReadSignal(const char* text);
    // The first byte of a command's binary parameters; -1 without any.
    static int FirstParamByte(const void* params);
    // The R2 profile of the channel's group (the defaults without a group,
    // or, with a warning, for a group of another signalling).
    static const KR2Profile& ProfileOf(KChannelGroup* group);
};
