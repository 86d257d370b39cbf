/* Watchdog library with the exported names of libhwt.so: two watchdogs of
 * serials 1201 and 1305. Configuring with a timeout of 0 answers 7 (the
 * library's own refusal), everything else succeeds. */
#define STUB_EXPORT __attribute__((visibility("default")))

static const int serials[2] = {1201, 1305};

STUB_EXPORT int hwtDevCount(void) { return 2; }
STUB_EXPORT int hwtDevLinks(int position) { (void)position; return 1; }
STUB_EXPORT int hwtDevSerial(int position) {
    return position >= 0 && position < 2 ? serials[position] : -1;
}
STUB_EXPORT int hwtConfigure(int position, int timeout, int links) {
    (void)position; (void)links;
    return timeout == 0 ? 7 : 0;
}
STUB_EXPORT int hwtStatus(int position) { (void)position; return 0; }
STUB_EXPORT int hwtStartWatch(int position) { (void)position; return 0; }
STUB_EXPORT int hwtStopWatch(int position) { (void)position; return 0; }
STUB_EXPORT int hwtPingWatch(int position) { (void)position; return 0; }
STUB_EXPORT void hwtDebugLog(int on) { (void)on; }
