#pragma once
// Types of the VX9 API shared by the library, its client and applications.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of every VX9 function.
enum KResult {
    ksSuccess = 0,
    ksFail = 1,
    ksTimeOut = 2,
    ksBusy = 3,
    ksLocked = 4,
    ksInvalidParams = 5,
    ksEndOfFile = 6,
    ksInvalidState = 7,
    ksServerCommFail = 8,
    ksOverflow = 9,
    ksUnderrun = 10,
    ksNotFound = 11,
    ksNotAvailable = 12,
    ksGeneralCommFail = 13,
    ksNotConnected = 14
};

// How a command's (or an API event's) parameters are passed.
enum KParamType {
    kptNone = 0,
    kptBinary = 1,    // a block of exactly the row's parameter size
    kptText = 2,      // key="value" pairs
    kptStream = 3,    // the two play-from-stream commands
    kptUndefined = 4  // row 0 only
};

// What a row's object number (command) or second byte (event) addresses.
enum KObjectKind {
    kokDevice = 0,
    kokChannel = 1,
    kokMedia = 2,
    kokMixer = 3,
    kokHdlcMessage = 4
};

enum KCmdType { kctCommand = 0, kctEvent = 1 };

// Any command or event handler fits this column; the device framework
// casts it back to the signature of the row's object kind.
typedef void (*KDefHandler)(void);

#define VX9_DEF_NAME_SIZE 104

// One row of a command or event definition table; applications receive a
// pointer to the row itself, so this layout is part of the API.
typedef struct {
    uint32_t MappedCode;
    uint32_t MessageLength;
    uint32_t Interface;
    uint32_t ParamSize;
    enum KParamType ParamType;
    uint32_t ObjectKind;
    KDefHandler Handler;
    char Name[VX9_DEF_NAME_SIZE];
} VX9_CMD_DEF;

// A command addressed to a device: object number, command code and its
// parameters (a NUL-terminated key="value" text or a binary block, as the
// command's definition row says; may be null).
typedef struct {
    int32_t Object;
    int32_t Code;
    void* Params;
} VX9_COMMAND;

// Object types of an event.
#define VX9_OBJ_API (-1)
#define VX9_OBJ_DEVICE 0
#define VX9_OBJ_CHANNEL 1
#define VX9_OBJ_LINK 3

// An event: the header is followed in the same block by ParamSize bytes of
// parameters, to which Params points when ParamSize > 0.
typedef struct {
    int32_t Code;
    int32_t AddInfo;
    int32_t DeviceId;
    int32_t ObjectInfo;
    void* Params;
    int32_t ParamSize;
    int32_t ObjectType;
} VX9_EVENT;

// The functions that the main library exports with C linkage.
#if defined(__GNUC__)
#define VX9_API __attribute__((visibility("default")))
#else
#define VX9_API
#endif

// Called for every event with its object number; the block belongs to the
// library and is freed when the callback returns. The result is ignored.
typedef int32_t (*KEventHandler)(int32_t object, VX9_EVENT* event);
// Raw board traffic: a byte buffer and the device's number.
typedef void (*KMonitorHandler)(unsigned char* buffer, int32_t device);

// NULL when the library started, else the text of the failure.
VX9_API const char* vx9Start(int major, int minor, int build);
VX9_API void vx9Stop(void);
VX9_API void vx9RegisterEventHandler(KEventHandler handler);
VX9_API int vx9GetNextEvent(int* object, VX9_EVENT* event, int* eventSize, unsigned int timeout);
VX9_API void vx9RegisterAudioListener(void* listener);
VX9_API int vx9RegisterMonitor(KMonitorHandler eventMonitor, KMonitorHandler commandMonitor,
                               KMonitorHandler bufferMonitor);

#ifdef __cplusplus
}
#endif
