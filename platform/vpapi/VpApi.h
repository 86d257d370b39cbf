#pragma once
// The line-chip API of the Vp880 (FXS) and Vp890 (FXO) chips, as far as the
// voice path manager calls it: device and line objects, the device start
// with its profiles, line states, options, calibration, the tick that polls
// a chip and the event getter. This is the module's own subset, written
// from the calls the manager makes; a build with VX9_VPAPI_DIR links the
// vendor's kit in its place.
//
// The subset reaches a chip only through the two hooks the board supplies,
// BoardMpiCommand and BoardSysWait. Its chip commands (an odd command byte
// reads, an even one writes; 0x4A selects the channels of what follows):
//   0x02        software reset            0x73 (2)  product and revision code
//   0x40 (2)    transmit and receive slot 0x41 (2)  read back
//   0x4D (2)    signal bits, one byte per channel: bit 0 off-hook, bit 1
//               ground key, bit 2 calibration done; on FXO lines bit 3
//               ringing, bit 4 line feed, bit 5 reversed polarity, bit 6
//               line in use by another set
//   0x4F (1)    fault bits: 0 battery, 1 clock, 2 thermal, 3 DC (FXO)
//   0x50 (2)    relative gain (transmit, receive)
//   0x56 (1)    line state                0x57 (1)  read back
//   0x60 (1)    codec                     0x7C      calibrate the channel
//   0xE0 (36), 0xE2 (80), 0xE4 (15), 0xE6 (22): the device, AC, DC and ring
//               profiles of VpInitDevice, loaded as they are; on a Vp890
//               0xE0 (30), 0xEA (246), 0xEC (26): device, FXO AC, dialing.

#include <cstdint>

using VpStatusType = int;
enum : int {
    VP_STATUS_SUCCESS = 0,
    VP_STATUS_FAILURE = 1,
    VP_STATUS_INVALID_ARG = 2,
    VP_STATUS_ERR_PROFILE = 3,
    VP_STATUS_DEVICE_NOT_INIT = 4,
    // The chip did not answer its product code.
    VP_STATUS_NO_CHIP = 21,
};

// Device types and terminations the module uses.
enum : uint8_t { VP_DEV_880_SERIES = 4, VP_DEV_890_SERIES = 5 };
enum : uint8_t { VP_TERM_FXS_GENERIC = 0, VP_TERM_FXO_GENERIC = 128 };

// Line states.
enum : uint8_t {
    VP_LINE_STANDBY = 0,
    VP_LINE_ACTIVE = 4,
    VP_LINE_OHT = 6,
    VP_LINE_DISCONNECT = 8,
    VP_LINE_RINGING = 9,
    VP_LINE_FXO_LOOP_OPEN = 25,
};

// Options of VpSetOption.
enum : uint8_t { VP_OPTION_ID_TIMESLOT = 5, VP_OPTION_ID_CODEC = 6, VP_OPTION_ID_EVENT_MASK = 10 };

// Inputs of VpGetLineStatus.
enum : uint8_t { VP_INPUT_HOOK = 0 };

// Event categories and the ids of this subset.
enum : uint8_t { VP_EVCAT_FAULT = 0, VP_EVCAT_SIGNALING = 1, VP_EVCAT_RESPONSE = 2, VP_EVCAT_FXO = 5 };
enum : uint16_t {
    VP_DEV_EVID_BAT_FLT = 1,
    VP_DEV_EVID_CLK_FLT = 2,
    VP_DEV_EVID_THERM_FLT = 4,
    VP_DEV_EVID_DC_FLT = 8,
};
enum : uint16_t {
    VP_LINE_EVID_HOOK_OFF = 1,
    VP_LINE_EVID_HOOK_ON = 2,
    VP_LINE_EVID_GKEY_DET = 4,
    VP_LINE_EVID_GKEY_REL = 8,
};
// FXO line events (category 5).
enum : uint16_t {
    VP_LINE_EVID_RING_ON = 0x001,
    VP_LINE_EVID_RING_OFF = 0x002,
    VP_LINE_EVID_LIU = 0x004,
    VP_LINE_EVID_LNIU = 0x008,
    VP_LINE_EVID_FEED_DIS = 0x010,
    VP_LINE_EVID_FEED_EN = 0x020,
    VP_LINE_EVID_DISCONNECT = 0x040,
    VP_LINE_EVID_RECONNECT = 0x080,
    VP_LINE_EVID_POLREV = 0x100,
    VP_LINE_EVID_POH = 0x200,
    VP_LINE_EVID_PNOH = 0x400,
};
enum : uint16_t { VP_EVID_CAL_CMP = 0x40, VP_EVID_GAIN_CMP = 0x100, VP_DEV_EVID_DEV_INIT_CMP = 0x400 };

