#include "board/Core/VoicePath/FxoHiAdapter.h"

#include <initializer_list>

#include "VpApi.h"

namespace {

constexpr uint8_t kAll = 0xFF;
constexpr uint8_t kRevision = 0x73, kSignal = 0x55, kLineStatus = 0x53, kLineControl = 0x52;
constexpr uint8_t kRevisionLow = 20, kRevisionHigh = 254;
constexpr uint8_t kClockFault = 0x20, kChannelReady = 0x40;
constexpr int kClockChecks = 9;
constexpr uint8_t kControlBit = 0x04;
constexpr uint8_t kTickMs = 10;
constexpr uint8_t kNoRing = 0x01, kNotInUse = 0x02, kNormalPolarity = 0x08, kFeed = 0x10;

uint8_t Selection(uint8_t channel) {
    return uint8_t(1u << channel);
}

void Write(uint8_t chip, uint8_t channels, uint8_t command, uint8_t value) {
    BoardMpiCommand(chip, channels, command, 1, &value);
}

uint8_t Read(uint8_t chip, uint8_t channels, uint8_t command) {
    uint8_t value = 0;
    BoardMpiCommand(chip, channels, command, 1, &value);
    return value;
}

bool RevisionValid(uint8_t code) {
    return code >= kRevisionLow && code <= kRevisionHigh;
}

void InitChannel(uint8_t chip, uint8_t channel) {
    const uint8_t select = Selection(channel);
    const uint8_t slot = uint8_t(chip * 4 + channel);
    BoardMpiCommand(chip, select, 0x02, 0, nullptr);
    BoardSysWait(3);
    uint8_t unused[2] = {};
    BoardMpiCommand(chip, select, 0x81, 2, unused);
    Write(chip, select, 0x50, 0x00);
    Write(chip, select, 0x54, 0x04);
    Write(chip, select, kLineControl, 0x04);
    Write(chip, select, 0x70, 0x40);
    Write(chip, select, 0x60, 0x00);
    Write(chip, select, 0x40, slot);
    Write(chip, select, 0x42, slot);
    uint8_t gains[4] = {0x06, 0x06, 0x06, 0x06};
    BoardMpiCommand(chip, select, 0x0E, 4, gains);
}

// One fault bit of the chip: a change is remembered for LeGetEvent.
void UpdateFault(AdapterDeviceState& state, uint8_t bit, bool present, bool& pending) {
    if (present == ((state.Faults & bit) != 0))
        return;
    state.Faults ^= bit;
    state.PendingFaults |= bit;
    pending = true;
}

// One debounced detector: the counter of the condition grows while it
// holds and clears the opposite one; at its limit the line's counters
// start again and the event is pending.
struct KDetector {
    uint8_t LeLineState::*counter;
    uint8_t LeLineState::*opposite;
    uint8_t limit;
};

bool Count(LeLineState& line, const KDetector& detector) {
    line.*(detector.opposite) = 0;
    line.*(detector.counter) = uint8_t(line.*(detector.counter) + kTickMs);
    if (line.*(detector.counter) < detector.limit)
        return false;
    LeResetLineCounters(&line);
    return true;
}

bool Has(uint8_t s, uint8_t set, uint8_t clear = 0) {
    return (s & set) == set && (s & clear) == 0;
}

bool Detect(LeLineState& line, uint8_t s) {
    bool raised = false;
    auto raise = [&](uint8_t event) {
        line.Pending |= event;
        raised = true;
    };
    if (!(line.Status & kFeed)) {
        if (Has(s, kFeed) && Count(line, {&LeLineState::FeedOn, &LeLineState::FeedOff, 250})) {
            line.Status |= kFeed;
            raise(LE_FEED_EN);
        }
    } else if (Has(s, 0, kFeed) && Count(line, {&LeLineState::FeedOff, &LeLineState::FeedOn, 250})) {
        line.Status = 0x0F;
        raise(LE_FEED_DIS);
    }
    if (!(line.Status & kNotInUse)) {
        if (Has(s, kFeed | kNotInUse) &&
            Count(line, {&LeLineState::NotInUse, &LeLineState::InUse, 200})) {
            line.Status |= kNotInUse;
            raise(LE_LNIU);
        }
    } else if (Has(s, kFeed, kNotInUse) &&
               Count(line, {&LeLineState::InUse, &LeLineState::NotInUse, 200})) {
        line.Status &= uint8_t(~kNotInUse);
        raise(LE_LIU);
    }
    if (!(line.Status & kNormalPolarity)) {
        if (Has(s, kFeed | kNormalPolarity) &&
            Count(line, {&LeLineState::PolarityNormal, &LeLineState::PolarityReversed, 150})) {
            line.Status |= kNormalPolarity;
            raise(LE_POLNORM);
        }
    } else if (Has(s, kFeed, kNormalPolarity) &&
               Count(line, {&LeLineState::PolarityReversed, &LeLineState::PolarityNormal, 150})) {
        line.Status &= uint8_t(~kNormalPolarity);
        raise(LE_POLREV);
    }
    // Ringing swings the polarity: while the ring detector counts, the
    // polarity detector starts again.
    const bool ringing = !(line.Status & kNoRing);
    const bool ringCondition =
        ringing ? Has(s, kFeed | kNotInUse | kNoRing) : Has(s, kFeed | kNotInUse, kNoRing);
    if (ringCondition) {
        line.PolarityNormal = line.PolarityReversed = 0;
        if (ringing && Count(line, {&LeLineState::RingOff, &LeLineState::RingOn, 150})) {
            line.Status |= kNoRing;
            raise(LE_RING_OFF);
        } else if (!ringing && Count(line, {&LeLineState::RingOn, &LeLineState::RingOff, 100})) {
            line.Status &= uint8_t(~kNoRing);
            raise(LE_RING_ON);
        }
    }
    return raised;
}

}  // namespace

