#pragma once
// The functions of the USB watchdog library, bound by name by the main
// library. A watchdog is addressed by its index in the list found at load.

#define HWT_EXPORT extern "C" __attribute__((visibility("default")))

HWT_EXPORT int hwtDevCount();
HWT_EXPORT int hwtDevSerial(int index);
HWT_EXPORT int hwtDevLinks(int index);
HWT_EXPORT int hwtConfigure(int index, int timeout, int links);
HWT_EXPORT int hwtStatus(int index);
HWT_EXPORT int hwtStartWatch(int index);
HWT_EXPORT int hwtStopWatch(int index);
HWT_EXPORT int hwtPingWatch(int index);
HWT_EXPORT void hwtDebugLog(int on);
