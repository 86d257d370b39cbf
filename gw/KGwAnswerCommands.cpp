// The commands that answer an incoming call on its channel: RINGBACK (a
// provisional without SDP), PRE_CONNECT (a provisional with the SDP answer,
// early media) and CONNECT (the 200).

#include <exception>
#include <functional>
#include <type_traits>

#include "ROzozi/KEnvelope.h"
#include "gw/KGwCommandSteps.h"
#include "gw/KGwLog.h"
#include "gw/KGwIce.h"
#include "gw/KGwManager.h"
#include "gw/KGwMediaNat.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserAgent.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace voip {

using rozozi::kstring;

namespace {

constexpr uint32_t kNoRelay = 0xFFFFFFFF;

// The NAT settings of the answer: a STUN server for SIP and an external
// address exclude each other; each must name what it must. 0 when accepted.
int CheckNat(const kstring& stun, const kstring& external, const char* name, const KLogContext& log,
             const KGwCall& call, KGwAddress& externalAddress, KGwAddress& server) {
    if (!stun.empty() && !external.empty()) {
        log.Notice("%s - SIP stun server and extern SIP address can't be configured simultaneously",
                   name);
        return ksInvalidParams;
    }
    const kstring local = call.Profile ? call.Profile->GetLocalAddress().Address : kstring();
    if (!stun.empty() && !ServerAddress(stun, server)) {
        log.With("address=%s, stun=%s:%d", local.c_str(), server.Host.c_str(), PortOf(server))
            .Notice("%s - Invalid SIP stun server", name);
        return ksInvalidParams;
    }
    if (!external.empty()) {
        const bool read = externalAddress.SetProxy(external);
        if (!read || externalAddress.Host.empty()) {
            log.With("address=%s, extern=%s:%d", local.c_str(), externalAddress.Host.c_str(),
                     PortOf(externalAddress))
                .Notice("%s - Invalid extern SIP address", name);
            return ksInvalidParams;
        }
    }
    return ksSuccess;
}

// The local interface address of the answer (the local party's display and
// user at the profile's address and port) and the contact, which an
// external address replaces.
void SetAddresses(KGwCall& call, const KGwAddress& external, bool keepOwn) {
    KGwAddress local = call.LocalAddress;
    if (!keepOwn || local.Host.empty()) {
        local = KGwAddress{};
        local.DisplayName = call.LocalParty().DisplayName;
        local.User = call.LocalParty().User;
        if (call.Profile) {
            local.Host = call.Profile->GetLocalAddress().Address;
            local.Port = call.Profile->GetLocalPort(call.Transport);
        }
    }
    KGwAddress contact = keepOwn && !call.ExternalAddress.Host.empty() ? call.ExternalAddress : local;
    if (!external.Host.empty()) {
        contact.Host = external.Host;
        if (external.Port != kNoPort)
            contact.Port = external.Port;
    }
    call.LocalAddress = local;
    call.ExternalAddress = contact;
}

// The answer that an asynchronous command sends once the STUN results are
// in: its code, channel, status code and the two flags it is sent with.
void Park(KGwCall& call, uint32_t command, int channel, uint16_t status, bool flagA, bool flagB) {
    call.PendingCommand = command;
    call.PendingChannel = channel;
    call.PendingCode = status;
    call.PendingFlagA = flagA;
    call.PendingFlagB = flagB;
}

void CopySipI(KGwCall& call, const KBytes& body, const kstring& parameters, bool usePrack) {
    call.RequireOption = usePrack;
    call.SetIsupOut(body, parameters);
}

// RINGBACK (7).
int Ringback(KGwManager& manager, comm::KEnvelope& envelope) {
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, "RINGBACK", {CALL_STATE_INCOMING_NEW}, call))
        return refused;
    KVoIPRingbackMsg record;
    if (!ReadRecord(envelope, record))
        return ksInvalidParams;
    KGwAddress external, stun;
    const KLogContext log = CallLog(int(envelope.id), int(call->UniqueCallId));
    if (int refused = CheckNat(record.stun_server, record.extern_addr, "RINGBACK", log, *call,
                               external, stun))
        return refused;
    if (record.send_contact || !external.Host.empty())
        SetAddresses(*call, external, false);
    CopySipI(*call, record.sip_i, record.sip_i_content_type_params, record.use_prack);
    if (!record.stun_server.empty()) {
        // The alerting leaves once the SIP address is mapped.
        Park(*call, KGwAsynCmdId::RINGBACK, int(envelope.id), record.status_code,
             record.send_contact, false);
        if (call->InitStunSip(stun)) {
            log.Trace("RINGBACK - Failed to init STUN SIP");
            return ksFail;
        }
        log.Trace("RINGBACK - STUN SIP");
        call->State = CALL_STATE_INCOMING_RINGBACK_STUN;
        return ksSuccess;
    }
    log.Trace("RINGBACK");
    const int result = manager.Stack().SendInviteResult(*call, record.status_code,
                                                         record.send_contact, false);
    call->State = CALL_STATE_INCOMING_RINGBACK;
    return result;
}