int LeMakeDeviceObject(uint8_t deviceId, LeDeviceContext* device, AdapterDeviceState* state) {
    if (!device || !state)
        return 2;
    *state = AdapterDeviceState();
    state->ChipId = deviceId;
    return LeMakeDeviceContext(device, state);
}

int LeMakeDeviceContext(LeDeviceContext* device, AdapterDeviceState* state) {
    if (!device || !state)
        return 2;
    device->State = state;
    for (LeLineContext*& line : device->Lines)
        line = nullptr;
    return 0;
}

int LeMakeLineObject(uint8_t channel, LeLineContext* line, LeLineState* state,
                     LeDeviceContext* device) {
    if (!line || !state || !device || channel >= kLeChannels)
        return 2;
    *state = LeLineState();
    state->Channel = channel;
    return LeMakeLineContext(line, state, device);
}

int LeMakeLineContext(LeLineContext* line, LeLineState* state, LeDeviceContext* device) {
    if (!line || !state || !device || state->Channel >= kLeChannels)
        return 2;
    line->Device = device;
    line->State = state;
    device->Lines[state->Channel] = line;
    return 0;
}

int LeResetLineCounters(LeLineState* state) {
    if (!state)
        return 2;
    state->FeedOn = state->FeedOff = state->NotInUse = state->InUse = 0;
    state->PolarityNormal = state->PolarityReversed = state->RingOn = state->RingOff = 0;
    return 0;
}

int LeInitDevice(LeDeviceContext* device) {
    if (!device || !device->State)
        return 2;
    const uint8_t chip = device->State->ChipId;
    uint8_t reset[16];
    for (uint8_t& byte : reset)
        byte = 0x06;
    reset[15] = 0x04;
    BoardMpiCommand(chip, kAll, 0x06, sizeof reset, reset);
    BoardSysWait(20);
    Write(chip, kAll, 0x46, 0x92);
    if (!RevisionValid(Read(chip, kAll, kRevision)))
        return 1;
    bool clockSettled = false;
    for (int check = 0; check < kClockChecks && !clockSettled; ++check) {
        BoardSysWait(100);
        clockSettled = !(Read(chip, kAll, kSignal) & kClockFault);
    }
    if (!clockSettled)
        return 1;
    Write(chip, kAll, 0x6C, 0xFF);
    Write(chip, kAll, 0xC8, 0x3C);
    Write(chip, kAll, 0x44, 0x40);
    for (uint8_t channel = 0; channel < kLeChannels; ++channel)
        InitChannel(chip, channel);
    device->State->InitComplete = true;
    return 0;
}

