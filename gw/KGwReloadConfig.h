#pragma once
// The VoIP settings from which the SIP stack configuration, the user agents
// and the RTP pools were last built. A configuration reload renews the
// stack only when the section differs from them; every other VoIP setting
// is read where it is used and needs no renewal.

#include <cstdint>
#include <list>
#include <vector>

#include "ROzozi/kstring.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

struct KGwReloadSnapshot {
    uint32_t MaxRtp = 0, MinRtp = 0;
    uint32_t ListenPort = 0, ListenPortTcp = 0, ListenPortTls = 0, ListenPortWebSocket = 0,
             ListenPortWebSocketSecure = 0;
    std::vector<config::KSipInterface> SipInterface;
    std::vector<config::KRtpInterface> RtpInterface;
    uint32_t TelephoneEventPayloadType = 0, AMRPayloadType = 0;
    rozozi::kstring CertificateFile, PrivateKeyFile, CAFile;
    bool ClientCertificateVerification = false;
    std::list<rozozi::kstring> Codecs;
    // Before the first reconfiguration: the timers' defaults, every other
    // value empty, so that the first reload after the start renews.
    uint32_t TimerH = config::KVoIPTimers::def::TimerH;
    uint32_t AckAfter2xx = config::KVoIPTimers::def::AckAfter2xx;

    KGwReloadSnapshot() = default;
    explicit KGwReloadSnapshot(const config::KVoIPValues& values);
    // Lists count as changed when their length or any entry at any
    // position differs: a reordering is a change.
    bool operator==(const KGwReloadSnapshot&) const = default;
};

}  // namespace voip