// The media's help through NAT for an answer: a started ICE session takes
// the offer's candidates again; a media STUN client still running keeps
// the answer waiting; otherwise what the record asks for starts (a media
// STUN server only on the first answer). `park` stores the answer to send
// once the results are in; `awaiting` tells that the answer waits.
int AnswerNat(KGwSdpMedia& media, const KVoIPSdpMedia& record, const char* name,
              const KLogContext& log, bool firstAnswer, const std::function<void()>& park,
              bool& awaiting) {
    const bool anyAddress = !record.rtp_local_addr.empty() || !record.rtp_extern_addr.empty() ||
                            !record.rtcp_local_addr.empty() || !record.rtcp_extern_addr.empty();
    KGwMediaNat nat(name, log);
    if (int refused = nat.Check(record, media.MediaProfile, anyAddress))
        return refused;
    if (media.Ice && media.Ice->Started) {
        media.Ice->CopyRemoteCandidates();
        return ksSuccess;
    }
    if (media.RtpStun || media.RtcpStun) {
        const bool rtcpIn = media.RtcpStunDone || !media.RtcpEnabled ||
                            (media.LocalRtcpMux && media.RemoteRtcpMux);
        if (!(media.RtpStunDone && rtcpIn)) {
            park();
            log.Trace("%s - STUN media ASYN", name);
            awaiting = true;
        }
        return ksSuccess;
    }
    return nat.Start(media, firstAnswer, park, awaiting);
}

// The answer's media: the first with both ports, else the first, else a new
// default one; its settings from the record.
int AnswerMedia(KGwManager& manager, KGwCall& call, const KVoIPSdpMedia& record, const char* name,
                const KLogContext& log, bool firstAnswer, const std::function<void()>& park,
                bool& awaiting) {
    KGwSdp& sdp = *call.Sdp;
    KGwSdpMedia* media = sdp.CurrentMedia();
    if (!media) {
        media = sdp.CreateSdpMediaDefault();
        if (!media) {
            log.Notice("%s - Failed to create SDP media default", name);
            return ksFail;
        }
        media->MediaProfile = kvatRtpAvp;
    }
    media->RtcpEnabled = VoIPValues()->EnableRtcp;
    if (record.packet_time)
        media->PacketTime = record.packet_time;
    switch (media->MediaProfile) {
        case kvatRtpAvp:
        case kvatRtpSavp:
            if ((media->RemoteDirection == 2 || media->RemoteDirection == 3) &&
                record.setup_direction <= 1)
                media->LocalDirection = record.setup_direction;
            break;
        case kvatTcpRtpAvp:
        case kvatRtpSavpf:
        case kvatUdpTlsRtpSavp:
        case kvatUdpTlsRtpSavpf:
            if ((media->RemoteSetup == 2 || media->RemoteSetup == 4) && record.setup_direction <= 1)
                media->LocalSetup = record.setup_direction;
            else if (media->LocalSetup == 4)
                media->LocalSetup = 0;
            if (media->MediaProfile == kvatTcpRtpAvp && media->LocalConnection == kscaNone)
                media->LocalConnection = kscaNew;
            break;
        default:
            break;
    }
    media->CustomCodecs.clear();
    manager.GetCodecParams(call, *media, record.codecs, true);
    return AnswerNat(*media, record, name, log, firstAnswer, park, awaiting);
}

