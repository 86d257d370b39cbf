/*
 * Drives a DAA chip through function pointers that the caller stores in a control interface, so
 * each register access goes out with the channel's number. The expected order is to create the
 * three objects, fill in the control interface, tie them together with PslSwInitChannel, then run
 * PslInit before PslVdaaInit and the presets. Calls that touch the chip first check that tie and
 * refuse with 1, or with 0 where the answer is a state or a count. The one piece of shared state
 * is an atomic count of creations still to fail.
 */
#include "ProSlicApi.h"

#include <atomic>

namespace {

constexpr uint8_t kMask = 3, kInterrupts = 4, kControl1 = 5, kLineStatus = 12;
constexpr uint8_t kCountry[4] = {16, 26, 30, 31};
constexpr uint8_t kRingValidation[3] = {22, 23, 24};
constexpr uint8_t kLoopCurrent = 28, kLoopVoltage = 29, kPcmMode = 33, kTxStart = 34, kRxStart = 36,
                  kTxGain2 = 38, kRxGain2 = 39, kTxGain3 = 40, kRxGain3 = 41, kInterrupts2 = 44,
                  kHybrid = 45;
// These masks belong to different registers, so equal values do not clash: kFrameDetect is for
// register 12, kPcmEnable for 33, kSecondSource for 44, and the others for register 5.
constexpr uint8_t kOffHook = 0x01, kRdtn = 0x04, kOnHookMonitor = 0x08, kRdt = 0x20, kRdtp = 0x40,
                  kFrameDetect = 0x40, kPcmEnable = 0x20, kSecondSource = 0x08;
constexpr int kAudioGainByte = 17;

std::atomic<int> failures{0};

// Takes one failure off the count. A lost or spurious exchange reloads left, so the loop tries
// again with the current value and two threads cannot use up the same failure. Zero or a negative
// count means no failure.
bool Fails() {
    int left = failures.load();
    while (left > 0)
        if (failures.compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

// On a simulated failure the caller's pointer becomes null and the answer is 1, so no stale
// pointer survives.
template <typename T>
int Create(T** out) {
    if (!out)
        return 1;
    *out = Fails() ? nullptr : new T();
    return *out ? 0 : 1;
}

// Deleting null does nothing and the caller's pointer is cleared, so a second call on the same
// pointer still answers 0. Objects that a channel points to are not deleted with it.
template <typename T>
int Destroy(T** object) {
    if (!object)
        return 1;
    delete *object;
    *object = nullptr;
    return 0;
}

// The two register functions may be set after PslSwInitChannel, as they are looked up at each
// call, but before the first call that touches the chip.
bool Bound(const PslChannel* c) {
    return c && c->initialised && c->control && c->control->writeRegister &&
           c->control->readRegister;
}

void Write(PslChannel* c, uint8_t reg, uint8_t value) {
    c->control->writeRegister(c->control->user, c->channel, reg, value);
}

uint8_t Read(PslChannel* c, uint8_t reg) {
    return c->control->readRegister(c->control->user, c->channel, reg);
}

template <typename F>
int Set(PslControlInterface* c, F& field, F value) {
    if (!c)
        return 1;
    field = value;
    return 0;
}

}  // namespace

void PslFailCreations(int count) {
    failures = count;
}

int PslCreateControlInterface(PslControlInterface** out) {
    return Create(out);
}
int PslDestroyControlInterface(PslControlInterface** object) {
    return Destroy(object);
}
int PslCreateDevice(PslDevice** out) {
    return Create(out);
}
int PslDestroyDevice(PslDevice** object) {
    return Destroy(object);
}
int PslCreateChannel(PslChannel** out) {
    return Create(out);
}
int PslDestroyChannel(PslChannel** object) {
    return Destroy(object);
}

int PslSetControlUser(PslControlInterface* c, void* user) {
    return Set(c, c->user, user);
}
int PslSetControlReset(PslControlInterface* c, int (*f)(void*, int)) {
    return Set(c, c->reset, f);
}
int PslSetControlWriteRegister(PslControlInterface* c, int (*f)(void*, uint8_t, uint8_t, uint8_t)) {
    return Set(c, c->writeRegister, f);
}
int PslSetControlReadRegister(PslControlInterface* c, uint8_t (*f)(void*, uint8_t, uint8_t)) {
    return Set(c, c->readRegister, f);
}
int PslSetControlWriteRam(PslControlInterface* c, int (*f)(void*, uint8_t, uint16_t, uint32_t)) {
    return Set(c, c->writeRam, f);
}
int PslSetControlReadRam(PslControlInterface* c, uint32_t (*f)(void*, uint8_t, uint16_t)) {
    return Set(c, c->readRam, f);
}
int PslSetControlTimerUser(PslControlInterface* c, void* user) {
    return Set(c, c->user2, user);
}
int PslSetControlDelay(PslControlInterface* c, int (*f)(void*, int)) {
    return Set(c, c->delay, f);
}
int PslSetControlTimeElapsed(PslControlInterface* c, int (*f)(void*, void*, int*)) {
    return Set(c, c->timeElapsed, f);
}
int PslSetControlGetTime(PslControlInterface* c, int (*f)(void*, void*)) {
    return Set(c, c->getTime, f);
}
int PslSetControlSetting(PslControlInterface* c, int setting) {
    return Set(c, c->setting, setting);
}

// Touches no chip register. The channel keeps plain pointers to the device and the control
// interface, so both must outlive its use. On a refusal the channel stays as it was.
int PslSwInitChannel(PslChannel* channel, uint8_t number, int chipType, PslDevice* device,
                     PslControlInterface* control) {
    if (!channel || !device || !control || chipType != PSL_CHIPTYPE_DAA)
        return 1;
    channel->channel = number;
    channel->chipType = chipType;
    channel->device = device;
    channel->control = control;
    device->chipType = chipType;
    channel->initialised = true;
    return 0;
}

// Stops at the first channel that is not ready; those before it have been reset already. Channels
// that share a control interface cause one reset call each.
int PslInit(PslChannel** channels, int count) {
    for (int i = 0; i < count; ++i) {
        PslChannel* c = channels[i];
        if (!Bound(c) || !c->control->reset || !c->control->delay)
            return 1;
        c->control->reset(c->control->user, 0);
        // No interrupt source until the VDAA set-up chooses them.
        Write(c, kMask, 0x00);
        // Writing 0 to this register clears all eight sources, so nothing from before the reset is
        // reported later.
        Write(c, kInterrupts, 0x00);
    }
    return 0;
}

int PslVdaaInit(PslChannel** channels, const PslGeneralConfig* config, int count) {
    if (!config)
        return 1;
    for (int i = 0; i < count; ++i) {
        PslChannel* c = channels[i];
        if (!Bound(c))
            return 1;
        // Word 4 enables the polarity-reversal interrupt, word 7 the on-hook
        // line monitor, word 12 the second interrupt source.
        Write(c, kMask, config->words[4] ? 0x01 : 0x00);
        // The whole register is written, so the off-hook bit goes to 0 and the line starts
        // on-hook.
        Write(c, kControl1, config->words[7] ? kOnHookMonitor : 0x00);
        Write(c, kInterrupts2, config->words[12] ? 0x80 : 0x00);
    }
    return 0;
}

int PslSetupProslicOnly(PslChannel* channel, int, int) {
    return Bound(channel) ? 0 : 1;
}

int PslVdaaCountrySetup(PslChannel* c, int preset) {
    if (!Bound(c) || preset < 0 || preset >= Vdaa_Country_Preset_Count)
        return 1;
    const PslCountryPreset& p = Vdaa_Country_Presets[preset];
    // Each field is masked to its width before the shift, so an oversized value cannot spill into
    // its neighbour. With ohsSq 1, rz 0 and dcr 1 the register gets 0x41.
    Write(c, kCountry[0], uint8_t((p.ohsSq & 1) << 6 | (p.rz & 1) << 1 | (p.dcr & 1)));
    // For example dcv 3, mini 1 and ilim 0 give 0xC0 | 0x10 = 0xD0.
    Write(c, kCountry[1], uint8_t((p.dcv & 3) << 6 | (p.mini & 3) << 4 | (p.ilim & 1) << 1));
    Write(c, kCountry[2], uint8_t(p.acim & 0x0F));
    Write(c, kCountry[3], uint8_t((p.hbe & 1) << 1));
    return 0;
}

int PslVdaaTxGainSetup(PslChannel* c, int preset) {
    if (!Bound(c) || preset != 0)
        return 1;
    // One byte of the 20-byte record is used, and both transmit gain registers get the same value.
    const uint8_t gain = Vdaa_audioGain_Presets[preset].bytes[kAudioGainByte];
    Write(c, kTxGain2, gain);
    Write(c, kTxGain3, gain);
    return 0;
}

int PslVdaaRxGainSetup(PslChannel* c, int preset) {
    if (!Bound(c) || preset != 0)
        return 1;
    const uint8_t gain = Vdaa_audioGain_Presets[preset].bytes[kAudioGainByte];
    Write(c, kRxGain2, gain);
    Write(c, kRxGain3, gain);
    return 0;
}

int PslVdaaRingDetectSetup(PslChannel* c, int preset) {
    if (!Bound(c) || preset != 0)
        return 1;
    const int32_t* w = Vdaa_Ring_Detect_Presets[preset].words;
    Write(c, kRingValidation[0], uint8_t((w[3] & 3) << 6 | (w[2] & 0x1F)));
    Write(c, kRingValidation[1], uint8_t((w[7] & 1) << 7 | (w[6] & 0x7F)));
    // With w[8] = 1, w[4] = 5 and w[5] = 3 this is 0x80 | 0x28 | 0x03 = 0xAB.
    Write(c, kRingValidation[2], uint8_t((w[8] & 1) << 7 | (w[4] & 0x0F) << 3 | (w[5] & 7)));
    return 0;
}

int PslVdaaPcmSetup(PslChannel* c, int preset) {
    if (!Bound(c) || preset != 0)
        return 1;
    const PslPcmPreset& p = Vdaa_PCM_Presets[preset];
    // Only the enable bit survives from the old value, so a running PCM port stays on while its
    // format changes. With it set, format 3, wideband 0 and tri 1 write 0x3A.
    const uint8_t mode = Read(c, kPcmMode) & kPcmEnable;
    Write(c, kPcmMode,
          uint8_t(mode | (p.format & 3) << 3 | (p.wideband & 1) << 2 | (p.tri & 1) << 1));
    return 0;
}

int PslVdaaHybridSetup(PslChannel* c, int preset) {
    if (!Bound(c) || preset != 0)
        return 1;
    // The eight taps go to consecutive registers, 45 to 52.
    for (int i = 0; i < 8; ++i)
        Write(c, uint8_t(kHybrid + i), Vdaa_Hybrid_Presets[preset].taps[i]);
    return 0;
}

int PslVdaaReadLineFeed(PslChannel* c, int8_t* voltage, int16_t* current) {
    if (!Bound(c) || !voltage || !current)
        return 1;
    *voltage = int8_t(Read(c, kLoopVoltage));
    *current = int16_t(Read(c, kLoopCurrent));
    return 0;
}

int PslVdaaReadRingDetect(PslChannel* c, PslRingStatus* status) {
    if (!Bound(c) || !status)
        return 1;
    const uint8_t r = Read(c, kControl1);
    status->rdtp = (r & kRdtp) != 0;
    status->rdtn = (r & kRdtn) != 0;
    status->rdet = (r & kRdt) != 0;
    return 0;
}

// The answer is a state and not an error code: 0 means no link, and an unbound channel reads the
// same way.
int PslVdaaLineSideLink(PslChannel* c) {
    if (!Bound(c))
        return 0;
    return (Read(c, kLineStatus) & kFrameDetect) != 0;
}

// Register 4 is reported first, lowest bit first, then the second source as item 8. Room for nine
// items holds the largest possible answer.
int PslVdaaFetchInterrupts(PslChannel* c, uint8_t* items, int room) {
    if (!Bound(c) || !items)
        return 0;
    int count = 0;
    const uint8_t sources = Read(c, kInterrupts);
    for (uint8_t bit = 0; bit < 8; ++bit)
        if ((sources & (1u << bit)) && count < room)
            items[count++] = bit;
    // Only the bits just read are written as 0, so a source raised since the read stays set for
    // the next call. Reading 0x05 gives items 0 and 2 and writes 0xFA.
    if (sources)
        Write(c, kInterrupts, uint8_t(~sources));
    const uint8_t second = Read(c, kInterrupts2);
    if ((second & kSecondSource) && count < room) {
        items[count++] = 8;
        // The other bits are written back as read, which keeps the enable bit 0x80 that
        // PslVdaaInit may have set.
        Write(c, kInterrupts2, uint8_t(second & ~kSecondSource));
    }
    return count;
}

// Covers register 4 alone; the second source in register 44 stays until it is fetched.
int PslVdaaClearInterrupts(PslChannel* c) {
    if (!Bound(c))
        return 1;
    Write(c, kInterrupts, 0x00);
    return 0;
}

int PslVdaaSetHook(PslChannel* c, uint8_t mode) {
    if (!Bound(c) || (mode != PSL_VDAA_OFFHOOK && mode != PSL_VDAA_ONHOOK_MONITOR))
        return 1;
    // Off-hook and on-hook monitor exclude each other, so both are cleared before one is set. The
    // ring detect bits are readings and are not written back as ones.
    uint8_t r = Read(c, kControl1) & uint8_t(~(kOffHook | kOnHookMonitor | kRdt | kRdtp | kRdtn));
    r |= mode == PSL_VDAA_OFFHOOK ? kOffHook : kOnHookMonitor;
    Write(c, kControl1, r);
    return 0;
}

int PslPcmTimeslotSetup(PslChannel* c, uint16_t transmit, uint16_t receive) {
    if (!Bound(c))
        return 1;
    // Each 16-bit start is split low byte first: 0x0123 puts 0x23 in register 34 and 0x01 in 35.
    Write(c, kTxStart, uint8_t(transmit));
    Write(c, kTxStart + 1, uint8_t(transmit >> 8));
    Write(c, kRxStart, uint8_t(receive));
    Write(c, kRxStart + 1, uint8_t(receive >> 8));
    return 0;
}

int PslPcmStart(PslChannel* c) {
    if (!Bound(c))
        return 1;
    // Setting just the enable bit keeps the format chosen by PslVdaaPcmSetup.
    Write(c, kPcmMode, uint8_t(Read(c, kPcmMode) | kPcmEnable));
    return 0;
}
