#include "VX9/FXO/KFXOCallbacks.h"

#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/FXO/KFXODevice.h"
#include "VX9/Mixer/KMixer.h"
#include "VX9/Mixer/KMixerMessageHandler.h"

namespace {

using KFeatureCommand = int (*)(const KChannelRef&, VX9_COMMAND*);

// The channel rows call their handler with the row; the feature commands
// of a mixer channel take the channel and the command alone.
template <KFeatureCommand Command>
int ChannelRow(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF*) {
    return Command(*channel, command);
}

template <typename Handler>
KDefHandler Row(Handler handler) {
    return reinterpret_cast<KDefHandler>(handler);
}

template <KFeatureCommand Command>
KDefHandler FeatureRow() {
    return Row(&ChannelRow<Command>);
}

}  // namespace

KDefHandler KFXOCallbacks::HighImpedanceEventsRow() {
    return FeatureRow<&KFXOChannel::CmdHighImpedanceEvents>();
}

const std::vector<KFXOCommandBinding>& KFXOCallbacks::Commands() {
    const KDefHandler call = Row(&KChannelBinding::RouteCommand);
    static const std::vector<KFXOCommandBinding> rows = {
        {1, call},
        {2, call},
        {4, call},
        {5, call},
        {6, call},
        // Neither pre-connect nor ringback on a line towards an exchange.
        {7, nullptr},
        {13, call},
        {14, nullptr},
        {16, call},
        {17, call},
        {18, call},
        {19, call},
        {54, call},
        {61, HighImpedanceEventsRow()},
        {62, HighImpedanceEventsRow()},
        {97, call},
        {163, call},
        {164, call},
        {165, call},
        {209, call},
        {247, call},
        {12, FeatureRow<&KMixerChannel::CmdDoubleAnswer>()},
        {48, FeatureRow<&KMixerChannel::CmdDtmfSuppression>()},
        {49, FeatureRow<&KMixerChannel::CmdDtmfSuppression>()},
        {50, FeatureRow<&KMixerChannel::CmdAudioEvents>()},
        {51, FeatureRow<&KMixerChannel::CmdAudioEvents>()},
        {52, FeatureRow<&KMixerChannel::CmdCallProgress>()},
        {53, FeatureRow<&KMixerChannel::CmdCallProgress>()},
        {55, FeatureRow<&KMixerChannel::CmdPulseDetection>()},
        {56, FeatureRow<&KMixerChannel::CmdPulseDetection>()},
        {57, FeatureRow<&KMixerChannel::CmdEchoCanceller>()},
        {58, FeatureRow<&KMixerChannel::CmdEchoCanceller>()},
        {59, FeatureRow<&KMixerChannel::CmdAutoGainControl>()},
        {60, FeatureRow<&KMixerChannel::CmdAutoGainControl>()},
        {64, FeatureRow<&KMixerChannel::CmdCallAnswerInfo>()},
        {65, FeatureRow<&KMixerChannel::CmdCallAnswerInfo>()},
        {78, FeatureRow<&KMixerChannel::CmdHMPAnalytics>()},
        {79, FeatureRow<&KMixerChannel::CmdHMPAnalytics>()},
        {96, Row(&KMixer::CmdMixer)},
        {108, FeatureRow<&KMixerChannel::CmdVolumeStep>()},
        {109, FeatureRow<&KMixerChannel::CmdVolumeStep>()},
        {118, FeatureRow<&KMixerChannel::CmdAutoGainControlPlayer>()},
        {119, FeatureRow<&KMixerChannel::CmdAutoGainControlPlayer>()},
        {123, FeatureRow<&KMixerChannel::CmdSendBeep>()},
        {160, FeatureRow<&KMixerChannel::CmdSetVolume>()},
        {161, FeatureRow<&KMixerChannel::CmdCadence>()},
        {162, FeatureRow<&KMixerChannel::CmdCadence>()},
    };
    return rows;
}

const std::vector<KFXOEventBinding>& KFXOCallbacks::Events() {
    static const std::vector<KFXOEventBinding> rows = {
        {129, Row(&KMixerMessageHandler::OnCLH_OCUPACAO)},
        {160, Row(&KMixerMessageHandler::OnCLH_LIBERACAO)},
        {186, Row(&KFXODevice::EvtIdDaughterCard)},
        {193, Row(&KMixerDevice::EvtInvalidCommand)},
        {197, Row(&KMixerMessageHandler::OnCLH_FIM_TRANS_DTMF)},
        {201, Row(&KMixerMessageHandler::OnCLH_PULSO_DETECTADO)},
        {202, Row(&KMixerMessageHandler::OnCLH_RING)},
        {203, nullptr},
        {205, Row(&KMixerMessageHandler::OnCLH_INVERSAO_POLARIDADE)},
        {207, Row(&KMixerDevice::EvtProcOverload)},
        {208, Row(&KMixerDevice::EvtBufferOverflow)},
        {213, Row(&KMixerDevice::EvtStatusEcho)},
        {217, Row(&KMixerMessageHandler::OnCLH_ESTADO_DA_LINHA)},
    };
    return rows;
}
