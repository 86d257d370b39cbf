#pragma once
// The stack against libpri, another Q.921/Q.931 implementation, on one D
// channel inside this process: the frames of each side are handed to the
// other (libpri's with their FCS octets), libpri runs in the test's thread
// and the stack in its own on virtual time. Run once with our side as the
// user and libpri as the network, once the other way round.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "KIsdn/Q931/Q931Codes.h"
#include "KIsdn/tests/KLapdPeer.h"
#include "KLibpriPeer.h"

namespace isdntest {

struct RoleCase {
    const char* name;
    int variant;  // ours
    int node;     // libpri's
};
inline void PrintTo(const RoleCase& c, std::ostream* os) {
    *os << c.name;
}
inline auto BothRoles() {
    return ::testing::Values(RoleCase{"OurUserSide", ivUser, PRI_NETWORK},
                             RoleCase{"OurNetworkSide", ivNetwork, PRI_CPE});
}
inline std::string RoleName(const ::testing::TestParamInfo<RoleCase>& info) {
    return info.param.name;
}

class KLibpriFixture : public KLapdPeer, public ::testing::WithParamInterface<RoleCase> {
protected:
    void TearDown() override {
        KLapdPeer::TearDown();
        if (HasFailure())
            std::cerr << "libpri said:\n" << KLibpriPeer::Diagnostics();
    }

    // Our side enabled and its physical link up, then libpri started.
    void Connect(const ISDNInterfaceConfig& config = Quiet()) {
        Enable(GetParam().variant, config);
        isdn.api.LinkActivateInd(kNai);
        peer = std::make_unique<KLibpriPeer>(
            GetParam().node,
            [this](const Bytes& frame) {
                fromPeer.push_back(frame);
                Feed(frame);
            },
            switchType);
    }

    // Moves frames both ways, runs libpri's timers and collects what the
    // stack reports until done holds; false when it did not within the
    // patience.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (auto frame = isdn.frames.Wait(5)) {
                isdn.ConfirmFrame(kNai);
                toPeer.push_back(frame->Bytes());
                peer->Receive(frame->Bytes());
            }
            peer->RunTimers();
            while (auto event = isdn.management.Wait(0))
                management.push_back(event->type);
            while (auto indication = isdn.indications.Wait(0))
                indications.push_back(*indication);
        }
        return true;
    }
    // Both data links up.
    bool BothUp() {
        return RunUntil([this] { return OurLinkUp() && PeerEvents(PRI_EVENT_DCHAN_UP) > 0; });
    }
    bool OurLinkUp() const {
        return std::find(management.begin(), management.end(), ISDN_DL_ESTABLISHED) !=
               management.end();
    }
    size_t PeerEvents(int type) const {
        return std::count_if(peer->events.begin(), peer->events.end(),
                             [type](const KPriEvent& e) { return e.type == type; });
    }
    // libpri's first event of the type; null when none came.
    const KPriEvent* PeerEvent(int type) const {
        auto found = std::find_if(peer->events.begin(), peer->events.end(),
                                  [type](const KPriEvent& e) { return e.type == type; });
        return found == peer->events.end() ? nullptr : &*found;
    }
    std::vector<int> PeerChannels(int type) const {
        std::vector<int> channels;
        for (const KPriEvent& e : peer->events)
            if (e.type == type)
                channels.push_back(e.channel & 0xFF);
        return channels;
    }
    // The peer's Q.931 messages of a type.
    size_t PeerMessages(Q931MsgType type) const {
        return std::count_if(peer->messages.begin(), peer->messages.end(), [type](const Bytes& m) {
            return m.size() >= 5 && m[4] == Q931Code(type);
        });
    }
    // The stack's first indication of the type; null when none came.
    const KIndication* Indication(uint8_t type) const {
        auto found = std::find_if(indications.begin(), indications.end(),
                                  [type](const KIndication& i) { return i.type == type; });
        return found == indications.end() ? nullptr : &*found;
    }

    int switchType = PRI_SWITCH_EUROISDN_E1;  // libpri's, set before Connect
    std::unique_ptr<KLibpriPeer> peer;
    std::vector<uint8_t> management;
    std::vector<KIndication> indications;
    std::vector<Bytes> toPeer;
    std::vector<Bytes> fromPeer;
};

}  // namespace isdntest
