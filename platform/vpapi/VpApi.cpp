/*
 * Drives a line chip through BoardMpiCommand and turns changes in its polled bits into queued
 * events. A device object is made first, then its lines, then VpInitDevice resets the chip and
 * loads the profiles; until that succeeds VpApiTick does not poll. Each tick compares fresh fault
 * and signal bits with the last ones kept in the objects and queues the differences, which
 * VpGetEvent hands out. The caller owns the contexts and objects, which are linked by plain
 * pointers and must outlive their use.
 */
#include "VpApi.h"

namespace {

constexpr uint8_t kAllChannels = 0x03;
constexpr uint8_t kReset = 0x02, kProductCode = 0x73, kSlots = 0x40, kSignals = 0x4D,
                  kFaults = 0x4F, kGain = 0x50, kLineState = 0x56, kCodec = 0x60,
                  kCalibrate = 0x7C;
// Entry i here, in the length table and in the profile array of VpInitDevice belong together, so
// all three must keep the same order.
constexpr uint8_t kProfileCommands[4] = {0xE0, 0xE2, 0xE4, 0xE6};
constexpr uint32_t kProfileLengths[4] = {VP_DEVICE_PROFILE_LENGTH, VP_AC_PROFILE_LENGTH,
                                         VP_DC_PROFILE_LENGTH, VP_RING_PROFILE_LENGTH};
constexpr uint8_t kFxoProfileCommands[3] = {0xE0, 0xEA, 0xEC};
constexpr uint32_t kFxoProfileLengths[3] = {VP_FXO_DEVICE_PROFILE_LENGTH, VP_FXO_AC_PROFILE_LENGTH,
                                            VP_FXO_DIALING_PROFILE_LENGTH};
constexpr uint8_t kOffHook = 0x01, kGroundKey = 0x02, kCalibrated = 0x04;
constexpr uint8_t kRinging = 0x08, kFeed = 0x10, kReversed = 0x20, kInUse = 0x40;
// The reset settles in 1 ms.
constexpr uint16_t kResetWait = 8;
// Indexed by bit number in the fault byte: bit 2 gives VP_DEV_EVID_THERM_FLT.
constexpr uint8_t kFaultIds[4] = {VP_DEV_EVID_BAT_FLT, VP_DEV_EVID_CLK_FLT, VP_DEV_EVID_THERM_FLT,
                                  VP_DEV_EVID_DC_FLT};

// Channel 0 gives 0x01 and channel 1 gives 0x02; together they make kAllChannels.
uint8_t ChannelBit(const VpLineCtxType* line) {
    return uint8_t(1u << line->pLineObj->channelId);
}

// Has to pass before ChannelBit or DeviceId is used, since those follow the pointers unchecked.
bool Valid(const VpLineCtxType* line) {
    return line && line->pLineObj && line->pDevCtx && line->pDevCtx->pDevObj;
}

uint8_t DeviceId(const VpLineCtxType* line) {
    return line->pDevCtx->pDevObj->deviceId;
}

// A set bit suppresses the event. A mask of 0x0003 for the signaling category silences both hook
// events but leaves the ground key ones.
bool Masked(const VpDevObjType& device, uint8_t category, uint16_t id) {
    return category < VP_EVENT_CATEGORIES && (device.eventMask[category] & id) != 0;
}

// Events beyond the queue's room are lost; the chip's state is read again
// at every tick, so only a report goes, never a state.
void Queue(VpDevCtxType* devCtx, VpLineCtxType* line, uint8_t category, uint16_t id,
           uint16_t data) {
    VpDevObjType& device = *devCtx->pDevObj;
    if (Masked(device, category, id) || device.queued >= VP_EVENT_QUEUE)
        return;
    VpEventType& event = device.queue[device.queued++];
    event = VpEventType();
    event.eventCategory = category;
    event.eventId = id;
    event.eventData = data;
    event.deviceId = device.deviceId;
    event.channelId = line ? line->pLineObj->channelId : 0;
    event.pLineCtx = line;
    event.pDevCtx = devCtx;
}

bool ProductCodeValid(uint8_t deviceId, uint8_t deviceType) {
    // Starts at zero, which matches neither code, so a read that leaves the buffer untouched
    // counts as no chip.
    uint8_t code[2] = {};
    BoardMpiCommand(deviceId, 0x01, kProductCode, 2, code);
    if (deviceType == VP_DEV_880_SERIES)
        return code[0] == 0x04 && code[1] == 0xB3;
    return code[0] == 0x02 && code[1] == 0x01;
}

// An FXO line reports what the exchange does on it.
void TickFxoLine(VpDevCtxType* devCtx, VpLineCtxType* line, uint8_t changed, uint8_t signals) {
    const struct {
        uint8_t bit;
        uint16_t set, cleared;
    } kEvents[] = {{kFeed, VP_LINE_EVID_FEED_EN, VP_LINE_EVID_FEED_DIS},
                   {kRinging, VP_LINE_EVID_RING_ON, VP_LINE_EVID_RING_OFF},
                   {kInUse, VP_LINE_EVID_LIU, VP_LINE_EVID_LNIU}};
    for (const auto& e : kEvents)
        if (changed & e.bit)
            Queue(devCtx, line, VP_EVCAT_FXO, (signals & e.bit) ? e.set : e.cleared, 0);
    // Polarity has one event id for both directions; the data tells them apart, 1 for reversed and
    // 0 for normal.
    if (changed & kReversed)
        Queue(devCtx, line, VP_EVCAT_FXO, VP_LINE_EVID_POLREV, (signals & kReversed) ? 1 : 0);
}

void TickLine(VpDevCtxType* devCtx, VpLineCtxType* line, uint8_t signals) {
    VpLineObjType& object = *line->pLineObj;
    // Only bits that differ from the last tick are reported: going from 0x01 to 0x03 gives 0x02, a
    // ground key event and no second off-hook.
    const uint8_t changed = uint8_t(signals ^ object.signals);
    // Saved before anything is queued, so a masked or lost event is not raised again on the next
    // tick.
    object.signals = signals;
    if (object.termType == VP_TERM_FXO_GENERIC) {
        TickFxoLine(devCtx, line, changed, signals);
        return;
    }
    if (changed & kOffHook)
        Queue(devCtx, line, VP_EVCAT_SIGNALING,
              (signals & kOffHook) ? VP_LINE_EVID_HOOK_OFF : VP_LINE_EVID_HOOK_ON, 0);
    if (changed & kGroundKey)
        Queue(devCtx, line, VP_EVCAT_SIGNALING,
              (signals & kGroundKey) ? VP_LINE_EVID_GKEY_DET : VP_LINE_EVID_GKEY_REL, 0);
    // Tests the bit itself rather than its change; clearing the flag keeps a bit that stays set
    // from being reported at every tick.
    if (object.calibrating && (signals & kCalibrated)) {
        object.calibrating = false;
        Queue(devCtx, line, VP_EVCAT_RESPONSE, VP_EVID_CAL_CMP, 0);
    }
}

}  // namespace

