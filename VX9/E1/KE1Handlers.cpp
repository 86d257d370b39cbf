/*
 * Binds command codes and board-event codes to their handlers for a given set of E1 boards. Two
 * constant tables pair an inclusive code range with one handler and a mask of board bits. Install
 * walks both and writes the handler for each code of the rows that match. Between the two walks,
 * the open R2 and ISDN classes add commands of their own. No command or event is handled here; the
 * code only fills the definitions through which the device reaches the handlers.
 */
#include "VX9/E1/KE1Handlers.h"

#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/E1/KE1Device.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/ISDN/KISDNManager.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/Interface/KH100.h"
#include "VX9/Interface/KHDLCManager.h"

namespace {

using rowhandlers::Row;

struct KHandlerRow {
    // Both ends belong to the range, so a row for a single code repeats it: {12, 12}.
    int first;
    int last;
    // Row() brings command and event handlers, whose signatures differ, to this one type, so the
    // same struct serves both tables.
    KDefHandler handler;
    // One bit in common with the set given to Install is enough for a match. The enumerators
    // combine into a plain integer, so the rows need no cast, while a caller that combines them
    // into a KBoards does.
    uint32_t boards;
};

using B = KE1Handlers;

// The ranges do not overlap, so the order of the rows is free; a new row should keep it that way.
// Codes 96 and 115 share a handler but not a mask: a recording board gets 115 and not 96, a kbSpx
// board 96 and not 115.
const KHandlerRow kCommands[] = {
    {12, 12, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdDoubleAnswer>), B::kbCalls},
    {20, 21, Row(&rowhandlers::RoutedChannelCommand<&KE1Channel::CmdSendFail>), B::kbCalls},
    {22, 22, Row(&rowhandlers::RoutedChannelCommand<&KE1Channel::CmdEndOfNumber>), B::kbCalls},
    {131, 131, Row(&rowhandlers::RoutedChannelCommand<&KE1Channel::CmdDialMfc>), B::kbCalls},
    {48, 49, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdDtmfSuppression>),
     B::kbAll | B::kbFxs},
    {50, 51, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdAudioEvents>),
     B::kbAll | B::kbFxs},
    {52, 53, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdCallProgress>), B::kbAll},
    {55, 56, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdPulseDetection>),
     B::kbAll | B::kbFxs},
    {57, 58, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdEchoCanceller>),
     B::kbCalls | B::kbFxs},
    {59, 60, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdAutoGainControl>),
     B::kbAll | B::kbFxs},
    {64, 65, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdCallAnswerInfo>), B::kbAll},
    {78, 79, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdHMPAnalytics>),
     B::kbPlain | B::kbRecording},
    {96, 96, Row(&KMixer::CmdMixer), B::kbCalls | B::kbFxs},
    {108, 109, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdVolumeStep>),
     B::kbAll | B::kbFxs},
    {115, 115, Row(&KMixer::CmdMixer), B::kbPlain | B::kbRecording | B::kbFxs},
    {123, 123, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdSendBeep>),
     B::kbPlain | B::kbFxs},
    {144, 145, Row(&KH100::CmdCtbus), B::kbPlain | B::kbRecording | B::kbFxs},
    {146, 146, Row(&KH100::CmdCtbusRange), B::kbPlain | B::kbRecording | B::kbFxs},
    {147, 147, Row(&KE1Device::CmdSetupH100), B::kbPlain | B::kbRecording | B::kbFxs},
    {160, 160, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdSetVolume>),
     B::kbAll | B::kbFxs},
    {161, 162, Row(&rowhandlers::RoutedChannelCommand<&KMixerChannel::CmdCadence>),
     B::kbCalls | B::kbFxs},
    {128, 129, Row(&rowhandlers::RoutedChannelCommand<&KR2Channel::CmdSendLineCond>), B::kbCalls},
    {130, 130, Row(&rowhandlers::RoutedChannelCommand<&KR2Channel::CmdSetCallerCategory>),
     B::kbCalls},
    {179, 179, Row(&rowhandlers::RoutedChannelCommand<&KISUPChannel::CmdResetCircuit>), B::kbAll},
    {241, 241, Row(&KE1Device::CmdResetLink), B::kbAll | B::kbFxs},
    {242, 242, Row(&KE1Device::CmdClearLinkErrorCounter), B::kbAll | B::kbFxs},
};

// The channel events that the board message handler turns into the
// channel's call events; the line-signalling and R2 rows belong to the
// signalling channel classes.
using H = KMixerMessageHandler;
using R2 = KR2FwBaseChannel;

