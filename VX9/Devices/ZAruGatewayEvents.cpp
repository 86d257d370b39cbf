// Gateway events to the SIP device: device-level events become API events
// with their key="value" texts, channel events the channel's indications,
// media events messages to the media server.

#include <condition_variable>
#include <exception>
#include <mutex>

#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/Devices/ZAruDevice.h"
#include "VX9/Devices/ZAruInstanceUse.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"

using voip::KGwEvtId;

namespace {

// The API events of the device.
enum KSipDeviceEvent : int {
    kevSipRegisterInfo = 17,
    kevSipInvite = 29,
    kevSipCancel = 30,
    kevSipMessageSummaryInfo = 105,
    kevSipMessageSummaryNotification = 112,
    kevSipHeaderExtensions = 117,
    kevSipOptionsResult = 118,
    kevSipRegister = 119,
};

void MonitorWarning(const char* format, const char* text) {
    if (Monitor)
        Monitor->Warning(format, text);
}

std::vector<voip::KVoIPCodecIndex> Codecs(const std::vector<uint32_t>& codes) {
    std::vector<voip::KVoIPCodecIndex> codecs;
    codecs.reserve(codes.size());
    for (uint32_t code : codes)
        codecs.push_back(static_cast<voip::KVoIPCodecIndex>(code));
    return codecs;
}

}  // namespace

int ZAruDevice::VoIPCallback(comm::KEnvelope& envelope) {
    try {
        ZAruInstanceUse use;
        if (!use.Device())
            return ksInvalidState;
        return use.Device()->ProcessVoipMessageGw(envelope);
    } catch (const std::exception& e) {
        MonitorWarning("Exception on VoIP Callback: %s", e.what());
    } catch (...) {
        if (Monitor)
            Monitor->Warning("Unknown exception on VoIP Callback.");
    }
    return ksFail;
}

void ZAruDevice::RaiseDeviceEvent(int code, const rozozi::kstring& text, int addInfo) {
    CreateAndEnqueueEvent<ZAruDevice>(code, this, text, addInfo, 0);
}

int ZAruDevice::ProcessVoipMessageGw(comm::KEnvelope& envelope) {
    if (!started) {
        if (Monitor)
            Monitor->ApiLog().Notice("HmpDevice !Ready, ignoring message: code=%d",
                                     envelope.code);
        return ksInvalidState;
    }
    int result = ksSuccess;
    if (ProcessDeviceEvent(envelope, result))
        return result;
    KChannelRef reference = GetChannelList().GetChannel(envelope.id);
    ProcessChannelEvent(envelope, reference.Get<KVoIPChannel>());
    return ksSuccess;
}

bool ZAruDevice::ProcessDeviceEvent(comm::KEnvelope& envelope, int& result) {
    const bool invites = GlobalParameters[SipInviteParameter] != 0;
    switch (envelope.code) {
        case KGwEvtId::SIP_INVITE: {
            if (!invites) {
                result = ksInvalidState;
                return true;
            }
            const auto r = Read<voip::KVoIPSeizeEventMsg>(envelope);
            RaiseDeviceEvent(kevSipInvite, InviteText(r), static_cast<int>(r.call_id));
            return true;
        }
        case KGwEvtId::SIP_CANCEL: {
            if (!invites) {
                result = ksInvalidState;
                return true;
            }
            const auto r = Read<voip::KVoIPStatusEventMsg>(envelope);
            RaiseDeviceEvent(kevSipCancel, CancelText(r), static_cast<int>(r.call_id));
            return true;
        }
        case KGwEvtId::REGISTER_INFO: {
            const auto r = Read<voip::KVoIPRegisterInfoEventMsg>(envelope);
            RaiseDeviceEvent(kevSipRegisterInfo, RegisterInfoText(r), r.status_code);
            return true;
        }
        case KGwEvtId::MESSAGE_SUMMARY_INFO: {
            const auto r = Read<voip::KVoIPMessageSummaryEventMsg>(envelope);
            RaiseDeviceEvent(kevSipMessageSummaryInfo, MessageSummaryText(r), r.status_code);
            return true;
        }
        case KGwEvtId::MESSAGE_SUMMARY_NOTIFICATION: {
            const auto r = Read<voip::KVoIPMessageSummaryNotificationEventMsg>(envelope);
            RaiseDeviceEvent(kevSipMessageSummaryNotification, NotificationText(r), 0);
            return true;
        }
        case KGwEvtId::HEADER_EXTENSIONS:
            RaiseHeaderExtensions(envelope);
            return true;
        case KGwEvtId::OPTIONS_RESULT: {
            const auto r = Read<voip::KVoIPOptionsEventMsg>(envelope);
            RaiseDeviceEvent(kevSipOptionsResult, OptionsText(r), r.status_code);
            return true;
        }
        case KGwEvtId::REGISTER: {
            const auto r = Read<voip::KVoIPRegisterEventMsg>(envelope);
            RaiseDeviceEvent(kevSipRegister, RegisterText(r), 0);
            return true;
        }
        case KGwEvtId::MEDIA_START:
        case KGwEvtId::MEDIA_STOP:
        case KGwEvtId::MEDIA_UPDATE:
        case KGwEvtId::STUN_MESSAGE_TX:
            result = ForwardMedia(envelope);
            return true;
        default:
            return false;
    }
}

