#include "board/Core/VoicePath/DaaAdapter.h"

#include <atomic>
#include <iterator>

#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/FpgaVoicePathCommandSet.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"

// The presets the chip start chooses by index, in the chip API's formats.
const PslCountryPreset Vdaa_Country_Presets[] = {{0, 0, 0, 3, 0, 0, 0, 1},
                                                 {0, 0, 1, 3, 0, 0, 0, 1}};
const int Vdaa_Country_Preset_Count = int(std::size(Vdaa_Country_Presets));
const PslAudioGainPreset Vdaa_audioGain_Presets[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0}}};
const PslRingDetectPreset Vdaa_Ring_Detect_Presets[] = {{{0, 0, 12, 4, 2, 1, 17, 0, 1, 0}}};
const PslPcmPreset Vdaa_PCM_Presets[] = {{3, 0, 0}};
const PslHybridPreset Vdaa_Hybrid_Presets[] = {{{0, 0, 0, 0, 0, 0, 0, 0}}};
const PslGeneralConfig Vdaa_General_Configuration = {
    {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}};

namespace {

constexpr uint16_t kTickMs = 10;
constexpr uint16_t kFeedMs = 250, kSettledAfterMs = 199, kPolarityAfterMs = 149;
constexpr uint8_t kLineSideControl = 6, kRevisions = 11, kLineSideRevision = 13;
constexpr uint8_t kPowerDownLineSide = 0x10;
constexpr uint8_t kSystemSideFault = 0x01, kLineSideFault = 0x02, kIsolationFault = 0x04;
constexpr uint16_t kFaultIds[3] = {SI_EVID_SYS_LINE_FLT, SI_EVID_LINE_SIDE_FLT,
                                   SI_EVID_ISO_CAP_FLT};
constexpr uint8_t kPolarityItem = 0;
constexpr int kInterruptItems = 9;
constexpr uint32_t kChipCheckWaitMs = 100, kPowerCycleWaitMs = 10;
constexpr uint32_t kPcmSlotsPerLine = 16;
// The registers the start writes itself, after the presets: the ring
// validation and the gains the module runs with.
constexpr uint8_t kDirectWrites[][2] = {{22, 0x16}, {24, 0x99}, {38, 0x00},
                                        {40, 0x00}, {39, 0x03}, {41, 0x05}};

std::atomic<uint32_t> timeStamp{0};

uint8_t Read(uint8_t chip, uint8_t reg) {
    return ctrl_ReadRegisterWrapper(nullptr, chip, reg);
}

void Write(uint8_t chip, uint8_t reg, uint8_t value) {
    ctrl_WriteRegisterWrapper(nullptr, chip, reg, value);
}

void Wait(uint32_t ms) {
    board::KModuleSystem::Current().Sleep(ms);
}

bool SystemSideValid(uint8_t revisions) {
    return (revisions & 0x0F) == 5;
}

bool LineSideValid(uint8_t lineRevision, uint8_t revisions) {
    return ((lineRevision >> 2) & 0x0F) == 6 && (revisions >> 4) == 3;
}

// A line side that fails is powered down and up again once.
void PowerCycleLineSide(uint8_t chip) {
    Write(chip, kLineSideControl, kPowerDownLineSide);
    Wait(kPowerCycleWaitMs);
    Write(chip, kLineSideControl, 0x00);
    Wait(kPowerCycleWaitMs);
}

void UpdateFault(AdapterDeviceState& state, uint8_t bit, bool failing, bool& pending,
                 bool powerCycle) {
    if (failing == ((state.Faults & bit) != 0))
        return;
    if (failing && powerCycle)
        PowerCycleLineSide(state.ChipId);
    state.Faults ^= bit;
    state.PendingFaults |= bit;
    pending = true;
}

// Loop voltage without current is an idle line fed by the exchange;
// neither voltage nor current is a line without feed. A flowing loop
// current says nothing either way.
void DetectFeed(SiLineState& line, bool& pending) {
    const bool idleFed = line.LoopVoltage != 0 && line.LoopCurrent == 0;
    const bool dead = line.LoopVoltage == 0 && line.LoopCurrent == 0;
    uint16_t& counter = line.Feed ? line.FeedOffCounter : line.FeedOnCounter;
    uint16_t& other = line.Feed ? line.FeedOnCounter : line.FeedOffCounter;
    if (!(line.Feed ? dead : idleFed)) {
        line.FeedOnCounter = line.FeedOffCounter = 0;
        return;
    }
    other = 0;
    counter = uint16_t(counter + kTickMs);
    if (counter < kFeedMs)
        return;
    counter = 0;
    line.Feed ^= 1;
    line.PolarityCounter = 0;
    line.Pending |= line.Feed ? SI_FEED_EN : SI_FEED_DIS;
    pending = true;
}

void DetectRinging(SiLineState& line, bool& pending) {
    if (!line.Feed || line.OffHook || bool(line.Ringing) == bool(line.RingStatus.rdet))
        return;
    line.Ringing = line.RingStatus.rdet ? 1 : 0;
    line.PolaritySeen = 0;
    line.PolarityCounter = 0;
    line.Pending |= line.Ringing ? SI_RING_ON : SI_RING_OFF;
    pending = true;
}

// A reversal counts on a fed, quiet line held off-hook long enough; a
// second one before the first is confirmed cancels both.
void DetectPolarity(SiLineContext& context, bool& pending) {
    SiLineState& line = *context.State;
    uint8_t items[kInterruptItems];
    const int count = PslVdaaFetchInterrupts(context.Channel, items, kInterruptItems);
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            if (items[i] == kPolarityItem && line.Feed && !line.Ringing && line.Settled)
                line.PolaritySeen = 1;
        PslVdaaClearInterrupts(context.Channel);
    }
    if (line.PolaritySeen) {
        line.PolarityCounter = line.PolarityCounter == 0 ? 1 : 0;
    } else if (line.PolarityCounter != 0) {
        line.PolarityCounter = uint16_t(line.PolarityCounter + kTickMs);
        if (line.PolarityCounter > kPolarityAfterMs) {
            line.PolarityCounter = 0;
            line.Pending |= SI_POLREV;
            pending = true;
        }
    }
    line.PolaritySeen = 0;
}

}  // namespace