// Resets both structures, including the line links, so lines must be made after this call. Nothing
// is sent to the chip.
VpStatusType VpMakeDeviceObject(uint8_t deviceType, uint8_t deviceId, VpDevCtxType* devCtx,
                                VpDevObjType* devObj) {
    if (!devCtx || !devObj)
        return VP_STATUS_INVALID_ARG;
    if (deviceType != VP_DEV_880_SERIES && deviceType != VP_DEV_890_SERIES)
        return VP_STATUS_INVALID_ARG;
    *devObj = VpDevObjType();
    devObj->deviceId = deviceId;
    devObj->deviceType = deviceType;
    *devCtx = VpDevCtxType();
    devCtx->pDevObj = devObj;
    return VP_STATUS_SUCCESS;
}

VpStatusType VpMakeLineObject(uint8_t termType, uint8_t channelId, VpLineCtxType* lineCtx,
                              VpLineObjType* lineObj, VpDevCtxType* devCtx) {
    // The channel limit also protects later uses of channelId as an index into the two signal
    // bytes.
    if (!lineCtx || !lineObj || !devCtx || !devCtx->pDevObj || channelId >= VP_MAX_LINES_PER_DEVICE)
        return VP_STATUS_INVALID_ARG;
    *lineObj = VpLineObjType();
    lineObj->channelId = channelId;
    lineObj->termType = termType;
    lineCtx->pDevCtx = devCtx;
    lineCtx->pLineObj = lineObj;
    devCtx->pLineCtx[channelId] = lineCtx;
    return VP_STATUS_SUCCESS;
}

