// The SIP device's messages with the media server: the gateway's media
// orders and STUN packets go out unchanged; detected DTMF, media failures,
// fax progress and received STUN packets come back for the channels.

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Devices/ZAruInstanceUse.h"
#include "VX9/Interface/ZAruConnection.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"
#include "voip/Records/KVoIPMediaRecords.h"

using voip::KGwEvtId;

namespace {

constexpr uint32_t kNoChannel = 0xFFFFFFFF;
// A media failure ends the call as a SIP server failure.
constexpr int kMediaFailureStatus = 500;

// Messages of the media server for a channel.
enum KMediaEvent : uint16_t {
    kmeDtmfDetected = 20,
    kmeMediaFailure = 21,
    kmeFaxRemoteInfo = 22,
    kmeFaxPageConfirmed = 23,
    kmeFaxFileSent = 24,
    kmeFaxChannelFree = 25,
    kmeStunMessage = 26,
};

}  // namespace

int ZAruDevice::ForwardMedia(comm::KEnvelope& envelope) {
    auto forward = [&](uint16_t code, rozozi::KSerializable& record) {
        comm::KEnvelope message(MediaModule, code, serial, envelope.id, record);
        return ZAruConnection::Connection().SendCommand(message);
    };
    switch (envelope.code) {
        case KGwEvtId::MEDIA_START: {
            auto record = Read<voip::KVoipMediaStartMsg>(envelope);
            // The application hears of the media before the media server
            // starts it; early media is not reported.
            if (envelope.id != kNoChannel && !record.pre_media) {
                KChannelRef reference = GetChannelList().GetChannel(envelope.id);
                reference.Get<KVoIPChannel>().IndMediaStart();
            }
            return forward(kmcMediaStart, record);
        }
        case KGwEvtId::MEDIA_UPDATE: {
            auto record = Read<voip::KVoipMediaStartMsg>(envelope);
            return forward(kmcMediaUpdate, record);
        }
        case KGwEvtId::MEDIA_STOP: {
            auto record = Read<voip::KVoipMediaStopMsg>(envelope);
            return forward(kmcMediaStop, record);
        }
        default: {
            auto record = Read<voip::KVoipStunMessageMsg>(envelope);
            comm::KEnvelope message(MediaModule, kmcStunMessage, serial, envelope.id, record);
            ZAruConnection::Connection().Client().GetChannel().Send(message);
            return ksSuccess;
        }
    }
}

void ZAruDevice::MediaServerRoute(comm::KEnvelope& envelope) {
    ZAruInstanceUse use;
    if (use.Device())
        use.Device()->ProcessVoipMessageHmp(envelope);
}

void ZAruDevice::ProcessVoipMessageHmp(comm::KEnvelope& envelope) {
    if (!started) {
        if (Monitor)
            Monitor->ApiLog().Notice("HmpDevice !Ready, ignoring message: %s",
                                     envelope.GetDescription());
        return;
    }
    KChannelRef reference = GetChannelList().GetChannel(envelope.id);
    KVoIPChannel& channel = reference.Get<KVoIPChannel>();
    switch (envelope.code) {
        case kmeDtmfDetected:
            channel.IndSipDtmfDetected(Read<rozozi::KPlainData<char>>(envelope).value);
            break;
        case kmeMediaFailure:
            channel.IndCallFail(kMediaFailureStatus, 0, {}, {}, {}, {});
            channel.Disconnect(nullptr);
            break;
        case kmeFaxRemoteInfo:
            channel.IndFaxRemoteInfo(Read<voip::KVoIPFaxRemoteInfoEventMsg>(envelope).orig_addr);
            break;
        case kmeFaxPageConfirmed:
            channel.IndFaxPageConfirmation();
            break;
        case kmeFaxFileSent:
            channel.IndFaxFileSent(Read<voip::KVoIPFaxFileSentEventMsg>(envelope).file_name);
            break;
        case kmeFaxChannelFree:
            channel.IndFaxChannelFree(
                static_cast<KFaxResult>(Read<rozozi::KPlainData<int32_t>>(envelope).value));
            break;
        case kmeStunMessage: {
            auto record = Read<voip::KVoipStunMessageMsg>(envelope);
            channel.StunMessage(record);
            break;
        }
        default:
            if (Monitor)
                Monitor->ApiLog().Warning("Invalid voip message %s", envelope.GetDescription());
            break;
    }
}
