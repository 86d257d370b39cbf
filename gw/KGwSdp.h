#pragma once
// The SDP state of a gateway call and its media lines. Only what the
// command frame's shared routines use is here yet: the media list and each
// line's local codec list. Offer/answer, addresses, crypto, T.38 and ICE
// come with the SDP media state.

#include <list>
#include <memory>
#include <vector>

#include "gw/KGwCodes.h"

namespace voip {

class KGwCall;
class KGwSdp;

class KGwSdpMedia {
public:
    KGwSdpMedia(KGwCall* call, KGwSdp* sdp) : Call(call), Sdp(sdp) {}
    KGwSdpMedia(const KGwSdpMedia&) = delete;
    KGwSdpMedia& operator=(const KGwSdpMedia&) = delete;

    KGwCall* Call;
    KGwSdp* Sdp;
    uint8_t MediaMode = kgmmNotSet;
    // The local codec list, in the order the offer names them.
    std::vector<KVoIPCodecIndex> CustomCodecs;
};

class KGwSdp {
public:
    explicit KGwSdp(KGwCall* call) : Call(call) {}
    KGwSdp(const KGwSdp&) = delete;
    KGwSdp& operator=(const KGwSdp&) = delete;

    KGwSdpMedia& AddMedia() {
        Media.push_back(std::make_unique<KGwSdpMedia>(Call, this));
        return *Media.back();
    }

    KGwCall* Call;
    std::list<std::unique_ptr<KGwSdpMedia>> Media;
};

}  // namespace voip