VpStatusType VpInitDevice(VpDevCtxType* devCtx, const VpProfile* device, const VpProfile* ac,
                          const VpProfile* dc, const VpProfile* ring, const VpProfile* fxoAc,
                          const VpProfile* fxoConfig) {
    if (!devCtx || !devCtx->pDevObj)
        return VP_STATUS_INVALID_ARG;
    VpDevObjType& object = *devCtx->pDevObj;
    const bool fxo = object.deviceType == VP_DEV_890_SERIES;
    const VpProfile* fxsProfiles[4] = {device, ac, dc, ring};
    const VpProfile* fxoProfiles[3] = {device, fxoAc, fxoConfig};
    const VpProfile* const* profiles = fxo ? fxoProfiles : fxsProfiles;
    const int count = fxo ? 3 : 4;
    const uint32_t* lengths = fxo ? kFxoProfileLengths : kProfileLengths;
    const uint8_t* commands = fxo ? kFxoProfileCommands : kProfileCommands;
    // Lengths must match exactly, and the check comes before the reset, so a refused profile
    // leaves the chip and the object as they were.
    for (int i = 0; i < count; ++i)
        if (!profiles[i] || !profiles[i]->data || profiles[i]->length != lengths[i])
            return VP_STATUS_ERR_PROFILE;
    // Stays false if the product code is wrong, which keeps VpApiTick from polling a chip that was
    // not set up. Events from before the reset are dropped.
    object.initialised = false;
    object.queued = 0;
    BoardMpiCommand(object.deviceId, kAllChannels, kReset, 0, nullptr);
    BoardSysWait(kResetWait);
    if (!ProductCodeValid(object.deviceId, object.deviceType))
        return VP_STATUS_NO_CHIP;
    // The longest accepted profile is 246 bytes, so the length fits the hook's uint8_t. The cast
    // is needed because the hook uses one data pointer for both reads and writes.
    for (int i = 0; i < count; ++i)
        BoardMpiCommand(object.deviceId, kAllChannels, commands[i], uint8_t(profiles[i]->length),
                        const_cast<uint8_t*>(profiles[i]->data));
    // With the old bits at zero, the first tick reports whatever is already set: a phone off-hook
    // at start raises VP_LINE_EVID_HOOK_OFF.
    object.faults = 0;
    for (VpLineCtxType* line : devCtx->pLineCtx)
        if (line)
            line->pLineObj->signals = 0;
    object.initialised = true;
    Queue(devCtx, nullptr, VP_EVCAT_RESPONSE, VP_DEV_EVID_DEV_INIT_CMP, 0);
    return VP_STATUS_SUCCESS;
}

// The option decides what value points to: one uint16_t per event category for the mask, two bytes
// for the time slots, an int for the codec.
VpStatusType VpSetOption(VpLineCtxType* lineCtx, VpDevCtxType* devCtx, uint8_t option,
                         const void* value) {
    if (!value)
        return VP_STATUS_INVALID_ARG;
    if (!lineCtx) {
        if (!devCtx || !devCtx->pDevObj || option != VP_OPTION_ID_EVENT_MASK)
            return VP_STATUS_INVALID_ARG;
        // Masks act when an event is queued, so events already waiting are still delivered.
        const auto* masks = static_cast<const uint16_t*>(value);
        for (int i = 0; i < VP_EVENT_CATEGORIES; ++i)
            devCtx->pDevObj->eventMask[i] = masks[i];
        return VP_STATUS_SUCCESS;
    }
    if (!Valid(lineCtx))
        return VP_STATUS_INVALID_ARG;
    if (option == VP_OPTION_ID_TIMESLOT) {
        uint8_t slots[2] = {static_cast<const uint8_t*>(value)[0],
                            static_cast<const uint8_t*>(value)[1]};
        BoardMpiCommand(DeviceId(lineCtx), ChannelBit(lineCtx), kSlots, 2, slots);
        return VP_STATUS_SUCCESS;
    }
    if (option == VP_OPTION_ID_CODEC) {
        uint8_t codec = uint8_t(*static_cast<const int*>(value));
        BoardMpiCommand(DeviceId(lineCtx), ChannelBit(lineCtx), kCodec, 1, &codec);
        return VP_STATUS_SUCCESS;
    }
    return VP_STATUS_INVALID_ARG;
}

// Returns without waiting; a later VpApiTick sees the done bit and queues VP_EVID_CAL_CMP. That
// needs polling, hence the check that the device is initialised.
VpStatusType VpCalLine(VpLineCtxType* lineCtx) {
    if (!Valid(lineCtx))
        return VP_STATUS_INVALID_ARG;
    if (!lineCtx->pDevCtx->pDevObj->initialised)
        return VP_STATUS_DEVICE_NOT_INIT;
    lineCtx->pLineObj->calibrating = true;
    BoardMpiCommand(DeviceId(lineCtx), ChannelBit(lineCtx), kCalibrate, 0, nullptr);
    return VP_STATUS_SUCCESS;
}

