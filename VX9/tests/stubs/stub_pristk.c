/* ISDN stack library with the exported names of libpristk.so; the binding
 * only looks the names up. */
#define STUB_EXPORT __attribute__((visibility("default")))

STUB_EXPORT int kIsdnInit(void) { return 0; }
STUB_EXPORT int kIsdnShutDown(void) { return 0; }
STUB_EXPORT int kIsdnIsLocalFree(void) { return 0; }
STUB_EXPORT int kIsdnIsLinkUp(void) { return 0; }
STUB_EXPORT int kIsdnIsRemoteFree(void) { return 0; }
STUB_EXPORT int kIsdnLinkDeactivateInd(void) { return 0; }
STUB_EXPORT int kIsdnLinkActivateInd(void) { return 0; }
STUB_EXPORT int kIsdnLinkDeactivateReq(void) { return 0; }
STUB_EXPORT int kIsdnLinkActivateReq(void) { return 0; }
STUB_EXPORT int kIsdnSetDDRDigitCount(void) { return 0; }
STUB_EXPORT int kIsdnLinkConfigure(void) { return 0; }
STUB_EXPORT int kIsdnLinkEnabledInd(void) { return 0; }
STUB_EXPORT int kIsdnHostFreeInd(void) { return 0; }
STUB_EXPORT int kIsdnHostBusyInd(void) { return 0; }
STUB_EXPORT int kIsdnServerEntry(void) { return 0; }
STUB_EXPORT int kIsdnCreateCall(void) { return 0; }
STUB_EXPORT int kIsdnMessageInit(void) { return 0; }
STUB_EXPORT int kIsdnPhyDataInd(void) { return 0; }
STUB_EXPORT int kIsdnPhyDataConf(void) { return 0; }
STUB_EXPORT int kIsdnRegisterInterfaceCallbacks(void) { return 0; }
STUB_EXPORT int kIsdnSetConfig(void) { return 0; }
