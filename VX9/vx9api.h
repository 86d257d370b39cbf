#pragma once
// Types of the VX9 API shared by the library, its client and applications.

#include <stdint.h>

#include "vx9results.h"

#ifdef __cplusplus
extern "C" {
#endif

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

// Object numbers of vx9GetDeviceConfig and vx9GetDeviceStatus. The object
// types above are not object numbers: 0 or 1 passed as an object is link 0
// or link 1. The device (its configuration, and its ready record, 1 once the
// device takes commands): VX9_OBJ_ID_DEVICE. A channel: VX9_OBJ_ID_CHANNEL_BASE
// plus the channel's number. A link: VX9_OBJ_ID_LINK_BASE plus the link's
// number, 0 to 3.
#define VX9_OBJ_ID_DEVICE 1000000000
#define VX9_OBJ_ID_CHANNEL_BASE 100000
#define VX9_OBJ_ID_LINK_BASE 0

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


// ---- Records that vx9GetDeviceConfig and vx9GetDeviceStatus fill ---------------

// Configuration of a device (object ids 1000000000 to 1099999999).
typedef struct {
    int32_t DeviceModel;
    int32_t SerialNumber;
    int32_t Reserved;
    int32_t LinkCount;
    int32_t ChannelCount;
    int32_t EnabledChannelCount;
    int32_t VoIPChannelCount;
} VX9_DEVICE_CONFIG;

// Configuration of a board (object ids 1100000000 to 1199999999).
typedef struct {
    int32_t MixerCount;
    int32_t MixerCapacity;
    int32_t CtBusMode;
    int32_t Reserved1;
    int32_t Reserved2;
    int32_t CtBusChannelCount;
    int32_t EchoConfig;
    int32_t EchoLocation;
} VX9_BOARD_CONFIG;

// Configuration of an Ethernet-attached module (object ids 1200000000 to
// 1299999999); a group of channel count 0 ends the list of groups.
typedef struct {
    char Address[40];
    uint8_t Identification[8];
    struct {
        int32_t Signaling;
        int32_t ChannelCount;
    } Groups[16];
} VX9_OBX_CONFIG;

// Status of a channel (object ids 100000 + channel).
typedef struct {
    uint32_t CallStatus;
    uint32_t AudioStatus;
    uint32_t AddInfo;  // bit 0x1000: the device is not ready
    uint32_t EnabledFeatures;
} VX9_CHANNEL_STATUS;

#define VX9_CHANNEL_DEVICE_NOT_READY 0x1000

// Status of a link (object ids 0 to 3): the E1 status and one line-state
// character per channel, blanks where the link has fewer; no terminator.
typedef struct {
    uint16_t E1;
    char Channels[30];
} VX9_LINK_STATUS;

// Status of a board's CT-bus interface (object id 40000).
typedef struct {
    int32_t Fields[10];
} VX9_H100_STATUS;

typedef struct {
    int32_t Status;
    int32_t Mode;
    char Number[20];
    uint32_t Flags;
} VX9_GSM_CALL;

// Status of a GSM channel (object ids 200000 + channel).
typedef struct {
    uint8_t SignalStrength;
    uint8_t ErrorRate;
    uint8_t Reserved1[2];
    int32_t RegistryStatus;
    char OperatorName[32];
    VX9_GSM_CALL Calls[6];
    uint32_t UnreadSms;
    uint32_t EnabledFeatures;
    char Imei[16];
    uint8_t Sim;
    uint8_t Reserved2[15];
} VX9_GSM_CHANNEL_STATUS;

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

VX9_API int vx9SendCommand(int device, VX9_COMMAND* command);
VX9_API int vx9SendRawCommand(int device, int interface, const void* data, int size);

VX9_API int vx9GetDeviceCount(void);
VX9_API int vx9GetDeviceType(int device);
VX9_API int vx9GetDeviceConfig(int device, unsigned int object, void* record, int size);
VX9_API int vx9GetDeviceStatus(int device, unsigned int object, void* record, int size);
VX9_API int vx9GetChannelStats(int device, int object, unsigned int statistic, uint32_t* value);
// The size of the configuration (status 0) or status record of an object id.
VX9_API int vx9GetStructSize(int status, unsigned int object);
VX9_API int vx9GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size);
VX9_API int GetEventParam(VX9_EVENT* event, const char* name, char* buffer, int size);
VX9_API int vx9SetGlobalParam(int index, int value);
VX9_API VX9_CMD_DEF* vx9GetCmdDef(int deviceType, int isEvent, int code);
VX9_API VX9_CMD_DEF* vx9GetCmdDescr(int deviceType, int code);
VX9_API VX9_CMD_DEF* vx9GetEvtDescr(int deviceType, int code);

VX9_API int vx9QueryInformation(const char* query, char* buffer, int size);

#ifdef __cplusplus
}

static_assert(sizeof(VX9_DEVICE_CONFIG) == 28);
static_assert(sizeof(VX9_BOARD_CONFIG) == 32);
static_assert(sizeof(VX9_OBX_CONFIG) == 176);
static_assert(sizeof(VX9_CHANNEL_STATUS) == 16);
static_assert(sizeof(VX9_LINK_STATUS) == 32);
static_assert(sizeof(VX9_H100_STATUS) == 40);
static_assert(sizeof(VX9_GSM_CHANNEL_STATUS) == 272);
#endif
