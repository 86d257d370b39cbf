/*
 * Turns a link's alarm value into log text by searching one table, so that the tag and the message
 * of a state sit in the same row. Both public lookups go through the same search and differ only
 * in the column they return and in their fallback for a value without a row.
 */
#include "VX9/Links/KE1Status.h"

namespace {

struct KE1StatusName {
    uint32_t value;
    const char* tag;
    const char* message;
};

constexpr KE1StatusName kNames[] = {
    {kesNoAlarm, "---", "Link state: --- (no alarms)"},
    {kesSignalLoss, "LOS", "Link state: LOS (signal loss)"},
    {kesNetworkAlarm, "SIA", "Link state: SIA (network alarm indication)"},
    {kesFrameSyncLost, "ALQ", "Link state: ALQ (frame sync lost)"},
    {kesMultiframeLost, "ALM", "Link state: ALM (multiframe sync lost)"},
    {kesRemoteAlarm, "ALR", "Link state: ALR (remote alarm)"},
    {kesHighErrorRate, "ATE", "Link state: ATE (high error rate)"},
    {kesOtherAlarm, "ANI", "Link state: ANI (unknow alarm)"},
    {kesFramerFailure, "AE1", "Link state: AE1 (Framer is not present or with problems)"},
    {kesNotInitialized, "", "Link state: not initialized (starting state)"},
};

// Compares whole values and does not test bits: 4 finds the ALQ row, while 5 (signal loss and
// frame sync lost together) matches no row and gives null.
const KE1StatusName* Find(uint32_t status) {
    for (const KE1StatusName& name : kNames)
        if (name.value == status)
            return &name;
    return nullptr;
}

}  // namespace

const char* GetE1StatusTag(uint32_t status) {
    const KE1StatusName* name = Find(status);
    return name ? name->tag : "";
}

const char* GetE1StatusMessage(uint32_t status) {
    const KE1StatusName* name = Find(status);
    return name ? name->message : "Error";
}
