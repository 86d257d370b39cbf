/* A library with the names of the main library that a driving program
 * binds; the binding only looks the names up. */
#define STUB_EXPORT __attribute__((visibility("default")))

STUB_EXPORT int vx9Start(void) { return 0; }
STUB_EXPORT int vx9Stop(void) { return 0; }
STUB_EXPORT int vx9RegisterEventHandler(void) { return 0; }
STUB_EXPORT int vx9RegisterAudioListener(void) { return 0; }
STUB_EXPORT int vx9SendCommand(void) { return 0; }
STUB_EXPORT int vx9SendRawCommand(void) { return 0; }
STUB_EXPORT int vx9RegisterMonitor(void) { return 0; }
STUB_EXPORT int vx9GetDeviceConfig(void) { return 0; }
STUB_EXPORT int vx9GetDeviceStatus(void) { return 0; }
STUB_EXPORT int vx9GetDeviceCount(void) { return 0; }
STUB_EXPORT int vx9GetDeviceType(void) { return 0; }
STUB_EXPORT int vx9GetEventParam(void) { return 0; }
STUB_EXPORT int vx9SetGlobalParam(void) { return 0; }
STUB_EXPORT int vx9GetCmdDef(void) { return 0; }
STUB_EXPORT int vx9QueryInformation(void) { return 0; }
STUB_EXPORT int vx9Ss7SendCustomMessage(void) { return 0; }
STUB_EXPORT int vx9Ss7RegisterReceivedMessageCallback(void) { return 0; }
