#pragma once
// The DAA (voice DAA) chip API as far as the module's DAA adapter calls it:
// control-interface, device and channel objects, channel set-up, the chip
// family and VDAA initialisation, the VDAA presets by index, line-feed,
// ring-detect and line-side link readings, the interrupt sources, the hook
// and the PCM set-up. This is the module's own subset, written from the
// calls the adapter makes; a build with VX9_PROSLIC_DIR links the vendor's
// kit in its place.
//
// The subset touches a chip only through the control interface's functions
// (register and RAM access, delay and time), addressed by channel number.
// Registers it reads and writes:
//   3  interrupt mask            4  interrupt sources (bit 0 polarity
//                                   reversal; a write clears the bits written 0)
//   5  DAA control 1: bit 0 off-hook, bit 2 ring detect negative, bit 3 on-
//      hook line monitor, bit 5 ring detect, bit 6 ring detect positive
//   6  DAA control 2: bit 4 line side powered down
//   11 revisions: low nibble system side, high nibble line side
//   12 line-side status: bit 6 isolation link (frame) detected
//   13 line-side revision in bits 2 to 5
//   16, 26, 30, 31 country set-up   22 to 24 ring validation
//   28 loop current (mA)         29 loop voltage (V, signed)
//   33 PCM mode (bit 5 enable)   34/35, 36/37 transmit and receive start
//   38 to 41 gains               44 bit 3 the second interrupt source
//   45 to 52 hybrid

#include <cstdint>

constexpr int PSL_CHIPTYPE_DAA = 4;

struct PslControlInterface {
    void* user = nullptr;
    void* user2 = nullptr;
    int (*reset)(void* handle, int status) = nullptr;
    int (*writeRegister)(void* handle, uint8_t channel, uint8_t reg, uint8_t value) = nullptr;
    uint8_t (*readRegister)(void* handle, uint8_t channel, uint8_t reg) = nullptr;
    int (*writeRam)(void* handle, uint8_t channel, uint16_t address, uint32_t data) = nullptr;
    uint32_t (*readRam)(void* handle, uint8_t channel, uint16_t address) = nullptr;
    int (*delay)(void* handle, int ms) = nullptr;
    int (*timeElapsed)(void* handle, void* stamp, int* elapsed) = nullptr;
    int (*getTime)(void* handle, void* stamp) = nullptr;
    int setting = -1;
};

struct PslDevice {
    int chipType = 0;
};

struct PslChannel {
    uint8_t channel = 0;
    int chipType = 0;
    PslDevice* device = nullptr;
    PslControlInterface* control = nullptr;
    bool initialised = false;
};

struct PslRingStatus {
    uint8_t rdtp = 0, rdtn = 0, rdet = 0;
};

// The preset records, in the kit's formats.
struct PslCountryPreset {
    int32_t rz, dcr, acim, dcv, mini, ilim, ohsSq, hbe;
};
struct PslAudioGainPreset {
    uint8_t bytes[20];
};
struct PslRingDetectPreset {
    int32_t words[10];
};
struct PslPcmPreset {
    int32_t format, wideband, tri;
};
struct PslHybridPreset {
    uint8_t taps[8];
};
struct PslGeneralConfig {
    int32_t words[17];
};

// The preset tables and the general configuration, supplied by the
// application.
extern const PslCountryPreset Vdaa_Country_Presets[];
extern const PslAudioGainPreset Vdaa_audioGain_Presets[];
extern const PslRingDetectPreset Vdaa_Ring_Detect_Presets[];
extern const PslPcmPreset Vdaa_PCM_Presets[];
extern const PslHybridPreset Vdaa_Hybrid_Presets[];
extern const PslGeneralConfig Vdaa_General_Configuration;
extern const int Vdaa_Country_Preset_Count;

// Every call answers 0 for success.
int PslCreateControlInterface(PslControlInterface** out);
int PslDestroyControlInterface(PslControlInterface** object);
int PslCreateDevice(PslDevice** out);
int PslDestroyDevice(PslDevice** object);
int PslCreateChannel(PslChannel** out);
int PslDestroyChannel(PslChannel** object);

int PslSetControlUser(PslControlInterface* c, void* user);
int PslSetControlReset(PslControlInterface* c, int (*f)(void*, int));
int PslSetControlWriteRegister(PslControlInterface* c, int (*f)(void*, uint8_t, uint8_t, uint8_t));
int PslSetControlReadRegister(PslControlInterface* c, uint8_t (*f)(void*, uint8_t, uint8_t));
int PslSetControlWriteRam(PslControlInterface* c, int (*f)(void*, uint8_t, uint16_t, uint32_t));
int PslSetControlReadRam(PslControlInterface* c, uint32_t (*f)(void*, uint8_t, uint16_t));
int PslSetControlTimerUser(PslControlInterface* c, void* user);
int PslSetControlDelay(PslControlInterface* c, int (*f)(void*, int));
int PslSetControlTimeElapsed(PslControlInterface* c, int (*f)(void*, void*, int*));
int PslSetControlGetTime(PslControlInterface* c, int (*f)(void*, void*));
int PslSetControlSetting(PslControlInterface* c, int setting);

int PslSwInitChannel(PslChannel* channel, uint8_t number, int chipType, PslDevice* device,
                     PslControlInterface* control);
int PslInit(PslChannel** channels, int count);
int PslVdaaInit(PslChannel** channels, const PslGeneralConfig* config, int count);

// The ProSLIC-only set-ups: nothing on a DAA channel.
int PslSetupProslicOnly(PslChannel* channel, int which, int preset);
int PslVdaaCountrySetup(PslChannel* channel, int preset);
int PslVdaaTxGainSetup(PslChannel* channel, int preset);  // registers 38 and 40
int PslVdaaRxGainSetup(PslChannel* channel, int preset);  // registers 39 and 41
int PslVdaaRingDetectSetup(PslChannel* channel, int preset);
int PslVdaaPcmSetup(PslChannel* channel, int preset);
int PslVdaaHybridSetup(PslChannel* channel, int preset);

int PslVdaaReadLineFeed(PslChannel* channel, int8_t* voltage, int16_t* current);
int PslVdaaReadRingDetect(PslChannel* channel, PslRingStatus* status);
// Non-zero while the isolation link to the line side is up.
int PslVdaaLineSideLink(PslChannel* channel);
// The set interrupt sources as items (0 to 7 register 4, 8 register 44 bit
// 3), cleared in the chip; the count of items.
int PslVdaaFetchInterrupts(PslChannel* channel, uint8_t* items, int room);
int PslVdaaClearInterrupts(PslChannel* channel);
enum : uint8_t { PSL_VDAA_OFFHOOK = 3, PSL_VDAA_ONHOOK_MONITOR = 4 };
int PslVdaaSetHook(PslChannel* channel, uint8_t mode);
int PslPcmTimeslotSetup(PslChannel* channel, uint16_t transmit, uint16_t receive);
int PslPcmStart(PslChannel* channel);

// For tests of the code above the API: the next n object creations fail.
void PslFailCreations(int count);