constexpr int VP_EVENT_CATEGORIES = 6;
constexpr int VP_MAX_LINES_PER_DEVICE = 2;
constexpr int VP_EVENT_QUEUE = 16;

// Profile lengths the subset accepts.
constexpr uint32_t VP_DEVICE_PROFILE_LENGTH = 36, VP_AC_PROFILE_LENGTH = 80,
                   VP_DC_PROFILE_LENGTH = 15, VP_RING_PROFILE_LENGTH = 22;
constexpr uint32_t VP_FXO_DEVICE_PROFILE_LENGTH = 30, VP_FXO_AC_PROFILE_LENGTH = 246,
                   VP_FXO_DIALING_PROFILE_LENGTH = 26;

struct VpProfile {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

struct VpDevCtxType;
struct VpLineCtxType;

struct VpEventType {
    uint8_t eventCategory = 0;
    uint16_t eventId = 0;
    uint16_t eventData = 0;
    uint8_t deviceId = 0;
    uint8_t channelId = 0;
    VpLineCtxType* pLineCtx = nullptr;
    VpDevCtxType* pDevCtx = nullptr;
};

struct VpLineObjType {
    uint8_t channelId = 0;
    uint8_t termType = 0;
    uint8_t signals = 0;  // last signal bits read
    bool calibrating = false;
};

struct VpLineCtxType {
    VpDevCtxType* pDevCtx = nullptr;
    VpLineObjType* pLineObj = nullptr;
};

struct VpDevObjType {
    uint8_t deviceId = 0;
    uint8_t deviceType = 0;
    bool initialised = false;
    uint8_t faults = 0;  // last fault bits read
    uint16_t eventMask[VP_EVENT_CATEGORIES] = {};
    VpEventType queue[VP_EVENT_QUEUE];
    int queued = 0;
};

struct VpDevCtxType {
    VpDevObjType* pDevObj = nullptr;
    VpLineCtxType* pLineCtx[VP_MAX_LINES_PER_DEVICE] = {};
};

VpStatusType VpMakeDeviceObject(uint8_t deviceType, uint8_t deviceId, VpDevCtxType* devCtx,
                                VpDevObjType* devObj);
VpStatusType VpMakeLineObject(uint8_t termType, uint8_t channelId, VpLineCtxType* lineCtx,
                              VpLineObjType* lineObj, VpDevCtxType* devCtx);
// The profiles go to the chip unchanged; a missing or short one is refused.
// FXS devices take device, AC, DC and ring; FXO devices device and the last
// two (FXO AC and dialing).
VpStatusType VpInitDevice(VpDevCtxType* devCtx, const VpProfile* device, const VpProfile* ac,
                          const VpProfile* dc, const VpProfile* ring, const VpProfile* fxoAc,
                          const VpProfile* fxoConfig);
// On a line when lineCtx is given, else on the device.
VpStatusType VpSetOption(VpLineCtxType* lineCtx, VpDevCtxType* devCtx, uint8_t option,
                         const void* value);
VpStatusType VpCalLine(VpLineCtxType* lineCtx);
VpStatusType VpSetLineState(VpLineCtxType* lineCtx, uint8_t state);
VpStatusType VpGetLineState(VpLineCtxType* lineCtx, uint8_t* state);
VpStatusType VpGetLineStatus(VpLineCtxType* lineCtx, uint8_t input, bool* status);
VpStatusType VpSetRelGain(VpLineCtxType* lineCtx, uint16_t transmit, uint16_t receive);
// Polls the chip; pending tells whether events wait for VpGetEvent.
VpStatusType VpApiTick(VpDevCtxType* devCtx, bool* pending);
// The next event of the device, oldest first; false when there is none.
bool VpGetEvent(VpDevCtxType* devCtx, VpEventType* event);

// The board's hooks: one MPI command to the chip of a device id (an odd
// command reads length bytes into data), and a wait in 1/8 ms.
void BoardMpiCommand(uint8_t deviceId, uint8_t channels, uint8_t command, uint8_t length,
                     uint8_t* data);
void BoardSysWait(uint16_t eighthsOfMs);
