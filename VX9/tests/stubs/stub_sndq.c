/* Wave playback library with the names that the main library binds. */
#define STUB_EXPORT __attribute__((visibility("default")))

STUB_EXPORT int sndqStop(void) { return 0; }
STUB_EXPORT int sndqStart(void) { return 0; }
STUB_EXPORT int sndqPlay(void) { return 0; }
STUB_EXPORT int sndqStopPlay(void) { return 0; }
STUB_EXPORT int sndqAddToBuffer(void) { return 0; }
