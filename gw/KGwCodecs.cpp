// The local codec list of a media line: from the configuration, in the
// remote side's order, and as the formats of an SDP media line.

#include <strings.h>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

namespace {

struct KCodecName {
    const char* name;
    KVoIPCodecIndex codec;
};

constexpr KCodecName kCodecNames[] = {
    {"G711A", kvciG711A}, {"G711U", kvciG711U}, {"GSM", kvciGSM},
    {"G729", kvciG729B},  {"G729B", kvciG729B}, {"G729A", kvciG729A},
    {"DVI4", kvciDVI4},   {"iLBC", kvciILBC},   {"AMR", kvciAMR},
};

bool IsG729(KVoIPCodecIndex c) { return c == kvciG729 || c == kvciG729A || c == kvciG729B; }

// The G.729 family counts as one codec.
bool SameCodec(KVoIPCodecIndex a, KVoIPCodecIndex b) {
    return a == b || (IsG729(a) && IsG729(b));
}

struct KFormat {
    uint8_t payloadType;
    uint8_t algorithm;
    const char* name;
    rozozi::kstring fmtp;
    const char* failure;
};

uint8_t FirstFree(std::initializer_list<uint8_t> candidates, std::initializer_list<uint8_t> used,
                  uint8_t otherwise) {
    for (uint8_t pt : candidates) {
        bool taken = false;
        for (uint8_t u : used)
            taken |= u == pt;
        if (!taken)
            return pt;
    }
    return otherwise;
}

bool AddFormat(const KGwCall& call, ssc_handle* message, ssc_header* line, const KFormat& f) {
    ssc_header* sub = ssc_alloc_sub_header(message, line, sipkit::SSC_H_AUDIO_FORMAT);
    if (!sub) {
        call.Log.Notice("%s", f.failure);
        return false;
    }
    sub->number = f.payloadType;
    sub->method = f.algorithm;
    sub->name = f.name;
    sub->text = f.fmtp;
    sub->values = {8000};
    return true;
}

}  // namespace

void KGwUserApplication::GetCustomCodecs(KGwCall&, KGwSdpMedia& media) {
    auto values = VoIPValues();
    bool g729 = false;
    for (const rozozi::kstring& name : values->Codecs)
        for (const KCodecName& row : kCodecNames) {
            if (strcasecmp(name.c_str(), row.name) != 0)
                continue;
            if (IsG729(row.codec)) {
                if (g729) {
                    GwLog().Trace("Codec G729 already used in %s", "GetCustomCodecs");
                    break;
                }
                g729 = true;
            }
            media.CustomCodecs.push_back(row.codec);
            break;
        }
}

void KGwUserApplication::ReorderCustomCodecs(KGwSdpMedia& media) {
    if (media.CustomCodecs.empty() || media.RemoteCodecs.empty())
        return;
    std::vector<KVoIPCodecIndex> ordered;
    for (KVoIPCodecIndex remote : media.RemoteCodecs)
        for (KVoIPCodecIndex local : media.CustomCodecs)
            if (local <= kvciLast && SameCodec(local, remote)) {
                ordered.push_back(local);
                break;
            }
    media.CustomCodecs = std::move(ordered);
}

bool KGwUserApplication::MatchCustomCodecs(KGwCall&, KGwSdpMedia& media) {
    for (KVoIPCodecIndex local : media.CustomCodecs)
        for (KVoIPCodecIndex remote : media.RemoteCodecs)
            if (local <= kvciLast && remote <= kvciLast && SameCodec(local, remote))
                return true;
    return false;
}

void KGwUserApplication::SetCustomCodecs(KGwCall& call, KGwSdpMedia& media, ssc_handle* message,
                                         ssc_header* line) {
    if (call.Interconnection)
        media.TelephoneEventPayloadType = 0;
    const uint8_t te = media.TelephoneEventPayloadType, amr = media.AmrPayloadType;
    if (media.IlbcPayloadType == 0)
        media.IlbcPayloadType = FirstFree({98, 97, 96}, {te, amr}, 96);
    const uint8_t interconnection =
        FirstFree({127, 126, 125}, {te, amr, media.IlbcPayloadType}, 124);
    bool g729 = false;
    for (KVoIPCodecIndex codec : media.CustomCodecs) {
        KFormat f{};
        switch (codec) {
            case kvciG711A: f = {8, 8, "PCMA", "", "Failed to allocate alaw audio format subheader"}; break;
            case kvciG711U: f = {0, 0, "PCMU", "", "Failed to allocate ulaw audio format subheader"}; break;
            case kvciGSM: f = {3, 3, "GSM", "", "Failed to allocate gsm audio format subheader"}; break;
            case kvciG729:
            case kvciG729B:
                f = {18, 18, "G729",
                     media.RemoteG729Fmtp.find("annexb=no") != rozozi::kstring::npos ? "annexb=no"
                                                                                    : "annexb=yes",
                     "Failed to allocate g729b audio format subheader"};
                break;
            case kvciG729A:
                f = {18, 18, "G729", "annexb=no", "Failed to allocate g729a audio format subheader"};
                break;
            case kvciILBC:
                f = {media.IlbcPayloadType, 197, "iLBC", "",
                     "Failed to allocate ilbc audio format subheader"};
                break;
            case kvciDVI4: f = {5, 5, "DVI4", "", "Failed to allocate dvi4 audio format subheader"}; break;
            case kvciAMR:
                if (amr == 0) {
                    call.Log.Notice("Invalid AMR payload type");
                    continue;
                }
                f = {amr, 123, "AMR",
                     !media.RemoteAmrFmtp.empty() ? media.RemoteAmrFmtp
                                                  : "mode-set=0,1,2,3,4,5,6,7; octet-align=0",
                     "Failed to allocate amr audio format subheader"};
                break;
            case kvciInterconnection:
                f = {interconnection, 220, "PELMO-INTERCONNECTION", "",
                     "Failed to allocate interconnection audio format subheader"};
                break;
            default:
                continue;
        }
        if (IsG729(codec)) {
            if (g729) {
                GwLog().Trace("Codec G729 already used in %s", "SetCustomCodecs");
                continue;
            }
            g729 = true;
        }
        if (!AddFormat(call, message, line, f))
            return;
        if (IsG729(codec))
            media.LocalG729Fmtp = f.fmtp;
        if (codec == kvciAMR)
            media.LocalAmrFmtp = f.fmtp;
    }
    if (media.TelephoneEventPayloadType != 0)
        AddFormat(call, message, line,
                  {media.TelephoneEventPayloadType, 101, "telephone-event", "0-15",
                   "Failed to allocate telephone-event audio format subheader"});
}

}  // namespace voip
