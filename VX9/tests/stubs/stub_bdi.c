/* Identification data library with the exported names of bdi.so and
 * fixed answers, for the run-time binding and start tests. */
#define STUB_EXPORT __attribute__((visibility("default")))

STUB_EXPORT int bdi2GetCheck(int type, void* image) { (void)type; (void)image; return 1; }
STUB_EXPORT int bdi2GetVer(int type, void* image) { (void)type; (void)image; return 2; }
STUB_EXPORT int bdi2GetBoardType(int type, void* image) { (void)type; (void)image; return 0; }
STUB_EXPORT int bdi2GetBoardSubType(int type, void* image) { (void)type; (void)image; return 0; }
STUB_EXPORT int bdi2GetBoardVersion(int type, void* image) { (void)type; (void)image; return 1; }
STUB_EXPORT int bdi2GetChannelCount(int type, void* image, unsigned char slot) {
    (void)type; (void)image; (void)slot;
    return 30;
}
STUB_EXPORT int bdi2GetYear(int type, void* image) { (void)type; (void)image; return 2024; }
STUB_EXPORT int bdi2GetSerial(int type, void* image) { (void)type; (void)image; return 4242; }
STUB_EXPORT int bdi2GetResources(int type, void* image) { (void)type; (void)image; return 0; }
STUB_EXPORT int bdi2GetLinkCount(int type, void* image) { (void)type; (void)image; return 1; }
STUB_EXPORT void bdi2MaskResources(int type, void* image, unsigned char* resources,
                                   unsigned char* channelCounts) {
    (void)type; (void)image; (void)resources; (void)channelCounts;
}
STUB_EXPORT int bdi2GetInternalSize(int type) { (void)type; return 77; }
STUB_EXPORT int bdi2GetDiffExtraSize(int type) { (void)type; return 0; }

/* The first-generation names, exported by the same library. */
STUB_EXPORT int bdiGetVer(void) { return 0; }
STUB_EXPORT int bdiGetBoardType(void) { return 0; }
STUB_EXPORT int bdiGetBoardSubType(void) { return 0; }
STUB_EXPORT int bdiGetBoardVersion(void) { return 0; }
STUB_EXPORT int bdiGetSerial(void) { return 0; }
STUB_EXPORT int bdiGetYear(void) { return 0; }
STUB_EXPORT int bdiGetChannelCount(void) { return 0; }
STUB_EXPORT int bdiGetLinkCount(void) { return 0; }
STUB_EXPORT int bdiGetResources(void) { return 0; }
STUB_EXPORT int bdiGetCheck(void) { return 0; }
STUB_EXPORT void bdiMaskResources(void) {}
