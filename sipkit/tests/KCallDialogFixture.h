// A call of the application established with a raw peer on loopback, on
// the virtual clock, and the peer's side of requests in its dialog.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "ROzozi/KClock.h"

namespace sipkit::test {

class KCallDialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::KClock::Install(&clock);
        app = std::make_unique<KScriptedSipApplication>(hooks);
        ASSERT_EQ(app->ConfigureLoopback(), kResultDone);
        me = "127.0.0.1:" + std::to_string(peer.port);
    }
    void TearDown() override {
        app.reset();
        rozozi::KClock::Install(nullptr);
    }

    void Send(const std::string& text) { peer.SendTo(KScriptedSipApplication::LocalPort('U'), text); }

    // The application's call `conn` answered by the peer with to-tag
    // "peer1" and acknowledged; the peer's copy of the INVITE.
    std::string Established(uint16_t conn) {
        KScriptedSipApplication::Send(conn, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
        });
        const std::string invite = peer.Next();
        EXPECT_EQ(invite.rfind("INVITE ", 0), 0u) << invite;
        Send(Answer(invite, "200 OK", "Contact: <sip:peer@" + me + ">\r\n"));
        EXPECT_EQ(app->WaitFor(kInvite + kCo, conn).Status(), 200);
        KScriptedSipApplication::Send(conn, SSC_M_ID_ACK);
        EXPECT_EQ(peer.Next().rfind("ACK ", 0), 0u);
        return invite;
    }

    // A response to the request text with the headers that must come back.
    static std::string Answer(const std::string& request, const std::string& status, const std::string& extra) {
        const std::string to = HeaderValue(request, "To");
        return "SIP/2.0 " + status + "\r\nVia: " + HeaderValue(request, "Via") + "\r\nFrom: " +
               HeaderValue(request, "From") + "\r\nTo: " + to +
               (to.find("tag=") == std::string::npos ? ";tag=peer1" : "") +
               "\r\nCall-ID: " + HeaderValue(request, "Call-ID") + "\r\nCSeq: " +
               HeaderValue(request, "CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
    }

    // A request of the peer inside the dialog of `invite` (the
    // application's), with extra header lines and a body.
    std::string PeerRequest(const std::string& invite, const std::string& method, int cseq,
                            const std::string& extra, const std::string& body,
                            const std::string& callId = "") {
        return method + " sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK" + method +
               std::to_string(cseq) + "\r\nFrom: " + HeaderValue(invite, "To") + ";tag=peer1\r\nTo: " +
               HeaderValue(invite, "From") + "\r\nCall-ID: " +
               (callId.empty() ? HeaderValue(invite, "Call-ID") : callId) + "\r\nCSeq: " +
               std::to_string(cseq) + " " + method + "\r\nMax-Forwards: 70\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    rozozi::KVirtualClock clock;
    KSipHooks hooks;  // the stack's, set before SetUp
    KRawPeer peer;
    std::unique_ptr<KScriptedSipApplication> app;
    std::string me;
};

}  // namespace sipkit::test
