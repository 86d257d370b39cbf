#include "board/Core/EventSenders.h"

#include <string>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/R2Manager.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/SystemInfo.h"

using namespace KRiviz;

namespace {

constexpr uint32_t kWholeFrame = KHdlcBuffer::CompleteFrame;
constexpr uint32_t kTimeSlotsPerLink = 30;

template <typename T>
void SendValue(uint16_t code, uint32_t item, T value) {
    SendItemEvent(code, item, rozozi::KPlainData<T>(value));
}

// The board R2 engine when the link runs R2 on the module.
R2Manager* BoardR2Of(uint32_t link) {
    R2Manager* r2 = MessageHandler::R2M;
    return r2 && r2->IsLinkEnabled(link) ? r2 : nullptr;
}

// The first slot holds an E1 high-impedance module: the module watches a
// trunk passively.
bool IsMonitoringModule() {
    constexpr uint32_t kE1HighImpedance = 5;
    const SystemInfo& info = SystemInfo::Ref();
    return (!info.SlotTypes.empty() && info.SlotTypes.front() == kE1HighImpedance) ||
           (!info.VpdModules.empty() && info.VpdModules.front().type == kE1HighImpedance);
}

// The bytes as a holder that copies them (the caller's buffer is not ours).
rozozi::KBufferHolder BytesOf(const void* bytes, uint32_t length) {
    rozozi::KBufferHolder holder;
    holder.Assign(bytes, length);
    return holder;
}


}  // namespace

void TraceHdlc(const char* head, uint32_t link, uint32_t id, const uint8_t* frame,
               uint32_t length) {
    if (!Monitor::TrunkLogger.IsActive(klTrace))
        return;
    std::string text = rozozi::fstring("%s[%u,%u]<%3u>{ ", head, link, id, length).c_str();
    for (uint32_t i = 0; i < length; ++i)
        text += rozozi::fstring("%02x", frame[i]).c_str();
    text += " }";
    DeviceLog({&Monitor::TrunkLogger, klTrace}, text.c_str());
}

uint32_t ToneClassOf(uint32_t frequency) {
    switch (frequency) {
        case 1:
            return 0;
        case 425:
            return 1;
        case 600:
        case 1000:
            return 2;
        case 1100:
        case 2100:
            return 3;
        default:
            return 4;
    }
}

void NotifyLinkStatus(uint32_t link, uint32_t alarms) {
    KLinkStatusMsg status;
    status.status = alarms;
    SendEvent(Evt::LINK_STATUS, link, 0, status);
}

void NotifyLinkErrors(uint32_t link, const uint16_t (&counters)[KLinkErrorsMsg::CounterCount]) {
    KLinkErrorsMsg errors;
    for (unsigned i = 0; i < KLinkErrorsMsg::CounterCount; ++i)
        errors.counters[i] = counters[i];
    SendEvent(Evt::LINK_ERRORS, link, 0, errors);
}

// The host hears of the change in any case; a board R2 link's channels
// follow it.
void OnLinkUp(uint32_t link) {
    SendEmptyEvent(Evt::LINK_ACTIVATED, link, 0);
    if (R2Manager* r2 = BoardR2Of(link))
        r2->LinkUp(link);
}

void OnLinkDown(uint32_t link) {
    SendEmptyEvent(Evt::LINK_DEACTIVATED, link, 0);
    if (R2Manager* r2 = BoardR2Of(link))
        r2->LinkDown(link);
}

void OnCasLineState(uint32_t link, uint32_t position, uint8_t bits) {
    // A module that monitors a trunk (an E1 high-impedance module first)
    // arms MFC detection on the CAS change it was waiting for.
    if (IsMonitoringModule())
        CASHandler::ExamineTrigger(link, position, bits);
    // A board R2 link's CAS bits belong to the R2 engine, never to the host.
    if (R2Manager* r2 = BoardR2Of(link)) {
        r2->CasLineStateChanged(link, position, bits);
        return;
    }
    NotifyCasLineState(link, position, bits);
}

void NotifyCasLineState(uint32_t link, uint32_t position, uint8_t bits) {
    SendEvent(Evt::CAS_STATE, link, position, rozozi::KPlainData<uint8_t>(bits));
}

void NotifyHdlcDataConf(uint32_t link, uint32_t id, uint8_t result) {
    if (Monitor::TrunkLogger.IsActive(klTrace))
        DeviceLogFormat({&Monitor::TrunkLogger, klTrace}, "HdlcConf[%u,%u]( %u )", link, id,
                        unsigned(result));
    SendEvent(Evt::HDLC_DATA_CONF, link, id, rozozi::KPlainData<uint8_t>(result));
}

