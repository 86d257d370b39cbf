// RELOAD_CONFIG: applies the two SIP stack options at once and renews the
// stack configuration only when the settings it was built from changed.

#include "gw/KGwReloadConfig.h"
#include "vx9results.h"

#include "ROzozi/KEnvelope.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"

namespace voip {

KGwReloadSnapshot::KGwReloadSnapshot(const config::KVoIPValues& v)
    : MaxRtp(v.MaxRtp),
      MinRtp(v.MinRtp),
      ListenPort(v.ListenPort),
      ListenPortTcp(v.ListenPortTcp),
      ListenPortTls(v.ListenPortTls),
      ListenPortWebSocket(v.ListenPortWebSocket),
      ListenPortWebSocketSecure(v.ListenPortWebSocketSecure),
      SipInterface(v.SipInterface),
      RtpInterface(v.RtpInterface),
      TelephoneEventPayloadType(v.TelephoneEventPayloadType),
      AMRPayloadType(v.AMRPayloadType),
      CertificateFile(v.CertificateFile),
      PrivateKeyFile(v.PrivateKeyFile),
      CAFile(v.CAFile),
      ClientCertificateVerification(v.ClientCertificateVerification),
      Codecs(v.Codecs),
      TimerH(v.Timers.TimerH),
      AckAfter2xx(v.Timers.AckAfter2xx) {}

void KGwManager::RefreshReloadSnapshot() {
    ReloadSnapshot = KGwReloadSnapshot(*VoIPValues());
}

int KGwManager::ReloadConfig() {
    const auto values = VoIPValues();
    IgnoreContactAddress = values->IgnoreContactAddress;
    StrictUriValidation = values->StrictUriValidation;
    if (KGwReloadSnapshot(*values) == ReloadSnapshot) {
        GwLog().Info("RELOAD_CONFIG without change (SIP)");
        return ksSuccess;
    }
    GwLog().Trace("RELOAD_CONFIG (SIP)");
    return RenewConfig();
}

void KGwManager::SetReloadConfigHandler() {
    SetCommandHandler(KGwCmdId::RELOAD_CONFIG, [this](comm::KEnvelope&) { return ReloadConfig(); });
}

}  // namespace voip