// These ranges do not overlap either. 0xA6 splits the run from 0xA1 to 0xA7 because it has another
// handler and goes to call boards only; a recording board keeps whatever handler it had there. The
// ranges from 0x91 and from 0xB1 cover fifteen codes each, and 0x90 and 0xB0 are in no row.
const KHandlerRow kEvents[] = {
    {0x87, 0x87, Row(&H::OnCLH_SINALIZACAO_CAS), B::kbAll | B::kbFxsLines},
    // Board-run R2: the firmware reports the call's milestones.
    {0x81, 0x81, Row(&KR2Channel::OnCLH_OCUPACAO), B::kbCalls},
    {0x82, 0x82, Row(&R2::OnCLH_RESP_OCUPACAO), B::kbCalls},
    {0x83, 0x83, Row(&R2::OnCLH_ATENDIMENTO), B::kbCalls},
    {0x84, 0x84, Row(&KR2Channel::OnCLH_PERMIS_ATENDIMENTO), B::kbCalls},
    {0x86, 0x86, Row(&R2::OnCLH_INICIO_OCUPACAO), B::kbCalls},
    {0x91, 0x9F, Row(&KR2Channel::OnCLH_TERM_REM_DISP), B::kbCalls},
    {0xA6, 0xA6, Row(&R2::OnCLH_RESP_OCUPACAO), B::kbCalls},
    {0xA9, 0xA9, Row(&R2::OnCLH_DESLIGAMENTO), B::kbCalls},
    {0xAA, 0xAC, Row(&R2::OnCLH_RESP_OCUPACAO), B::kbCalls},
    {0xAD, 0xAD, Row(&KR2Channel::OnCLH_TERM_REM_INDISP), B::kbCalls},
    {0xB1, 0xBF, Row(&KR2Channel::OnCLH_TERM_REM_INDISP), B::kbCalls},
    {0x85, 0x85, Row(&H::OnCLH_INDIC_TARIFACAO), B::kbAll},
    {0xA0, 0xA0, Row(&H::OnCLH_LIBERACAO), B::kbAll | B::kbFxs},
    {0xA1, 0xA5, Row(&H::OnCLH_FALHA_E1), B::kbAll | B::kbFxs},
    {0xA7, 0xA7, Row(&H::OnCLH_FALHA_E1), B::kbAll | B::kbFxs},
    {0xA8, 0xA8, Row(&H::OnCLH_DEST_NAO_ATENDE), B::kbAll},
    {0xC5, 0xC5, Row(&H::OnCLH_FIM_TRANS_DTMF), B::kbAll | B::kbFxs},
    {0xC9, 0xC9, Row(&H::OnCLH_PULSO_DETECTADO), B::kbAll | B::kbFxs},
    {0xC1, 0xC1, Row(&KMixerDevice::EvtInvalidCommand), B::kbAll | B::kbFxs},
    {0xCC, 0xCC, Row(&KMixer::EvtEndOfBeep), B::kbAll | B::kbFxs},
    {0xCF, 0xCF, Row(&KMixerDevice::EvtProcOverload), B::kbAll | B::kbFxs},
    {0xD0, 0xD0, Row(&KMixerDevice::EvtBufferOverflow), B::kbAll | B::kbFxs},
    {0xD4, 0xD4, Row(&KE1Device::EvtErrorCounters), B::kbAll | B::kbFxs},
    {0xD5, 0xD5, Row(&KMixerDevice::EvtStatusEcho), B::kbAll | B::kbFxs},
    {0xE3, 0xE3, Row(&KE1Device::EvtHardwareFail), B::kbAll | B::kbFxs},
    {0xE4, 0xE4, Row(&KE1Device::EvtReferenceFail), B::kbAll | B::kbFxs},
    {0xE5, 0xE5, Row(&rowhandlers::RoutedBaseEvent<&KHDLCManager::EvtDataConf>), B::kbAll},
    {0xE6, 0xE6, Row(&rowhandlers::RoutedBaseEvent<&KHDLCManager::EvtDataInd>), B::kbAll},
    {0xE7, 0xE7, Row(&KE1Device::EvtLinkActivateInd), B::kbAll},
    {0xE8, 0xE8, Row(&KE1Device::EvtLinkDeactivateInd), B::kbAll},
    {0xE9, 0xE9, Row(&rowhandlers::RoutedBaseEvent<&KHDLCManager::EvtErrorInd>), B::kbAll},
    {0xF0, 0xF0, Row(&KMixerDevice::EvtPutWord), B::kbAll},
    {0xF1, 0xF1, Row(&KMixerDevice::EvtPutChar), B::kbAll},
};

}  // namespace

// The FXS Spx board passes kbSpx | kbFxsLines, which is 0x12. Command 123 has the mask 0x9, and
// 0x9 & 0x12 is 0, so it is skipped. Event 0x87 has the mask 0x17, which leaves 0x12, so it is
// written.
void KE1Handlers::Install(KMixerDevice& device, KBoards boards) {
    for (const KHandlerRow& row : kCommands)
        if (row.boards & boards)
            for (int code = row.first; code <= row.last; ++code)
                device.InitCmdDef(code, row.handler);
    // Every E1 board's channels may run the application-run signalling.
    KOpenR2Channel::BindCommands(device);
    // The ISDN channel's own commands (user information, subaddresses,
    // transfers) on every E1 board.
    if (boards & B::kbAll) {
        // A set of kbFxs alone (0x8) shares no bit with kbAll (0x7) and gets neither group.
        KISDNChannel::InstallCommands(device);
        KISDNManager::InstallCommands(device);
    }
    // Events have definitions separate from the commands, so event 0x81 and command 129, the same
    // number, do not collide.
    for (const KHandlerRow& row : kEvents)
        if (row.boards & boards)
            for (int code = row.first; code <= row.last; ++code)
                device.InitEvtDef(code, row.handler);
}
