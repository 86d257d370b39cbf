#pragma once
// The framer manager of the E1/T1 links, as far as the peripherals drive it.
// Placeholder: its operations do nothing until the framer manager lands.

#include <cstdint>

class MtFramerManager {
public:
    static void Init(uint32_t links);
    static void Terminate();
    // The by-pass command of the link pair (link, link + 1): by-pass off.
    static void ByPassStop(uint32_t link);
    static void StopLink(uint32_t link);
    // Sends LINE_SYNC_MODE, HOLDOVER_MODE or FREERUN_MODE for the clock
    // reference in use.
    static void ReportSyncReference();
};