VpStatusType VpSetLineState(VpLineCtxType* lineCtx, uint8_t state) {
    if (!Valid(lineCtx))
        return VP_STATUS_INVALID_ARG;
    BoardMpiCommand(DeviceId(lineCtx), ChannelBit(lineCtx), kLineState, 1, &state);
    return VP_STATUS_SUCCESS;
}

VpStatusType VpGetLineState(VpLineCtxType* lineCtx, uint8_t* state) {
    if (!Valid(lineCtx) || !state)
        return VP_STATUS_INVALID_ARG;
    // Setting the low bit turns the write command 0x56 into its read, 0x57.
    BoardMpiCommand(DeviceId(lineCtx), ChannelBit(lineCtx), kLineState | 1, 1, state);
    return VP_STATUS_SUCCESS;
}

VpStatusType VpGetLineStatus(VpLineCtxType* lineCtx, uint8_t input, bool* status) {
    if (!Valid(lineCtx) || !status || input != VP_INPUT_HOOK)
        return VP_STATUS_INVALID_ARG;
    uint8_t signals[2] = {};
    // Reads the chip and leaves the stored signals alone, so the next tick still finds a hook
    // change and queues its event. The answer holds one byte per channel, whichever line asks.
    BoardMpiCommand(DeviceId(lineCtx), kAllChannels, kSignals, 2, signals);
    *status = (signals[lineCtx->pLineObj->channelId] & kOffHook) != 0;
    return VP_STATUS_SUCCESS;
}

VpStatusType VpSetRelGain(VpLineCtxType* lineCtx, uint16_t transmit, uint16_t receive) {
    if (!Valid(lineCtx))
        return VP_STATUS_INVALID_ARG;
    // Only the high byte of each gain is sent: 0x4000 becomes 0x40, and the low eight bits are
    // dropped.
    uint8_t gains[2] = {uint8_t(transmit >> 8), uint8_t(receive >> 8)};
    BoardMpiCommand(DeviceId(lineCtx), ChannelBit(lineCtx), kGain, 2, gains);
    // Queued right after the command, without waiting for a tick.
    Queue(lineCtx->pDevCtx, lineCtx, VP_EVCAT_RESPONSE, VP_EVID_GAIN_CMP, 0);
    return VP_STATUS_SUCCESS;
}

VpStatusType VpApiTick(VpDevCtxType* devCtx, bool* pending) {
    if (!devCtx || !devCtx->pDevObj || !pending)
        return VP_STATUS_INVALID_ARG;
    VpDevObjType& device = *devCtx->pDevObj;
    // An uninitialised device is not an error: the poll is skipped and pending still reflects the
    // queue.
    if (device.initialised) {
        uint8_t faults = 0;
        BoardMpiCommand(device.deviceId, kAllChannels, kFaults, 1, &faults);
        const uint8_t changed = uint8_t(faults ^ device.faults);
        device.faults = faults;
        // If the fault byte goes from 0x00 to 0x04, the thermal event is queued with data 1; when
        // it returns to 0x00, the same event comes with data 0.
        for (int bit = 0; bit < 4; ++bit)
            if (changed & (1u << bit))
                Queue(devCtx, nullptr, VP_EVCAT_FAULT, kFaultIds[bit], (faults >> bit) & 1);
        uint8_t signals[2] = {};
        BoardMpiCommand(device.deviceId, kAllChannels, kSignals, 2, signals);
        for (int channel = 0; channel < VP_MAX_LINES_PER_DEVICE; ++channel)
            if (VpLineCtxType* line = devCtx->pLineCtx[channel])
                TickLine(devCtx, line, signals[channel]);
    }
    *pending = device.queued > 0;
    return VP_STATUS_SUCCESS;
}

bool VpGetEvent(VpDevCtxType* devCtx, VpEventType* event) {
    if (!devCtx || !devCtx->pDevObj || !event || devCtx->pDevObj->queued == 0)
        return false;
    VpDevObjType& device = *devCtx->pDevObj;
    *event = device.queue[0];
    // Moves the rest down so the oldest stays at index 0 and Queue can append at index queued.
    for (int i = 1; i < device.queued; ++i)
        device.queue[i - 1] = device.queue[i];
    --device.queued;
    return true;
}
