// Which routine serves each command code of the control protocol. The
// families whose handlers check the object they address get the check from
// the table, so that a family's handler starts from a valid object.

#include <utility>

#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/KRivizClient.h"

namespace KRiviz {

namespace {

using O = KCommandObject;

// A command whose family is not built into the module yet: its object is
// checked as the family will, then it is refused like a code without a
// handler.
template <KCommandObject object>
void NotBuiltYet(KRivizClient*, comm::KEnvelope& envelope) {
    if (!CheckCommandObject(object, envelope))
        return;
    DeviceLog(KRivizClient::warn,
              rozozi::kstring("No handler registered to message: ") + envelope.GetDescription());
}

// A built command: its object checked as its family does, then its handler.
template <KCommandObject object, KRivizClient::Handler handler>
void Checked(KRivizClient* client, comm::KEnvelope& envelope) {
    if (CheckCommandObject(object, envelope))
        handler(client, envelope);
}

// The checked commands and the object each addresses.
const std::pair<uint16_t, KRivizClient::Handler> kCheckedCommands[] = {
    {Cmd::CAS_GET_STATE, &NotBuiltYet<O::CasChannel>},
    {Cmd::CAS_SET_STATE, &Checked<O::CasChannel, &CASHandler::SetLineState>},
    {Cmd::LINK_ERRORS_REQUEST, &NotBuiltYet<O::Link>},
    {Cmd::LINK_ERRORS_CLEAR, &NotBuiltYet<O::Link>},
    {Cmd::HDLC_ACTIVATE_REQUEST, &Checked<O::Link, &LinkHandler::Start>},
    {Cmd::HDLC_DATA_REQU, &NotBuiltYet<O::Hdlc>},
    {Cmd::FXO_HOOK_CONTROL, &FxoHandler::HookControl},
    {Cmd::FXS_RING_CONTROL, &FxsHandler::RingControl},
    {Cmd::GSM_AT_COMMAND, &GsmHandler::ATCommand},
    {Cmd::FXO_FLASH, &FxoHandler::Flash},
    {Cmd::LINK_CONFIG_SEND, &Checked<O::Link, &LinkHandler::Config>},
    {Cmd::LINK_CONFIG_RETRIEVE, &NotBuiltYet<O::Link>},
    {Cmd::LINK_START, &Checked<O::Link, &LinkHandler::Start>},
    {Cmd::LINK_STOP, &Checked<O::Link, &LinkHandler::Stop>},
    {Cmd::ENABLE_LINE_SYNC, &NotBuiltYet<O::Link>},
    {Cmd::ENABLE_CRC, &NotBuiltYet<O::Link>},
    {Cmd::GSM_ENABLE, &GsmHandler::Enable},
    {Cmd::GSM_DISABLE, &GsmHandler::Disable},
    {Cmd::SET_AUDIO_PATH, &NotBuiltYet<O::LinkById>},
    {Cmd::SIMCLIENT_CONTROL, &GsmHandler::SimClientControl},
    {Cmd::FXO_LINE_IMPEDANCE, &FxoHandler::LineImpedance},
    {Cmd::FXO_GET_LINE_STATE, &FxoHandler::GetLineState},
    {Cmd::FXOHI_HIGH_IMP_EVENTS_EN, &FxoHandler::HighImpedanceEventsControl},
    {Cmd::FXOHI_HIGH_IMP_EVENTS_DIS, &FxoHandler::HighImpedanceEventsControl},
    {Cmd::LINK_BYPASS_START, &NotBuiltYet<O::LinkById>},
    {Cmd::LINK_BYPASS_STOP, &NotBuiltYet<O::LinkById>},
    {Cmd::LINK_BYPASS_SIGNAL, &NotBuiltYet<O::LinkById>},
    {Cmd::LINK_BYPASS_STATUS, &NotBuiltYet<O::LinkById>},
    {Cmd::FXS_LINE_DISTANCE, &FxsHandler::LineDistance},
    {Cmd::CAS_TRIGGER_DETECTION, &NotBuiltYet<O::CasChannel>},
    {Cmd::GSM_ADJUST_BAUD_RATE, &GsmHandler::AdjustBaudRate},
    {Cmd::GSM_LED_CONTROL, &GsmHandler::GsmLedControl},
};

}  // namespace

// The DSP, echo-canceller and board R2 commands check no object of their
// own; their entries stay empty until their engines take them.
void KRivizClient::BuildHandlerTable() {
    for (const auto& [code, handler] : kCheckedCommands)
        handlers.at(code) = handler;
    handlers.at(Cmd::TERMINATE) = &KRivizClient::TerminateHdlr;
    handlers.at(Cmd::DIRECT_COMMAND) = &KRivizClient::DirectCommandHandler;
}

}  // namespace KRiviz
