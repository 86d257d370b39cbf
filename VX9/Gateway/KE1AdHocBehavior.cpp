/*
 * Turns the board subtype into one of three behaviours and answers every later question from
 * tables indexed by that behaviour. FromSubtype is the checked way in; the object then holds only
 * the kind, so copies are cheap and the answers do not change.
 */
#include "VX9/Gateway/KE1AdHocBehavior.h"

#include <algorithm>
#include <iterator>

#include "ROzozi/KBaseException.h"

namespace {

struct KBehaviorRow {
    uint32_t voipChannels;
    // Tells a count of 0 that must be set from a count that is to be left alone.
    bool setsSecondary;
    uint32_t secondaryChannels;
    const char* descriptor;
    const char* dspB;
};

// The rows stand in the order of KKind, whose value is the index; a new kind needs its row at the
// same place.
constexpr KBehaviorRow kRows[KE1AdHocBehavior::kKindCount] = {
    {60, true, 60, "qe1ip.dat", "q2e160v.qfw"},
    {0, true, 0, "q2e1spx.dat", "q2e1600b.qfw"},
    {4, false, 0, "q2e1600v.dat", "q2e160v4.qfw"},
};

// Board subtypes 0 to 5, two by two.
constexpr KE1AdHocBehavior::KKind kKindOfSubtype[] = {
    KE1AdHocBehavior::kNoVoip, KE1AdHocBehavior::kNoVoip, KE1AdHocBehavior::kVoip60,
    KE1AdHocBehavior::kVoip60, KE1AdHocBehavior::kVoip4,  KE1AdHocBehavior::kVoip4,
};

// Without VoIP the board neither calls out nor plays; with 60 VoIP
// channels it plays and records only through the media server.
constexpr int kRefusedWithoutVoip[] = {1, 2, 13, 98, 100, 116, 120, 121, 131};
constexpr int kRefusedWithVoip60[] = {98, 99, 100, 116, 127};

template <size_t N>
bool Contains(const int (&codes)[N], int code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

}  // namespace

KE1AdHocBehavior KE1AdHocBehavior::FromSubtype(int subtype) {
    // The negative test comes first because the cast would turn -1 into a huge number. Subtype 2
    // gives kVoip60 and 6 throws.
    if (subtype < 0 || static_cast<size_t>(subtype) >= std::size(kKindOfSubtype))
        throw KBaseException("Invalid ad hoc model %d", subtype);
    return KE1AdHocBehavior(kKindOfSubtype[subtype]);
}

uint32_t KE1AdHocBehavior::VoIPChannelCount() const {
    return kRows[kind].voipChannels;
}

const uint32_t* KE1AdHocBehavior::SecondaryChannelCount() const {
    // The pointer leads into the constant table, so it stays valid and the caller must not free
    // it.
    return kRows[kind].setsSecondary ? &kRows[kind].secondaryChannels : nullptr;
}

const char* KE1AdHocBehavior::DeviceFileName() const {
    return kRows[kind].descriptor;
}

const char* KE1AdHocBehavior::DspBFileName() const {
    return kRows[kind].dspB;
}

bool KE1AdHocBehavior::Refuses(int code) const {
    switch (kind) {
        case kNoVoip:
            return Contains(kRefusedWithoutVoip, code);
        case kVoip60:
            return Contains(kRefusedWithVoip60, code);
        default:
            return false;
    }
}
