/*
 * Fills the command and event tables of the E1 gateway family from static rows, each giving one
 * handler to a range of codes. Install binds the shared rows for every board, then adds the CT-bus
 * commands and picks the debug output handler by kind of board. Commands and events are numbered
 * separately: 241 is a link reset as a command and debug output as an event.
 */
#include "VX9/Gateway/KE1GatewayHandlers.h"

#include "VX9/Channels/KMixerChannel.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "VX9/E1/KE1Device.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerMessageHandler.h"
#include "VX9/Interface/KH100.h"
#include "VX9/Interface/KHDLCManager.h"

namespace {

using namespace rowhandlers;

// Both ends belong to the range, so a single code has first equal to last.
struct KHandlerRow {
    int first;
    int last;
    KDefHandler handler;
};

// Calls init once per code: the row 20 to 21 makes two calls with the same handler. Codes in no
// row are not touched, so the device keeps whatever it had for them.
template <size_t N, typename Init>
void Bind(const KHandlerRow (&rows)[N], Init init) {
    for (const KHandlerRow& row : rows)
        for (int code = row.first; code <= row.last; ++code)
            init(code, row.handler);
}

// Rows of every board of the family.
const KHandlerRow kCommands[] = {
    {12, 12, ChannelCommandRow<&KMixerChannel::CmdDoubleAnswer>()},
    {20, 21, ChannelCommandRow<&KE1Channel::CmdSendFail>()},
    {22, 22, ChannelCommandRow<&KE1Channel::CmdEndOfNumber>()},
    {48, 49, ChannelCommandRow<&KMixerChannel::CmdDtmfSuppression>()},
    {50, 51, ChannelCommandRow<&KMixerChannel::CmdAudioEvents>()},
    {52, 53, ChannelCommandRow<&KMixerChannel::CmdCallProgress>()},
    {55, 56, ChannelCommandRow<&KMixerChannel::CmdPulseDetection>()},
    {57, 58, ChannelCommandRow<&KMixerChannel::CmdEchoCanceller>()},
    {59, 60, ChannelCommandRow<&KMixerChannel::CmdAutoGainControl>()},
    {64, 65, ChannelCommandRow<&KMixerChannel::CmdCallAnswerInfo>()},
    {78, 79, ChannelCommandRow<&KMixerChannel::CmdHMPAnalytics>()},
    {96, 96, Row(&KMixer::CmdMixer)},
    {108, 109, ChannelCommandRow<&KMixerChannel::CmdVolumeStep>()},
    {123, 123, ChannelCommandRow<&KMixerChannel::CmdSendBeep>()},
    {128, 129, ChannelCommandRow<&KR2Channel::CmdSendLineCond>()},
    {130, 130, ChannelCommandRow<&KR2Channel::CmdSetCallerCategory>()},
    {160, 160, ChannelCommandRow<&KMixerChannel::CmdSetVolume>()},
    {161, 162, ChannelCommandRow<&KMixerChannel::CmdCadence>()},
    {241, 241, Row(&KE1Device::CmdResetLink)},
    {242, 242, Row(&KE1Device::CmdClearLinkErrorCounter)},
};

// Rows of the boards on a CT bus.
const KHandlerRow kCtbusCommands[] = {
    {115, 115, Row(&KMixer::CmdMixer)},
    {144, 145, Row(&KH100::CmdCtbus)},
    {146, 146, Row(&KH100::CmdCtbusRange)},
    {147, 147, Row(&KE1Device::CmdSetupH100)},
};

// The channel events that the board message handler turns into the
// channel's call events come first; the line-signalling and R2 rows belong
// to the signalling channel classes.
using H = KMixerMessageHandler;
using R2 = KR2FwBaseChannel;

// The ranges do not overlap, so the order of the rows has no effect. If two did, init would be
// called twice for the shared code. Codes between the rows, such as 174 to 176, are not bound
// here.
const KHandlerRow kEvents[] = {
    {133, 133, Row(&H::OnCLH_INDIC_TARIFACAO)},
    // Board-run R2: the firmware reports the call's milestones.
    {129, 129, Row(&KR2Channel::OnCLH_OCUPACAO)},
    {130, 130, Row(&R2::OnCLH_RESP_OCUPACAO)},
    {131, 131, Row(&R2::OnCLH_ATENDIMENTO)},
    {132, 132, Row(&KR2Channel::OnCLH_PERMIS_ATENDIMENTO)},
    {134, 134, Row(&R2::OnCLH_INICIO_OCUPACAO)},
    {145, 159, Row(&KR2Channel::OnCLH_TERM_REM_DISP)},
    {166, 166, Row(&R2::OnCLH_RESP_OCUPACAO)},
    {169, 169, Row(&R2::OnCLH_DESLIGAMENTO)},
    {170, 172, Row(&R2::OnCLH_RESP_OCUPACAO)},
    {173, 173, Row(&KR2Channel::OnCLH_TERM_REM_INDISP)},
    {177, 191, Row(&KR2Channel::OnCLH_TERM_REM_INDISP)},
    {160, 160, Row(&H::OnCLH_LIBERACAO)},
    {161, 165, Row(&H::OnCLH_FALHA_E1)},
    {167, 167, Row(&H::OnCLH_FALHA_E1)},
    {168, 168, Row(&H::OnCLH_DEST_NAO_ATENDE)},
    {197, 197, Row(&H::OnCLH_FIM_TRANS_DTMF)},
    {201, 201, Row(&H::OnCLH_PULSO_DETECTADO)},
    {193, 193, Row(&KMixerDevice::EvtInvalidCommand)},
    {204, 204, Row(&KMixer::EvtEndOfBeep)},
    {207, 207, Row(&KMixerDevice::EvtProcOverload)},
    {208, 208, Row(&KMixerDevice::EvtBufferOverflow)},
    {212, 212, Row(&KE1Device::EvtErrorCounters)},
    {213, 213, Row(&KMixerDevice::EvtStatusEcho)},
    {227, 227, Row(&KE1Device::EvtHardwareFail)},
    {228, 228, Row(&KE1Device::EvtReferenceFail)},
    {229, 229, BaseEventRow<&KHDLCManager::EvtDataConf>()},
    {230, 230, BaseEventRow<&KHDLCManager::EvtDataInd>()},
    {231, 231, Row(&KE1Device::EvtLinkActivateInd)},
    {232, 232, Row(&KE1Device::EvtLinkDeactivateInd)},
    {233, 233, BaseEventRow<&KHDLCManager::EvtErrorInd>()},
    {240, 240, Row(&KMixerDevice::EvtPutWord)},
};

// Kept out of the table because its handler depends on the kind of board.
constexpr int EvtDebugOutput = 241;

}  // namespace

// The two lambdas let Bind serve both tables. They hold the device by reference, which is enough
// since they are used only during this call.
void KE1GatewayHandlers::Install(KMixerDevice& device, KBoards boards) {
    auto command = [&](int code, KDefHandler handler) { device.InitCmdDef(code, handler); };
    auto event = [&](int code, KDefHandler handler) { device.InitEvtDef(code, handler); };
    Bind(kCommands, command);
    Bind(kEvents, event);
    // Boards of the gateway or IP kind get the CT-bus commands and take event 241 with EvtPutWord.
    // The ad hoc boards get no rows for commands 115 and 144 to 147 here, and take the event with
    // EvtPutChar.
    if (boards == kbGatewayOrIp) {
        Bind(kCtbusCommands, command);
        device.InitEvtDef(EvtDebugOutput, Row(&KMixerDevice::EvtPutWord));
    } else {
        device.InitEvtDef(EvtDebugOutput, Row(&KMixerDevice::EvtPutChar));
    }
}