void NotifyHdlcDataRecv(uint32_t link, uint32_t id, uint32_t flags, const uint8_t* frame,
                        uint32_t length) {
    TraceHdlc("HdlcRx", link, id, frame, length);
    if (flags == kWholeFrame) {
        SendEvent(Evt::HDLC_DATA_RECV, link, id, BytesOf(frame, length));
        return;
    }
    KHdlcBuffer chunk;
    chunk.buffer.Assign(frame, length);
    chunk.part = flags;
    SendEvent(Evt::HDLC_DATA_CHUNK, link, id, chunk);
}

void NotifyLineSyncMode(uint32_t link) {
    SendEmptyItemEvent(Evt::LINE_SYNC_MODE, link);
}

void NotifyHoldoverMode() {
    SendEmptyItemEvent(Evt::HOLDOVER_MODE, 0);
}

void NotifyFreerunMode() {
    SendEmptyItemEvent(Evt::FREERUN_MODE, 0);
}

void NotifyLinkByPassNotPresent(uint32_t link) {
    SendEmptyItemEvent(Evt::LINK_BYPASS_NOT_PRESENT, link);
}

void NotifyLinkByPassEnabled(uint32_t link) {
    SendEmptyItemEvent(Evt::LINK_BYPASS_ENABLED, link);
}

void NotifyLinkByPassDisabled(uint32_t link) {
    SendEmptyItemEvent(Evt::LINK_BYPASS_DISABLED, link);
}

void NotifyDspEventData(uint32_t count, const uint16_t* words) {
    // The words go as the DSP gave them, two bytes each, low byte first.
    rozozi::KBufferHolder bytes;
    bytes.Allocate(count * 2);
    for (uint32_t i = 0; i < count; ++i) {
        bytes.GetData()[2 * i] = uint8_t(words[i]);
        bytes.GetData()[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    SendPayloadEvent(Evt::DSP_EVENT_DATA_RECV, bytes);
}

void NotifyDspGenerationFinish(uint32_t channel) {
    SendEmptyItemEvent(Evt::DSP_GENERATION_FINISH, channel);
}

void NotifyDspToneDetected(uint32_t channel, uint32_t toneWord, uint8_t flag, uint32_t value) {
    KFreqDetectedData tone;
    tone.frequency = toneWord & 0xFFF;
    tone.secondFrequency = 0;
    tone.kind = ToneClassOf(tone.frequency);
    tone.duration = value;
    tone.continuous = flag;
    SendItemEvent(Evt::DSP_TONE_DETECTED, channel, tone);
}

void NotifyDspDtmfDetected(uint32_t channel, char digit) {
    SendValue<uint8_t>(Evt::DSP_DTMF_DETECTED, channel, uint8_t(digit));
}

// DSP_MFC_DETECTED is never sent: MFC signals are the board R2 engine's.
void OnDspMfcDetected(uint32_t channel, uint32_t signal) {
    if (R2Manager* r2 = BoardR2Of(channel / kTimeSlotsPerLink))
        r2->MfcDetected(channel, signal & 0xFF);
}

void NotifyFxoLineState(uint32_t line, uint32_t state) {
    SendValue<uint32_t>(Evt::FXO_LINE_STATE, line, state);
}

void NotifyFxoHookChanged(uint32_t line, uint32_t hook) {
    SendValue<uint32_t>(Evt::FXO_HOOK_CHANGED, line, hook);
}

void NotifyFxoRingChanged(uint32_t line, uint32_t ring) {
    SendValue<uint32_t>(Evt::FXO_RING_CHANGED, line, ring);
}

void NotifyFxoPolarityReversal(uint32_t line) {
    SendEmptyItemEvent(Evt::FXO_POLARITY_REVERSAL, line);
}

void NotifyFxsBranchState(uint32_t line, uint32_t state) {
    SendValue<uint32_t>(Evt::FXS_BRANCH_STATE, line, state);
}

void NotifyFxsHookChanged(uint32_t line, uint32_t hook) {
    SendValue<uint32_t>(Evt::FXS_HOOK_CHANGED, line, hook);
}

void NotifyGsmAtEvent(uint32_t modem, const uint8_t* bytes, uint32_t length) {
    SendItemEvent(Evt::GSM_AT_EVENT, modem, BytesOf(bytes, length));
}

void NotifySimPdEvent(uint32_t modem, uint32_t value) {
    SendValue<uint32_t>(Evt::SIMPD_EVT, modem, value);
}

void NotifyEchoCancellerInfo(uint32_t index, uint32_t kind, uint32_t count, uint32_t state) {
    KEchoInfoData echo;
    echo.channelType = kind;
    echo.first = index;
    echo.second = count;
    echo.chipState = state;
    SendEvent(Evt::ECHOCANCELLER_INFO, index, 0, echo);
}