int ctrl_ResetWrapper(void*, int) {
    return 0;
}

int ctrl_WriteRegisterWrapper(void*, uint8_t channel, uint8_t reg, uint8_t value) {
    FpgaFxoCommandSet::Ref().WriteRegister(channel, reg, value);
    return 0;
}

uint8_t ctrl_ReadRegisterWrapper(void*, uint8_t channel, uint8_t reg) {
    return FpgaFxoCommandSet::Ref().ReadRegister(channel, reg);
}

int ctrl_WriteRAMWrapper(void*, uint8_t channel, uint16_t address, uint32_t data) {
    FpgaFxoCommandSet::Ref().WriteRam(channel, address, data);
    return 0;
}

uint32_t ctrl_ReadRAMWrapper(void*, uint8_t channel, uint16_t address) {
    return FpgaFxoCommandSet::Ref().ReadRam(channel, address);
}

int time_DelayWrapper(void*, int ms) {
    KHostSystem::Delay(ms > 0 ? unsigned(ms) : 0u);
    return 0;
}

int time_GetTimeWrapper(void*, void*) {
    timeStamp = KHostSystem::GetTick();
    return 0;
}

int time_TimeElapsedWrapper(void*, void*, int* elapsed) {
    if (elapsed)
        *elapsed = int(KHostSystem::GetTick() - timeStamp.load());
    return 0;
}

int SiAllocateObjects(SiControlBlock* block) {
    if (!block)
        return 2;
    SiReleaseObjects(block);
    return PslCreateControlInterface(&block->Control) == 0 ? 0 : 1;
}

int SiReleaseObjects(SiControlBlock* block) {
    if (!block)
        return 2;
    for (int i = 0; i < block->LineCount; ++i)
        PslDestroyChannel(&block->Lines[i]->Channel);
    for (int i = 0; i < block->DeviceCount; ++i)
        PslDestroyDevice(&block->Devices[i]->Device);
    if (block->Control)
        PslDestroyControlInterface(&block->Control);
    *block = SiControlBlock();
    return 0;
}

