#pragma once
// The FXO lines on DAA chips: this adapter gives the voice path manager the
// shape of the line-chip API over the DAA chip API (ProSlicApi.h): device
// and line objects with contexts, a chip start with its presets, a tick that
// polls the chip and debounces line feed, ringing and polarity reversal
// itself (one call per 10 ms), an event getter, the hook and the PCM set-up.
// It also binds the chip API's control interface to the ctrl_ and time_
// wrappers, the only road from the API to the chips (register and RAM
// access through the FXO lines' FPGA command set, chip address = device id).
// Results: 0 success, 2 a missing context or record, 1 another failure;
// SiGetEvent 1 with an event, 0 without.

#include <cstdint>

#include "ProSlicApi.h"
#include "board/Core/VoicePath/FxoHiAdapter.h"

constexpr int kSiMaxDevices = 12, kSiMaxLines = 12, kSiProfileWords = 15;

enum : uint8_t { SI_EVCAT_FAULT = 1, SI_EVCAT_RESPONSE = 2, SI_EVCAT_LINE = 3 };
enum : uint16_t { SI_EVID_SYS_LINE_FLT = 1, SI_EVID_LINE_SIDE_FLT = 2, SI_EVID_ISO_CAP_FLT = 4 };
enum : uint16_t { SI_EVID_DEV_INIT_CMP = 1 };
enum : uint8_t {
    SI_FEED_EN = 0x01,
    SI_FEED_DIS = 0x02,
    SI_POLREV = 0x04,
    SI_RING_ON = 0x08,
    SI_RING_OFF = 0x10,
};
enum : uint8_t { SI_HOOK_OFF = 3, SI_HOOK_ON_MONITOR = 4 };

struct SiLineState {
    uint8_t Feed = 0;
    uint8_t Ringing = 0;
    uint8_t PolaritySeen = 0;
    uint8_t OffHook = 0;
    uint8_t Settled = 0;
    uint8_t Channel = 0;
    int8_t LoopVoltage = 0;
    int16_t LoopCurrent = 0;
    uint16_t FeedOnCounter = 0, FeedOffCounter = 0, PolarityCounter = 0, HookCounter = 0;
    PslRingStatus RingStatus;
    uint8_t Pending = 0;
};

struct SiDeviceContext {
    AdapterDeviceState* State = nullptr;
    SiLineContext* Line = nullptr;
    PslDevice* Device = nullptr;
};

struct SiLineContext {
    SiDeviceContext* Device = nullptr;
    SiLineState* State = nullptr;
    PslChannel* Channel = nullptr;
};

struct SiControlBlock {
    uint8_t DeviceCount = 0;
    uint8_t LineCount = 0;
    PslControlInterface* Control = nullptr;
    SiDeviceContext* Devices[kSiMaxDevices] = {};
    SiLineContext* Lines[kSiMaxLines] = {};
};

int SiAllocateObjects(SiControlBlock* block);
// Frees every chip API object of the block and its contexts.
int SiReleaseObjects(SiControlBlock* block);
int SiMakeDeviceObject(uint8_t deviceId, SiControlBlock* block, SiDeviceContext* device,
                       AdapterDeviceState* state);
int SiRegisterDevice(SiControlBlock* block, SiDeviceContext* device, AdapterDeviceState* state);
int SiMakeLineObject(uint8_t slot, SiControlBlock* block, SiLineContext* line, SiLineState* state,
                     SiDeviceContext* device);
int SiRegisterLine(SiControlBlock* block, SiLineContext* line, SiLineState* state,
                   SiDeviceContext* device);
int SiSetupControlInterface(SiControlBlock* block);
int SiInitDevice(SiDeviceContext* device, const uint16_t (&profile)[kSiProfileWords]);
int SiApiTick(SiDeviceContext* device, bool* pending);
int SiGetEvent(SiDeviceContext* device, AdapterEvent* event);
int SiSetHookState(SiLineContext* line, uint8_t mode);
int SiSetupPcm(SiLineContext* line, uint32_t index);

// The control interface's wrappers (the handle is the API's and ignored).
int ctrl_ResetWrapper(void* handle, int status);
int ctrl_WriteRegisterWrapper(void* handle, uint8_t channel, uint8_t reg, uint8_t value);
uint8_t ctrl_ReadRegisterWrapper(void* handle, uint8_t channel, uint8_t reg);
int ctrl_WriteRAMWrapper(void* handle, uint8_t channel, uint16_t address, uint32_t data);
uint32_t ctrl_ReadRAMWrapper(void* handle, uint8_t channel, uint16_t address);
int time_DelayWrapper(void* handle, int ms);
int time_GetTimeWrapper(void* handle, void* stamp);
int time_TimeElapsedWrapper(void* handle, void* stamp, int* elapsed);