int LeApiTick(LeDeviceContext* device, bool* pending) {
    if (!device || !device->State || !pending)
        return 2;
    AdapterDeviceState& state = *device->State;
    const uint8_t chip = state.ChipId;
    *pending = state.InitComplete;
    state.TimeMs += kTickMs;
    UpdateFault(state, 0x01, !RevisionValid(Read(chip, kAll, kRevision)), *pending);
    UpdateFault(state, 0x02, (Read(chip, 0x01, kSignal) & kClockFault) != 0, *pending);
    for (uint8_t channel = 0; channel < kLeChannels; ++channel) {
        LeLineContext* line = device->Lines[channel];
        if (!line || !line->State)
            continue;
        if (!(Read(chip, Selection(channel), kSignal) & kChannelReady))
            continue;
        if (Detect(*line->State, Read(chip, Selection(channel), kLineStatus)))
            *pending = true;
    }
    return 0;
}

int LeGetEvent(LeDeviceContext* device, AdapterEvent* event) {
    if (!device || !device->State || !event)
        return 2;
    AdapterDeviceState& state = *device->State;
    *event = AdapterEvent();
    event->DeviceId = state.ChipId;
    event->Device = device;
    for (uint8_t bit : {uint8_t(0x01), uint8_t(0x02)}) {
        if (!(state.PendingFaults & bit))
            continue;
        state.PendingFaults &= uint8_t(~bit);
        event->Category = LE_EVCAT_FAULT;
        event->Id = bit == 0x01 ? LE_EVID_RCN_FLT : LE_EVID_CLK_FLT;
        event->Data = (state.Faults & bit) ? 1 : 0;
        return 1;
    }
    if (state.InitComplete) {
        state.InitComplete = false;
        event->Category = LE_EVCAT_RESPONSE;
        event->Id = LE_EVID_DEV_INIT_CMP;
        return 1;
    }
    for (uint8_t channel = 0; channel < kLeChannels; ++channel) {
        LeLineContext* line = device->Lines[channel];
        if (!line || !line->State || line->State->Pending == 0)
            continue;
        LeLineState& lineState = *line->State;
        const uint8_t bit = uint8_t(lineState.Pending & -lineState.Pending);
        lineState.Pending &= uint8_t(~bit);
        event->Category = LE_EVCAT_LINE;
        event->Id = bit;
        event->Channel = channel;
        event->Line = line;
        // While events are disabled the control bit follows the line's use.
        if (lineState.EventsDisabled && (bit == LE_LIU || bit == LE_LNIU))
            LeWriteLineControlBit(line, bit == LE_LNIU);
        return 1;
    }
    return 0;
}

int LeSetHighImpedanceEvents(LeLineContext* line, bool disabled) {
    if (!line || !line->State)
        return 2;
    line->State->EventsDisabled = disabled ? 1 : 0;
    return LeWriteLineControlBit(line, disabled);
}

int LeWriteLineControlBit(LeLineContext* line, bool value) {
    if (!line || !line->State || !line->Device || !line->Device->State)
        return 2;
    const uint8_t chip = line->Device->State->ChipId;
    const uint8_t select = Selection(line->State->Channel);
    uint8_t control = Read(chip, select, kLineControl | 1);
    control = value ? uint8_t(control | kControlBit) : uint8_t(control & ~kControlBit);
    Write(chip, select, kLineControl, control);
    return 0;
}