void ZAruDevice::RaiseHeaderExtensions(comm::KEnvelope& envelope) {
    const auto r = Read<voip::KVoIPHeaderExtensionsEventMsg>(envelope);
    const rozozi::kstring text = Item("message", r.message) + " " + Item("headers", r.headers);
    const auto callId = static_cast<int>(r.call_id);
    try {
        KChannelRef reference = GetChannelList().GetChannel(envelope.id);
        KVoIPChannel& channel = reference.Get<KVoIPChannel>();
        CreateAndEnqueueEvent<KVoIPChannel>(kevSipHeaderExtensions, &channel, text, callId, 0);
        return;
    } catch (const std::exception&) {
        // An INVITE not given to a channel yet: the device's event.
    }
    RaiseDeviceEvent(kevSipHeaderExtensions, text, callId);
}

void ZAruDevice::ProcessChannelEvent(comm::KEnvelope& envelope, KVoIPChannel& channel) {
    switch (envelope.code) {
        case KGwEvtId::CHANNEL_FREE: channel.IndRelease(); break;
        case KGwEvtId::CHANNEL_FAIL: channel.IndChannelUnavailable(); break;
        case KGwEvtId::NEW_CALL: channel.IndNewCall(Read<voip::KVoIPSeizeEventMsg>(envelope)); break;
        case KGwEvtId::CONNECT: {
            const auto r = Read<voip::KVoIPConnectEventMsg>(envelope);
            auto audio = static_cast<voip::KVoIPAudioTransportType>(r.audio_transport_type);
            channel.IndConnect(r.session_expires, audio, Codecs(r.codecs));
            break;
        }
        case KGwEvtId::DISCONNECT: {
            auto r = Read<voip::KVoIPStatusEventMsg>(envelope);
            channel.IndBye(r.q850_cause, r.sip_i, r.sip_i_content_type_params);
            break;
        }
        case KGwEvtId::CALL_SUCCESS: channel.IndCallSuccess(0); break;
        case KGwEvtId::CALL_FAIL: {
            const auto r = Read<voip::KVoIPStatusEventMsg>(envelope);
            channel.IndCallFail(r.status_code, r.q850_cause, r.contact_addr, r.sip_i,
                                r.sip_i_content_type_params, r.diversions);
            break;
        }
        case KGwEvtId::SIP_DATA:
            channel.IndSipInfoData(Read<rozozi::KPlainData<rozozi::kstring>>(envelope).value);
            break;
        case KGwEvtId::CALL_HOLD_START: channel.IndHoldStart(); break;
        case KGwEvtId::CALL_HOLD_STOP: channel.IndHoldStop(); break;
        case KGwEvtId::DTMF_DETECTED:
            channel.IndSipDtmfDetected(Read<rozozi::KPlainData<char>>(envelope).value);
            break;
        case KGwEvtId::ATTENDED_TRANSFER_FAIL: channel.IndAttendedTransfer(false); break;
        case KGwEvtId::ATTENDED_TRANSFER_SUCCESS: channel.IndAttendedTransfer(true); break;
        case KGwEvtId::UNATTENDED_TRANSFER_FAIL: channel.IndUnattendedTransfer(false); break;
        case KGwEvtId::UNATTENDED_TRANSFER_SUCCESS: channel.IndUnattendedTransfer(true); break;
        case KGwEvtId::TRANSFER_RECEIVED: {
            const auto r = Read<voip::KVoIPTransferEventMsg>(envelope);
            channel.IndTransferReceived(r.dest_display, r.dest_addr, r.network_dest_addr,
                                        r.dest_port, r.attended);
            break;
        }
        case KGwEvtId::PROGRESS_INDICATOR: {
            const auto r = Read<voip::KVoIPProgressIndicatorEventMsg>(envelope);
            auto audio = static_cast<voip::KVoIPAudioTransportType>(r.audio_transport_type);
            channel.IndProgressIndicator(audio, Codecs(r.codecs));
            break;
        }
        case KGwEvtId::SWITCH_TO_T38: channel.IndSwitchToT38(); break;
        case KGwEvtId::SWITCH_TO_T38_RESULT: {
            const auto r = Read<voip::KVoIPSwitchToT38ResultEventMsg>(envelope);
            channel.IndSwitchToT38Result(r.success, r.fallback_g711);
            break;
        }
        case KGwEvtId::FAX_CHANNEL_FREE:
            channel.IndFaxChannelFree(
                static_cast<KFaxResult>(Read<rozozi::KPlainData<int32_t>>(envelope).value));
            break;
        case KGwEvtId::SDP_UPDATED:
            channel.IndSdpUpdated(Read<voip::KVoIPSdpUpdatedEventMsg>(envelope).needs_response);
            break;
        case KGwEvtId::SDP_UPDATE_RESULT:
            channel.IndSdpUpdateResult(Read<voip::KVoIPSdpUpdateResultEventMsg>(envelope).success);
            break;
        case KGwEvtId::TRANSFER_RESULT:
            channel.IndTransferResult(Read<voip::KVoIPTransferResultEventMsg>(envelope).success);
            break;
        case KGwEvtId::MESSAGE: {
            const auto r = Read<voip::KVoIPMessageEventMsg>(envelope);
            channel.IndMessage(r.data, r.content_type);
            break;
        }
        case KGwEvtId::TRYING: channel.IndTrying(); break;
        case KGwEvtId::INFO: {
            auto r = Read<voip::KVoIPInfoEventMsg>(envelope);
            channel.IndInfo(r);
            break;
        }
        default:
            if (Monitor)
                Monitor->ApiLog().Warning("Invalid gw message code=%d", envelope.code);
            break;
    }
}
