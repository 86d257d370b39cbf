/*
 * Binds command and event codes of GSM boards to their handlers. Two tables list code ranges with
 * a handler and a mask of board kinds, and Install copies the rows that match the device into its
 * definitions. RefuseSpxCommands then binds a set of codes to the CmdNotAvailable handler, and
 * RefusedMediaCommand recognises a refused code by that same handler. Some codes, such as 115, 145
 * and 146, are written by both, so the refusals have to come after Install.
 */
#include "VX9/GSM/KGsmCallbacks.h"

#include "VX9/Channels/KGsmChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/Interface/KH100.h"
#include "VX9/GSM/KGsmDevice.h"

// The call-control commands every channel answers (CM_MAKE_CALL,
// CM_CONNECT, CM_DISCONNECT, the locks, DTMF, switching, statistics) are
// bound by the channel framework before these rows; the two VoIP rows wait
// for the SIP channels.

namespace {

using rowhandlers::ChannelCommandRow;
using rowhandlers::Row;
using B = KGsmCallbacks;

// One row covers the codes from first to last, both included, so a pair such as 48 and 49 shares
// one handler, which has to tell the two codes apart itself.
struct KHandlerRow {
    int first;
    int last;
    KDefHandler handler;
    // A bit mask of the board kinds the row is meant for; one common bit with the mask given to
    // Install is enough.
    uint32_t boards;
};

// No code appears twice here, so the order of the rows does not matter. A new row must keep to
// that, or the later one would be the last to be installed for its code. Rows marked kgbPci are
// skipped on a device installed with the USB bit alone.
const KHandlerRow kCommands[] = {
    {25, 25, ChannelCommandRow<&KGsmChannel::CmdGetSMS>(), B::kgbAll},
    {26, 26, ChannelCommandRow<&KGsmChannel::CmdPrepareSMS>(), B::kgbAll},
    {27, 27, ChannelCommandRow<&KGsmChannel::CmdSendSMS>(), B::kgbAll},
    {28, 28, ChannelCommandRow<&KGsmChannel::CmdSendToModem>(), B::kgbAll},
    {29, 29, ChannelCommandRow<&KGsmChannel::CmdCheckForNewSMS>(), B::kgbAll},
    {44, 44, ChannelCommandRow<&KGsmChannel::CmdSendUSSD>(), B::kgbAll},
    {48, 49, ChannelCommandRow<&KMixerChannel::CmdDtmfSuppression>(), B::kgbPci},
    {50, 51, ChannelCommandRow<&KMixerChannel::CmdAudioEvents>(), B::kgbAll},
    {52, 53, ChannelCommandRow<&KMixerChannel::CmdCallProgress>(), B::kgbAll},
    {55, 56, ChannelCommandRow<&KMixerChannel::CmdPulseDetection>(), B::kgbPci},
    {57, 58, ChannelCommandRow<&KMixerChannel::CmdEchoCanceller>(), B::kgbPci},
    {59, 60, ChannelCommandRow<&KMixerChannel::CmdAutoGainControl>(), B::kgbPci},
    {64, 65, ChannelCommandRow<&KMixerChannel::CmdCallAnswerInfo>(), B::kgbAll},
    {77, 77, ChannelCommandRow<&KGsmChannel::CmdSelectSIMCard>(), B::kgbAll},
    {78, 79, ChannelCommandRow<&KMixerChannel::CmdHMPAnalytics>(), B::kgbAll},
    {96, 96, Row(&KMixer::CmdMixer), B::kgbAll},
    {108, 109, ChannelCommandRow<&KMixerChannel::CmdVolumeStep>(), B::kgbPci},
    {115, 115, Row(&KMixer::CmdMixer), B::kgbPci},
    {123, 123, ChannelCommandRow<&KMixerChannel::CmdSendBeep>(), B::kgbPci},
    {145, 145, Row(&KH100::CmdGsmCtbus), B::kgbPci},
    {146, 146, Row(&KH100::CmdCtbusRange), B::kgbPci},
    {160, 160, ChannelCommandRow<&KMixerChannel::CmdSetVolume>(), B::kgbPci},
    {161, 162, ChannelCommandRow<&KMixerChannel::CmdCadence>(), B::kgbAll},
    {178, 178, ChannelCommandRow<&KGsmChannel::CmdSetPhoneBook>(), B::kgbAll},
    {180, 180, ChannelCommandRow<&KGsmChannel::CmdSetCallWaiting>(), B::kgbAll},
    {181, 181, ChannelCommandRow<&KGsmChannel::CmdGetCallWaitingStatus>(), B::kgbAll},
    {244, 244, ChannelCommandRow<&KGsmChannel::CmdResetModem>(), B::kgbAll},
};

// A null handler leaves the row without one: the event is consumed and
// nothing follows (EV_MODEM_STATUS). The USB boards decode their DTMF
// reports through the rows' mapped code, as every mixer board does.
const KHandlerRow kEvents[] = {
    {187, 187, Row(&KMixerMessageHandler::OnCLH_RECV_FROM_MODEM), B::kgbPci},
    {188, 188, nullptr, B::kgbPci},
    {189, 189, Row(&KMixerMessageHandler::OnCLH_RECV_BLK_FROM_MODEM), B::kgbUsb},
    {193, 193, Row(&KMixerDevice::EvtInvalidCommand), B::kgbAll},
    {197, 197, Row(&KMixerMessageHandler::OnCLH_FIM_TRANS_DTMF), B::kgbPci},
    {201, 201, Row(&KMixerMessageHandler::OnCLH_PULSO_DETECTADO), B::kgbPci},
    {204, 204, Row(&KMixer::EvtEndOfBeep), B::kgbAll},
    {207, 207, Row(&KMixerDevice::EvtProcOverload), B::kgbPci},
    {208, 208, Row(&KMixerDevice::EvtBufferOverflow), B::kgbPci},
    {214, 214, Row(&KGsmDevice::EvtCtBusStatus), B::kgbPci},
    {228, 228, Row(&KGsmDevice::EvtReferenceFail), B::kgbPci},
};

// CM_PLAY_FROM_FILE to CM_RESUME_RECORD, CM_PLAY_FROM_STREAM_EX,
// CM_INTERNAL_PLAY_EX, CM_RECORD_TO_FILE_EX, CM_PLAY and CM_STOP_AUDIO.
constexpr int kSpxAudioCommands[] = {98,  99,  100, 101, 102, 103, 104, 105,
                                     106, 107, 116, 117, 127, 166, 210};
// CM_MIXER_CTBUS, CM_SEND_TO_CTBUS, CM_RECV_FROM_CTBUS,
// CM_SEND_RANGE_TO_CTBUS and CM_SETUP_H100.
constexpr int kSpxCtbusCommands[] = {115, 144, 145, 146, 147};

}  // namespace

