// Which routine serves each command code of the control protocol. The
// families whose handlers check the object they address get the check from
// the table, so that a family's handler starts from a valid object.

#include <utility>

#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/R2Manager.h"

namespace KRiviz {

namespace {

using O = KCommandObject;

// A built command: its object checked as its family does, then its handler.
template <KCommandObject object, KRivizClient::Handler handler>
void Checked(KRivizClient* client, comm::KEnvelope& envelope) {
    if (CheckCommandObject(object, envelope))
        handler(client, envelope);
}

// The checked commands and the object each addresses.
const std::pair<uint16_t, KRivizClient::Handler> kCheckedCommands[] = {
    {Cmd::CAS_GET_STATE, &Checked<O::CasChannel, &CASHandler::GetLineState>},
    {Cmd::CAS_SET_STATE, &Checked<O::CasChannel, &CASHandler::SetLineState>},
    {Cmd::LINK_ERRORS_REQUEST, &Checked<O::Link, &LinkHandler::RequestErrorCounters>},
    {Cmd::LINK_ERRORS_CLEAR, &Checked<O::Link, &LinkHandler::ClearErrorCounters>},
    {Cmd::HDLC_ACTIVATE_REQUEST, &Checked<O::Link, &LinkHandler::Start>},
    {Cmd::HDLC_DATA_REQU, &Checked<O::Hdlc, &HdlcHandler::Request>},
    {Cmd::FXO_HOOK_CONTROL, &FxoHandler::HookControl},
    {Cmd::FXS_RING_CONTROL, &FxsHandler::RingControl},
    {Cmd::GSM_AT_COMMAND, &GsmHandler::ATCommand},
    {Cmd::FXO_FLASH, &FxoHandler::Flash},
    {Cmd::LINK_CONFIG_SEND, &Checked<O::Link, &LinkHandler::Config>},
    {Cmd::LINK_CONFIG_RETRIEVE, &Checked<O::Link, &LinkHandler::RetrieveConfig>},
    {Cmd::LINK_START, &Checked<O::Link, &LinkHandler::Start>},
    {Cmd::LINK_STOP, &Checked<O::Link, &LinkHandler::Stop>},
    {Cmd::ENABLE_LINE_SYNC, &Checked<O::Link, &LinkHandler::EnableLineSync>},
    {Cmd::ENABLE_CRC, &Checked<O::Link, &LinkHandler::EnableCRC>},
    {Cmd::GSM_ENABLE, &GsmHandler::Enable},
    {Cmd::GSM_DISABLE, &GsmHandler::Disable},
    {Cmd::SET_AUDIO_PATH, &Checked<O::LinkById, &LinkHandler::SetAudioPath>},
    {Cmd::SIMCLIENT_CONTROL, &GsmHandler::SimClientControl},
    {Cmd::FXO_LINE_IMPEDANCE, &FxoHandler::LineImpedance},
    {Cmd::FXO_GET_LINE_STATE, &FxoHandler::GetLineState},
    {Cmd::ECHOCANCELLER_ACTIVE, &EchoCancellerHandler::ActivateEchoCanceller},
    {Cmd::ECHOCANCELLER_RETRIEVE, &EchoCancellerHandler::RetrieveEchoCanceller},
    {Cmd::FXOHI_HIGH_IMP_EVENTS_EN, &FxoHandler::HighImpedanceEventsControl},
    {Cmd::FXOHI_HIGH_IMP_EVENTS_DIS, &FxoHandler::HighImpedanceEventsControl},
    {Cmd::LINK_BYPASS_START, &Checked<O::LinkById, &LinkHandler::ByPassStart>},
    {Cmd::LINK_BYPASS_STOP, &Checked<O::LinkById, &LinkHandler::ByPassStop>},
    {Cmd::LINK_BYPASS_SIGNAL, &Checked<O::LinkById, &LinkHandler::ByPassSignal>},
    {Cmd::LINK_BYPASS_STATUS, &Checked<O::LinkById, &LinkHandler::ByPassStatus>},
    {Cmd::FXS_LINE_DISTANCE, &FxsHandler::LineDistance},
    {Cmd::CAS_TRIGGER_DETECTION, &Checked<O::CasChannel, &CASHandler::SetDetectionTrigger>},
    {Cmd::GSM_ADJUST_BAUD_RATE, &GsmHandler::AdjustBaudRate},
    {Cmd::GSM_LED_CONTROL, &GsmHandler::GsmLedControl},
    {Cmd::DSP_SEND_TONE, &Checked<O::DspChannel, &DspHandler::SendTone>},
    {Cmd::DSP_SEND_CADENCE, &Checked<O::DspChannel, &DspHandler::SendCadence>},
    {Cmd::DSP_SEND_DTMF, &Checked<O::DspChannel, &DspHandler::SendDtmf>},
    {Cmd::DSP_CLEAR_TONES, &Checked<O::DspChannel, &DspHandler::ClearTone>},
    {Cmd::DSP_CLEAR_CADENCE, &Checked<O::DspChannel, &DspHandler::ClearCadence>},
    {Cmd::DSP_CONFIGURE_MFC, &Checked<O::DspChannel, &DspHandler::ConfigMfc>},
    {Cmd::DSP_SEND_MFC, &Checked<O::DspChannel, &DspHandler::SendMfc>},
    {Cmd::DSP_INPUT_VOLUME, &Checked<O::DspChannel, &DspHandler::SetInputVolume>},
    {Cmd::DSP_OUTPUT_VOLUME, &Checked<O::DspChannel, &DspHandler::SetOutputVolume>},
    {Cmd::DSP_SEND_FREQUENCY, &Checked<O::DspChannel, &DspHandler::SendFrequency>},
    {Cmd::DSP_SET_CHANNEL_PROFILE, &Checked<O::DspChannel, &DspHandler::SetChannelProfile>},
    {Cmd::DSP_SEND_FSK, &Checked<O::DspChannel, &DspHandler::SendFSK>},
    {Cmd::DSP_FSK_DETECTION_EN, &Checked<O::DspChannel, &DspHandler::EnableFskDetection>},
    // The id of these two is the profile or the custom tone's number.
    {Cmd::DSP_DETEC_PROFILE_CONFIG, &DspHandler::DetectionProfileConfig},
    {Cmd::DSP_CUSTOM_DETEC_CONFIG, &DspHandler::CustomDetectionConfig},
    // The board R2 engine checks its channel itself.
    {Cmd::R2_MAKE_CALL, &R2Manager::MakeCall},
    {Cmd::R2_RINGBACK, &R2Manager::Ringback},
    {Cmd::R2_CONNECT, &R2Manager::Connect},
    {Cmd::R2_DISCONNECT, &R2Manager::Disconnect},
    {Cmd::R2_PRE_CONNECT, &R2Manager::PreConnect},
    {Cmd::R2_CHANGE_LINE_CONDITION, &R2Manager::ChangeLineCondition},
    {Cmd::R2_LOCK, &R2Manager::Lock},
    {Cmd::R2_UNLOCK, &R2Manager::Unlock},
    {Cmd::R2_SEND_FAIL, &R2Manager::SendFail},
    {Cmd::R2_REMOVE_FAIL, &R2Manager::RemoveFail},
    {Cmd::R2_ENABLE_SIGLOG_CHANNEL, &R2Manager::EnableSigLogChannel},
    {Cmd::R2_DISABLE_SIGLOG_CHANNEL, &R2Manager::DisableSigLogChannel},
    {Cmd::R2_ENABLE_SIGLOG_RANGE, &R2Manager::EnableSigLogRange},
    {Cmd::R2_DISABLE_SIGLOG_RANGE, &R2Manager::DisableSigLogRange},
    {Cmd::R2_ENABLE_DBGLOG_CHANNEL, &R2Manager::EnableDbgLogChannel},
    {Cmd::R2_DISABLE_DBGLOG_CHANNEL, &R2Manager::DisableDbgLogChannel},
    {Cmd::R2_ENABLE_DBGLOG_RANGE, &R2Manager::EnableDbgLogRange},
    {Cmd::R2_DISABLE_DBGLOG_RANGE, &R2Manager::DisableDbgLogRange},
    {Cmd::R2_SET_LINK_PROFILE, &R2Manager::SetLinkProfile},
    {Cmd::R2_SEND_END_OF_NUMBER, &R2Manager::SendEndOfNumber},
};

// The DSP commands without payload: one switch each.
const uint16_t kDspSwitchCommands[] = {
    Cmd::DSP_DTMF_SUPPRESSION_EN, Cmd::DSP_DTMF_SUPPRESSION_DIS, Cmd::DSP_INPUT_AGC_ENABLE,
    Cmd::DSP_INPUT_AGC_DISABLE,   Cmd::DSP_OUTPUT_AGC_ENABLE,    Cmd::DSP_OUTPUT_AGC_DISABLE,
    Cmd::DSP_DTMF_DETECTION_EN,   Cmd::DSP_DTMF_DETECTION_DIS,   Cmd::DSP_PULSE_DETECTION_EN,
    Cmd::DSP_PULSE_DETECTION_DIS, Cmd::DSP_FSK_DETECTION_DIS,
};

}  // namespace

// The echo-canceller and board R2 commands check no object of their own.
std::vector<KRivizClient::Handler> KRivizClient::ModuleHandlerTable() {
    std::vector<Handler> table(HandlerCount, nullptr);
    for (const auto& [code, handler] : kCheckedCommands)
        table.at(code) = handler;
    for (uint16_t code : kDspSwitchCommands)
        table.at(code) = DspHandler::SwitchHandler(code);
    table.at(Cmd::TERMINATE) = &KRivizClient::TerminateHdlr;
    table.at(Cmd::DIRECT_COMMAND) = &KRivizClient::DirectCommandHandler;
    return table;
}

void KRivizClient::BuildHandlerTable() {
    handlers = ModuleHandlerTable();
}

}  // namespace KRiviz