int SiMakeDeviceObject(uint8_t deviceId, SiControlBlock* block, SiDeviceContext* device,
                       AdapterDeviceState* state) {
    if (!device || !state)
        return 2;
    *state = AdapterDeviceState();
    state->ChipId = deviceId;
    return SiRegisterDevice(block, device, state);
}

int SiRegisterDevice(SiControlBlock* block, SiDeviceContext* device, AdapterDeviceState* state) {
    if (!block || !device || !state)
        return 2;
    if (block->DeviceCount >= kSiMaxDevices)
        return 1;
    *device = SiDeviceContext();
    device->State = state;
    block->Devices[block->DeviceCount++] = device;
    return PslCreateDevice(&device->Device) == 0 ? 0 : 1;
}

int SiMakeLineObject(uint8_t slot, SiControlBlock* block, SiLineContext* line, SiLineState* state,
                     SiDeviceContext* device) {
    if (!block || !line || !state || !device)
        return 2;
    *state = SiLineState();
    state->Channel = slot;
    return SiRegisterLine(block, line, state, device);
}

int SiRegisterLine(SiControlBlock* block, SiLineContext* line, SiLineState* state,
                   SiDeviceContext* device) {
    if (!block || !line || !state || !device)
        return 2;
    if (block->LineCount >= kSiMaxLines)
        return 1;
    *line = SiLineContext();
    line->Device = device;
    line->State = state;
    block->Lines[block->LineCount++] = line;
    if (state->Channel == 0)
        device->Line = line;
    return PslCreateChannel(&line->Channel) == 0 ? 0 : 1;
}

int SiSetupControlInterface(SiControlBlock* block) {
    if (!block || !block->Control)
        return 2;
    PslChannel* channels[kSiMaxLines] = {};
    for (int i = 0; i < block->LineCount; ++i) {
        SiLineContext& line = *block->Lines[i];
        if (!line.Channel || !line.Device->State ||
            PslSwInitChannel(line.Channel, line.Device->State->ChipId, PSL_CHIPTYPE_DAA,
                             line.Device->Device, block->Control) != 0)
            return 1;
        channels[i] = line.Channel;
    }
    PslControlInterface* c = block->Control;
    const bool bound =
        PslSetControlUser(c, block) == 0 && PslSetControlReset(c, &ctrl_ResetWrapper) == 0 &&
        PslSetControlWriteRegister(c, &ctrl_WriteRegisterWrapper) == 0 &&
        PslSetControlReadRegister(c, &ctrl_ReadRegisterWrapper) == 0 &&
        PslSetControlWriteRam(c, &ctrl_WriteRAMWrapper) == 0 &&
        PslSetControlReadRam(c, &ctrl_ReadRAMWrapper) == 0 &&
        PslSetControlTimerUser(c, block) == 0 && PslSetControlDelay(c, &time_DelayWrapper) == 0 &&
        PslSetControlTimeElapsed(c, &time_TimeElapsedWrapper) == 0 &&
        PslSetControlGetTime(c, &time_GetTimeWrapper) == 0 && PslSetControlSetting(c, 0) == 0;
    if (!bound)
        return 1;
    if (PslInit(channels, block->LineCount) != 0 ||
        PslVdaaInit(channels, &Vdaa_General_Configuration, block->LineCount) != 0)
        return 1;
    return 0;
}

int SiInitDevice(SiDeviceContext* device, const uint16_t (&profile)[kSiProfileWords]) {
    if (!device || !device->State)
        return 2;
    const uint8_t chip = device->State->ChipId;
    const uint8_t first = Read(chip, kRevisions);
    Wait(kChipCheckWaitMs);
    const uint8_t lineRevision = Read(chip, kLineSideRevision);
    const uint8_t second = Read(chip, kRevisions);
    if (!SystemSideValid(first) || !LineSideValid(lineRevision, second))
        return 1;
    if (SiLineContext* line = device->Line) {
        PslChannel* c = line->Channel;
        for (int word = 0; word < 5; ++word)
            if (PslSetupProslicOnly(c, word, profile[word]) != 0)
                return 1;
        if (PslVdaaCountrySetup(c, profile[10]) != 0 || PslVdaaRxGainSetup(c, profile[11]) != 0 ||
            PslVdaaTxGainSetup(c, profile[11]) != 0 ||
            PslVdaaRingDetectSetup(c, profile[12]) != 0 || PslVdaaPcmSetup(c, profile[13]) != 0 ||
            PslVdaaHybridSetup(c, profile[14]) != 0)
            return 1;
    }
    for (const auto& write : kDirectWrites)
        Write(chip, write[0], write[1]);
    device->State->InitComplete = true;
    return 0;
}

