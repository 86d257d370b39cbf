/*
 * Turns channel operations into board commands and board events into call notifications for R2
 * lines. The static event handlers wrap the channel reference and pass control to an Ind method of
 * the channel, while the Send methods build byte commands that leave through SendBoard. The
 * release of an incoming call is shared by IndDisconnect and ConfirmPendingDisconnect, which use
 * two flags to settle who sends the confirmation.
 */
#include "VX9/E1/KR2FwBaseChannel.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Channels/Behaviours/KDoubleAnswerBehavior.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/E1/KR2CallRules.h"
#include "VX9/Interface/KInterface.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "callprogress/KCallProgress.h"

namespace {

constexpr uint8_t kSeizeSuccessEvent = 9;

// Gives false when no settings are available, so disconnects are then confirmed at once.
bool ConfirmsIncomingDisconnects() {
    const auto values = config::KConfig<config::SystemConfig>::instance()->Get();
    return values && (values->DisconnectConfirmation & config::kdcIncoming) != 0;
}

}  // namespace

// A null owner is rejected as well and reported with serial 0 and type -1.
void KR2FwBaseChannel::CheckMixerDevice(KDevice* owner, const char* className) const {
    if (!owner || !owner->IsMixerDevice())
        throw KBaseException("%s cannot be instantiated on a non KMixerDevice! (dev=%d type=%d)",
                             className, owner ? static_cast<int>(owner->GetSerial()) : 0,
                             owner ? owner->GetDeviceType() : -1);
}

// A null device fails the cast too, so the returned reference always points to a mixer board.
KMixerDevice& KR2FwBaseChannel::Board() const {
    auto* board = dynamic_cast<KMixerDevice*>(device);
    if (!board)
        throw KBaseException("Board commands need a KMixerDevice (ch=%u)", number);
    return *board;
}

int KR2FwBaseChannel::SendBoard(const uint8_t* bytes, int length) {
    return Board().SendBoardCommand(kcgFirst, bytes, length);
}

// The board counts channels from 1, hence number + 1. A negative extra leaves the third byte out,
// while 0 is sent: code and channel 0 give {code, 1}, with extra 0 {code, 1, 0}.
int KR2FwBaseChannel::SendToChannel(uint8_t code, int extra) {
    const uint8_t command[] = {code, static_cast<uint8_t>(number + 1), static_cast<uint8_t>(extra)};
    return SendBoard(command, extra < 0 ? 2 : 3);
}

// Addresses the line by its timeslot, not by the channel number as SendToChannel does.
int KR2FwBaseChannel::SendToTimeslot(uint8_t code) {
    const uint8_t command[] = {code, static_cast<uint8_t>(GetTimeSlot() + 1)};
    return SendBoard(command, sizeof command);
}

void KR2FwBaseChannel::SendFirmwareMapped(int apiCommand) {
    Board().GetMixerHandler().SendFirmwareMappedCommand(Self(), static_cast<uint32_t>(apiCommand));
}

// Layout: command code, channel from 1, the calling number packed as nibbles in CallingNumberBytes
// bytes, then the category in the last byte.
void KR2FwBaseChannel::SendSeizure(const char* calling, uint8_t category) {
    uint8_t command[3 + CallingNumberBytes] = {kbcSeize, static_cast<uint8_t>(number + 1)};
    KInterface::BuildNibbles(calling, command + 2, CallingNumberBytes);
    command[2 + CallingNumberBytes] = category;
    SendBoard(command, sizeof command);
}

// The board's own code is looked up in its event table and the mapped code compared; a code
// without a row counts as no success.
bool KR2FwBaseChannel::IsSeizeSuccess(uint8_t code) const {
    const VX9_CMD_DEF* row = Board().GetEvtDef(code);
    return row && row->MappedCode == kSeizeSuccessEvent;
}

const KR2Profile& KR2FwBaseChannel::R2Profile() const {
    return KR2CallRules::ProfileOf(group);
}

void KR2FwBaseChannel::SetCallProgressStage(int32_t stage) {
    analyzerSlot.With([&](IAnalyzer&) {
        // The reset comes first so that it cannot undo the stage set next.
        callProgress->Reset();
        callProgress->dialStage = static_cast<KDialStage>(stage);
    });
}

int32_t KR2FwBaseChannel::SeizeFailReason(uint8_t code) {
    switch (code) {
        case 130:
            return 0;
        case 166:
            return 4;  // double seizure
        case 167:
            return 6;  // congestion
        case 170:
            return 1;  // locked
        case 171:
            return 2;  // incoming
        case 172:
            return 3;  // busy
        default:
            // Other codes pass through unchanged, so the result may be a board code instead of one
            // of the small reasons.
            return code;
    }
}

void KR2FwBaseChannel::SetChannelResources(const KChannelGroupProfile& profile) {
    ApplyR2Resources(profile);
    KE1Channel::SetChannelResources(profile);
}

// The confirmation is held back only if the settings ask for it and the application has not
// already requested the disconnect. The notification goes out in every case, also for calls that
// are not incoming.
void KR2FwBaseChannel::IndDisconnect() {
    if (callStatus == kcsIncoming) {
        if (ConfirmsIncomingDisconnects() && !disconnectRequested)
            disconnectConfirmationPending = true;
        else
            SendDisconnectConfirmation();
    }
    NotifyDisconnect("", 0, 0);
}

void KR2FwBaseChannel::IndConnect() {
    NotifyConnect("", 0, 0);
}

// Returns true only when it has sent the held-back confirmation.
bool KR2FwBaseChannel::ConfirmPendingDisconnect() {
    if (callStatus != kcsIncoming)
        return false;
    if (disconnectConfirmationPending) {
        // Cleared before sending, so a repeated call does not confirm twice.
        disconnectConfirmationPending = false;
        SendDisconnectConfirmation();
        return true;
    }
    // The remote side has not released yet; this lets a later IndDisconnect confirm at once
    // instead of waiting for the application again.
    disconnectRequested = true;
    return false;
}

// ---- Board events ----------------------------------------------------------------

int KR2FwBaseChannel::OnCLH_RESP_OCUPACAO(KChannelRef* channel, uint8_t* event) {
    KTChannelRef<KR2FwBaseChannel>(*channel)->IndSeizeResult(event);
    return 0;
}

int KR2FwBaseChannel::OnCLH_ATENDIMENTO(KChannelRef* channel, uint8_t*) {
    KTChannelRef<KR2FwBaseChannel>(*channel)->IndConnect();
    return 0;
}

int KR2FwBaseChannel::OnCLH_INICIO_OCUPACAO(KChannelRef* channel, uint8_t*) {
    KTChannelRef<KR2FwBaseChannel>(*channel)->IndSeizureStart();
    return 0;
}

int KR2FwBaseChannel::OnCLH_DESLIGAMENTO(KChannelRef* channel, uint8_t*) {
    KTChannelRef<KR2FwBaseChannel>(*channel)->IndDisconnect();
    return 0;
}
