#pragma once
// The chips of the high-impedance FXO lines (four monitored lines a chip)
// have no vendor API: this adapter drives them with MPI commands through
// BoardMpiCommand and gives the voice path manager the shape of the line-chip
// API: device and line objects, an initialisation, a tick that polls the
// chip and debounces line changes into pending events, an event getter and
// a per-line control bit. Results: 0 success, 2 a missing context or
// record, 1 a failed initialisation; LeGetEvent 1 with an event, 0 without.

#include <cstdint>

constexpr int kLeChannels = 4;

// The per-chip state of a line-chip adapter.
struct AdapterDeviceState {
    uint8_t ChipId = 0;
    // Bit 0 revision code invalid, bit 1 clock fault; the pending bits mark
    // changes not reported yet.
    uint8_t Faults = 0;
    uint8_t PendingFaults = 0;
    bool InitComplete = false;
    uint32_t TimeMs = 0;
};

struct LeDeviceContext;
struct LeLineContext;
struct SiDeviceContext;
struct SiLineContext;

// One adapter event: category 1 chip faults (1 RCN_FLT, 2 CLK_FLT; data the
// fault bit's new state), 2 responses (1 DEV_INIT_CMP), 3 line events (the
// pending bits below as ids). The DAA adapter fills the Si contexts, this
// one the Le contexts.
struct AdapterEvent {
    uint8_t Category = 0;
    uint16_t Id = 0;
    uint16_t Data = 0;
    uint8_t DeviceId = 0;
    uint8_t Channel = 0;
    LeDeviceContext* Device = nullptr;
    LeLineContext* Line = nullptr;
    SiDeviceContext* SiDevice = nullptr;
    SiLineContext* SiLine = nullptr;
};

enum : uint8_t { LE_EVCAT_FAULT = 1, LE_EVCAT_RESPONSE = 2, LE_EVCAT_LINE = 3 };
enum : uint16_t { LE_EVID_RCN_FLT = 1, LE_EVID_CLK_FLT = 2, LE_EVID_DEV_INIT_CMP = 1 };
enum : uint8_t {
    LE_FEED_EN = 0x01,
    LE_FEED_DIS = 0x02,
    LE_LIU = 0x04,
    LE_LNIU = 0x08,
    LE_POLNORM = 0x10,
    LE_POLREV = 0x20,
    LE_RING_ON = 0x40,
    LE_RING_OFF = 0x80,
};

// Status bits: 0 not ringing, 1 line not in use, 3 normal polarity, 4 feed.
struct LeLineState {
    uint8_t Channel = 0;
    uint8_t Status = 0x0F;
    uint8_t EventsDisabled = 1;
    uint8_t FeedOn = 0, FeedOff = 0;
    uint8_t NotInUse = 0, InUse = 0;
    uint8_t PolarityNormal = 0, PolarityReversed = 0;
    uint8_t RingOn = 0, RingOff = 0;
    uint8_t Pending = 0;
};

struct LeDeviceContext {
    AdapterDeviceState* State = nullptr;
    LeLineContext* Lines[kLeChannels] = {};
};

struct LeLineContext {
    LeDeviceContext* Device = nullptr;
    LeLineState* State = nullptr;
};

int LeMakeDeviceObject(uint8_t deviceId, LeDeviceContext* device, AdapterDeviceState* state);
int LeMakeDeviceContext(LeDeviceContext* device, AdapterDeviceState* state);
int LeMakeLineObject(uint8_t channel, LeLineContext* line, LeLineState* state,
                     LeDeviceContext* device);
int LeMakeLineContext(LeLineContext* line, LeLineState* state, LeDeviceContext* device);
int LeResetLineCounters(LeLineState* state);
int LeInitDevice(LeDeviceContext* device);
// Each call counts as 10 ms.
int LeApiTick(LeDeviceContext* device, bool* pending);
int LeGetEvent(LeDeviceContext* device, AdapterEvent* event);
int LeSetHighImpedanceEvents(LeLineContext* line, bool disabled);
int LeWriteLineControlBit(LeLineContext* line, bool value);
