/*
 * Switches the timeslot's audio on at start-up and again each time the physical layer comes up,
 * and reports a physical failure as a channel failure.
 */
#include "VX9/Channels/KOpenCCSChannel.h"

#include "VX9/Handlers/KMessageHandler.h"
#include "VX9/KDevice.h"

void KOpenCCSChannel::GetStatus(VX9_CHANNEL_STATUS* status) {
    KChannel::GetStatus(status);
    // Has to follow the base call, which would otherwise have the last word on this field.
    status->AddInfo = 0;
}

void KOpenCCSChannel::StartUp() {
    KMixerChannel::StartUp();
    try {
        GetDevice()->GetMessageHandler().EnableAudioCAS(Self(), true);
    } catch (const KNotImplementedException&) {
        // Boards carry the audio of their timeslots from the start.
    }
}

void KOpenCCSChannel::OnPhysicalOk() {
    StartUp();
    NotifyRelease(0, 0);
}

void KOpenCCSChannel::OnPhysicalFail(int32_t& cause) { NotifyChannelFail(cause); }
