/*
 * Sorts signallings into overlapping groups by plain comparison: ksigISDNPassive, for one, is
 * ISDN, HDLC and passive at once.
 */
#include "VX9/Links/KLinkSignalings.h"

bool IsIsdnSignaling(KSignaling signaling) {
    return signaling == ksigISDNUser || signaling == ksigISDNNetwork ||
           signaling == ksigISDNPassive;
}

bool IsSs7Signaling(KSignaling signaling) {
    return signaling == ksigISUP || signaling == ksigISUPPassive;
}

bool IsHdlcSignaling(KSignaling signaling) {
    return IsIsdnSignaling(signaling) || IsSs7Signaling(signaling);
}

bool IsPassiveSignaling(KSignaling signaling) {
    return signaling == ksigOpenR2 || signaling == ksigISDNPassive || signaling == ksigISUPPassive;
}

// Works by exclusion, so a signalling not named here, ksigInactive included, counts as having
// counters.
bool HasErrorCounters(KSignaling signaling) {
    return signaling != ksigSIP && signaling != ksigInterconnection;
}
