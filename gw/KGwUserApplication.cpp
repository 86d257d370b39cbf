#include "gw/KGwUserApplication.h"

#include <cstring>

#include "ROzozi/KConfig.h"
#include "VX9/Config/VoIPConfig.h"
#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserAgent.h"

namespace voip {

namespace {

// Stands where the SIP application is not built: each operation is refused
// with a line that names it.
class KGwNoSipStack : public KGwSipStack {
public:
    static KGwNoSipStack& Get() {
        static KGwNoSipStack stack;
        return stack;
    }

    int Init() override { return Refuse("Init"); }
    void Finalize() override { Refuse("Finalize"); }
    void AddProfile(KGwProfile&) override { Refuse("AddProfile"); }
    void RemoveProfile(KGwProfile&) override { Refuse("RemoveProfile"); }
    int RenewConfigStart(int) override { return Refuse("RenewConfigStart"); }
    void ReorderCodecs(KGwCall&, KGwSdpMedia&) override { Refuse("ReorderCodecs"); }
    int SendInviteRequest(KGwCall&, KGwCmdId::Code, const char*) override {
        return Refuse("SendInviteRequest");
    }
    int SendInviteResult(KGwCall&, uint16_t, bool, bool) override {
        return Refuse("SendInviteResult");
    }
    int SendCloseSessionRequest(KGwCall&, uint16_t) override {
        return Refuse("SendCloseSessionRequest");
    }
    int SendCallFlushRequest(KGwCall&) override { return Refuse("SendCallFlushRequest"); }
    int SendRegisterRequest(KGwCall&) override { return Refuse("SendRegisterRequest"); }
    int SendRegisterResult(KGwCall&, uint16_t) override { return Refuse("SendRegisterResult"); }
    int SendSubscribeRequest(KGwCall&) override { return Refuse("SendSubscribeRequest"); }
    int SendOptionsRequest(KGwCall&) override { return Refuse("SendOptionsRequest"); }
    int SendInfoRequest(KGwCall&) override { return Refuse("SendInfoRequest"); }
    int SendMessageRequest(KGwCall&) override { return Refuse("SendMessageRequest"); }
    int SendUpdateRequest(KGwCall&) override { return Refuse("SendUpdateRequest"); }
    int SendUpdateResult(KGwCall&, uint16_t, bool) override { return Refuse("SendUpdateResult"); }
    int SendPrackResult(KGwCall&, uint16_t, bool) override { return Refuse("SendPrackResult"); }
    int CallTransferProcess(KGwCall*, uint8_t, const char*, comm::KEnvelope*) override {
        return Refuse("CallTransferProcess");
    }

private:
    static int Refuse(const char* operation) {
        GwLog().Warning("SIP application not available (%s)", operation);
        return 1;
    }
};

struct KCodecName {
    const char* name;
    KVoIPCodecIndex codec;
};

constexpr KCodecName kCodecNames[] = {
    {"G711A", kvciG711A}, {"G711U", kvciG711U}, {"GSM", kvciGSM},
    {"iLBC", kvciILBC},   {"DVI4", kvciDVI4},   {"G729A", kvciG729A},
    {"G729", kvciG729B},  {"G729B", kvciG729B}, {"AMR", kvciAMR},
};

}  // namespace

std::shared_ptr<const config::KVoIPValues> VoIPValues() {
    try {
        return config::KConfig<config::VoIPConfig>::instance()->Get();
    } catch (const std::exception& e) {
        GwLog().Warning("VoIP configuration not loaded (%s)", e.what());
        return config::KConfig<config::VoIPConfig>::instance()->Get();
    }
}

KGwUserApplication::KGwUserApplication() : stack(&KGwNoSipStack::Get()) {}

void KGwUserApplication::AddProfile(KGwProfile& profile) {
    RemoveProfile(profile);
    KGwInterfaceAddress local = profile.GetLocalAddress();
    rozozi::kstring text =
        "Adding profile (ua=" + std::to_string(profile.UserAgent ? profile.UserAgent->Id : 0) +
        ", profile=" + std::to_string(profile.Id) + ", address=" + local.Address +
        ", port_udp:" + std::to_string(local.UdpPort) +
        ", port_tcp:" + std::to_string(local.TcpPort) +
        ", port_tls:" + std::to_string(local.TlsPort) +
        ", port_ws:" + std::to_string(local.WsPort) + ", port_wss:" + std::to_string(local.WssPort);
    if (!profile.Domain.Host.empty())
        text += ", user=" + profile.User + ", domain=" + profile.Domain.Host + ":" +
                std::to_string(profile.Domain.Port) + ", rinstance=" + profile.RInstance;
    GwLog().Trace("%s)", text.c_str());
    stack->AddProfile(profile);
}

void KGwUserApplication::RemoveProfile(KGwProfile& profile) {
    GwLog().Trace("Removing profile (ua=%d, profile=%d)",
                  profile.UserAgent ? profile.UserAgent->Id : 0, profile.Id);
    stack->RemoveProfile(profile);
}

void KGwUserApplication::SetSipStack(KGwSipStack* port) {
    stack = port ? port : &KGwNoSipStack::Get();
}

void KGwUserApplication::GetCustomCodecs(KGwCall&, KGwSdpMedia& media) {
    auto values = VoIPValues();
    for (const rozozi::kstring& name : values->Codecs)
        for (const KCodecName& row : kCodecNames)
            if (name == row.name)
                media.CustomCodecs.push_back(row.codec);
}

}  // namespace voip