int SiApiTick(SiDeviceContext* device, bool* pending) {
    if (!device || !device->State || !pending)
        return 2;
    AdapterDeviceState& state = *device->State;
    *pending = state.InitComplete;
    state.TimeMs += kTickMs;
    SiLineContext* context = device->Line;
    if (!context || !context->State)
        return 0;
    const uint8_t chip = state.ChipId;
    const uint8_t first = Read(chip, kRevisions);
    UpdateFault(state, kSystemSideFault, !SystemSideValid(first), *pending, false);
    const uint8_t lineRevision = Read(chip, kLineSideRevision);
    const uint8_t second = Read(chip, kRevisions);
    UpdateFault(state, kLineSideFault, !LineSideValid(lineRevision, second), *pending, true);
    UpdateFault(state, kIsolationFault, PslVdaaLineSideLink(context->Channel) == 0, *pending, true);
    SiLineState& line = *context->State;
    PslVdaaReadLineFeed(context->Channel, &line.LoopVoltage, &line.LoopCurrent);
    DetectFeed(line, *pending);
    PslVdaaReadRingDetect(context->Channel, &line.RingStatus);
    DetectRinging(line, *pending);
    if (line.OffHook && !line.Settled) {
        line.HookCounter = uint16_t(line.HookCounter + kTickMs);
        if (line.HookCounter > kSettledAfterMs) {
            line.HookCounter = 0;
            line.Settled = 1;
        }
    }
    DetectPolarity(*context, *pending);
    return 0;
}

int SiGetEvent(SiDeviceContext* device, AdapterEvent* event) {
    if (!device || !device->State || !event)
        return 2;
    AdapterDeviceState& state = *device->State;
    *event = AdapterEvent();
    event->DeviceId = state.ChipId;
    event->SiDevice = device;
    for (int i = 0; i < 3; ++i) {
        const uint8_t bit = uint8_t(1u << i);
        if (!(state.PendingFaults & bit))
            continue;
        state.PendingFaults &= uint8_t(~bit);
        event->Category = SI_EVCAT_FAULT;
        event->Id = kFaultIds[i];
        event->Data = (state.Faults & bit) ? 1 : 0;
        return 1;
    }
    if (state.InitComplete) {
        state.InitComplete = false;
        event->Category = SI_EVCAT_RESPONSE;
        event->Id = SI_EVID_DEV_INIT_CMP;
        return 1;
    }
    SiLineContext* line = device->Line;
    if (!line || !line->State || line->State->Pending == 0)
        return 0;
    SiLineState& lineState = *line->State;
    const uint8_t bit = uint8_t(lineState.Pending & -lineState.Pending);
    lineState.Pending &= uint8_t(~bit);
    event->Category = SI_EVCAT_LINE;
    event->Id = bit;
    event->Channel = 0;
    event->SiLine = line;
    return 1;
}

int SiSetHookState(SiLineContext* line, uint8_t mode) {
    if (!line || !line->State)
        return 2;
    SiLineState& state = *line->State;
    if (mode == SI_HOOK_OFF) {
        state.OffHook = 1;
        state.HookCounter = 0;
        state.Settled = 0;
    } else if (mode == SI_HOOK_ON_MONITOR) {
        state.OffHook = 0;
        state.Settled = 0;
    } else {
        return 0;
    }
    PslVdaaSetHook(line->Channel, mode);
    return 0;
}

int SiSetupPcm(SiLineContext* line, uint32_t index) {
    if (!line)
        return 2;
    const uint16_t start = uint16_t(kPcmSlotsPerLine * (index % 4) + 1);
    PslPcmTimeslotSetup(line->Channel, start, start);
    PslPcmStart(line->Channel);
    return 0;
}
