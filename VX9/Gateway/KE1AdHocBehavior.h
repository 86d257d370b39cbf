#pragma once
// What the board subtype of an E1 ad hoc board decides: with 60 VoIP
// channels, without VoIP or with 4 VoIP channels, each with its descriptor
// and DSP B image and the API commands that it cannot carry out.

#include <cstdint>

class KE1AdHocBehavior {
public:
    enum KKind : uint32_t { kVoip60 = 0, kNoVoip = 1, kVoip4 = 2, kKindCount };

    // The subtype of the identification data; one above 5 throws
    // KBaseException "Invalid ad hoc model %d".
    static KE1AdHocBehavior FromSubtype(int subtype);
    static KE1AdHocBehavior Of(KKind kind) { return KE1AdHocBehavior(kind); }

    KKind Kind() const { return kind; }
    bool HasVoIPChannels() const { return kind != kNoVoip; }
    uint32_t VoIPChannelCount() const;
    // The secondary channels of the board; null for the count left as built.
    const uint32_t* SecondaryChannelCount() const;
    const char* DeviceFileName() const;
    const char* DspBFileName() const;
    // Whether this behaviour answers the command with "not available".
    bool Refuses(int code) const;
    // The fewest links of a board of this behaviour (0: no fewest).
    uint32_t MinimumLinks() const { return kind == kVoip4 ? 2 : 0; }

private:
    explicit KE1AdHocBehavior(KKind k) : kind(k) {}
    KKind kind;
};