// PRE_CONNECT (5) and CONNECT (6): one procedure.
template <typename Record>
int Answer(KGwManager& manager, comm::KEnvelope& envelope) {
    constexpr bool connect = std::is_same_v<Record, KVoIPConnectMsg>;
    const char* name = connect ? "CONNECT" : "PRE_CONNECT";
    const int channel = int(envelope.id);
    KGwCall* call = nullptr;
    if (int refused = CallOf(manager, envelope, name,
                             {CALL_STATE_INCOMING_NEW, CALL_STATE_INCOMING_RINGBACK,
                              CALL_STATE_INCOMING_RINGBACK_STUN, CALL_STATE_INCOMING_PRE_CONNECT,
                              CALL_STATE_INCOMING_PRE_CONNECT_STUN},
                             call))
        return refused;
    const KLogContext log = CallLog(channel, int(call->UniqueCallId));
    if (!call->Sdp) {
        log.Notice("%s - Failed to get SDP", name);
        return ksFail;
    }
    Record record;
    if (!ReadRecord(envelope, record))
        return ksInvalidParams;
    KGwAddress external, stun;
    if (int refused =
            CheckNat(record.stun_server, record.extern_addr, name, log, *call, external, stun))
        return refused;
    KGwSdp& sdp = *call->Sdp;
    int32_t relay = record.relay_sdp_from_channel == kNoRelay ? -1 : int32_t(record.relay_sdp_from_channel);
    if (sdp.RelayChannel != -1 && relay != -1 && relay != sdp.RelayChannel) {
        log.With("relay=%d, saved=%d", relay, sdp.RelayChannel)
            .Notice("%s - Invalid different relay SDP channel", name);
        return ksInvalidParams;
    }
    if (relay == -1)
        relay = sdp.RelayChannel;
    if (relay != -1) {
        KGwChannel* other = manager.GetChannel(uint32_t(relay));
        if (!other) {
            log.With("relay=%d", relay).Notice("%s - Invalid relay SDP channel", name);
            return ksInvalidParams;
        }
        if (!other->Call) {
            log.With("relay=%d", relay).Notice("%s - Invalid relay SDP call", name);
            return ksInvalidParams;
        }
        if (!other->Call->Sdp) {
            log.With("relay=%d", relay).Notice("%s - Invalid relay SDP", name);
            return ksInvalidParams;
        }
    }
    const bool ownAddress = !call->LocalAddress.Host.empty();
    const bool firstAnswer = call->State != CALL_STATE_INCOMING_PRE_CONNECT &&
                             call->State != CALL_STATE_INCOMING_PRE_CONNECT_STUN;
    SetAddresses(*call, external, true);
    CopySipI(*call, record.sip_i, record.sip_i_content_type_params, record.use_prack);
    if constexpr (std::is_same_v<Record, KVoIPConnectMsg>)
        call->SessionExpires = int32_t(record.session_expires);
    // The answer to send once the STUN results are in.
    auto park = [&] {
        if constexpr (connect)
            Park(*call, KGwAsynCmdId::CONNECT, channel, 200, true, record.send_sdp);
        else
            Park(*call, KGwAsynCmdId::PRE_CONNECT, channel, record.status_code, true, true);
    };
    bool awaiting = false;
    if (relay != -1)
        sdp.RelayChannel = relay;
    else if (int failed = AnswerMedia(manager, *call, record.media, name, log, firstAnswer, park,
                                      awaiting))
        return failed;
    const uint32_t waiting = connect ? CALL_STATE_INCOMING_CONNECT_STUN : CALL_STATE_INCOMING_PRE_CONNECT_STUN;
    if (call->StunSip && !call->StunSipCompleted) {
        park();
        log.Trace("%s - STUN SIP ASYN", name);
        call->State = waiting;
        return ksSuccess;
    }
    if (!call->StunSip && !record.stun_server.empty() && !ownAddress) {
        park();
        if (call->InitStunSip(stun)) {
            log.Notice("%s - Failed to init STUN SIP", name);
            return ksFail;
        }
        log.Trace("%s - STUN SIP", name);
        call->State = waiting;
        return ksSuccess;
    }
    if (awaiting) {
        call->State = waiting;
        return ksSuccess;
    }
    log.Trace("%s", name);
    if constexpr (std::is_same_v<Record, KVoIPPreConnectMsg>) {
        const int result = manager.Stack().SendInviteResult(*call, record.status_code, true, true);
        call->State = CALL_STATE_INCOMING_PRE_CONNECT;
        return result;
    } else {
        const int result = manager.Stack().SendInviteResult(*call, 200, true, record.send_sdp);
        call->State = CALL_STATE_INCOMING_CONNECT;
        return result;
    }
}

}  // namespace

void KGwManager::SetAnswerCommandHandlers() {
    SetCommandHandler(KGwCmdId::RINGBACK, [this](comm::KEnvelope& e) { return Ringback(*this, e); });
    SetCommandHandler(KGwCmdId::PRE_CONNECT, [this](comm::KEnvelope& e) {
        return Answer<KVoIPPreConnectMsg>(*this, e);
    });
    SetCommandHandler(KGwCmdId::CONNECT, [this](comm::KEnvelope& e) {
        return Answer<KVoIPConnectMsg>(*this, e);
    });
}

}  // namespace voip