// A code whose row does not match the boards is not touched, so it keeps whatever definition it
// had before. For a USB board that means command 48 is not bound from here, while 50 is.
void KGsmCallbacks::Install(KMixerDevice& device, KBoards boards) {
    for (const KHandlerRow& row : kCommands)
        if (row.boards & boards)
            for (int code = row.first; code <= row.last; ++code)
                device.InitCmdDef(code, row.handler);
    // A row with a null handler is installed like the others, so event 188 is set explicitly on
    // PCI boards and not merely passed over.
    for (const KHandlerRow& row : kEvents)
        if (row.boards & boards)
            for (int code = row.first; code <= row.last; ++code)
                device.InitEvtDef(code, row.handler);
}

// Returns ksNotAvailable for a command that was refused and -1 otherwise. The -1 is no error code
// of the command; it tells the caller that there is no refusal to report.
int KGsmCallbacks::RefusedMediaCommand(KMixerDevice& device, int code) {
    const VX9_CMD_DEF* row = device.GetCmdDef(code);
    // A code without a definition counts as not refused. The comparison works only while refusals
    // are stored through the same Row expression that RefuseSpxCommands uses.
    if (row && row->Handler == Row(&KProtocolDefs::CmdNotAvailable))
        return ksNotAvailable;
    return -1;
}

// Overwrites definitions instead of removing them, so a refused command still has a handler that
// gives the answer.
void KGsmCallbacks::RefuseSpxCommands(KMixerDevice& device, bool ctbus) {
    const KDefHandler refuse = Row(&KProtocolDefs::CmdNotAvailable);
    // None of these codes has a row in kCommands, so this replaces or fills in definitions that
    // Install does not set.
    for (int code : kSpxAudioCommands)
        device.InitCmdDef(code, refuse);
    // Without the flag the CT bus codes stay as they are. With it, mixer command 115 is refused
    // while 96, which shares its handler, goes on working.
    if (ctbus)
        for (int code : kSpxCtbusCommands)
            device.InitCmdDef(code, refuse);
}
