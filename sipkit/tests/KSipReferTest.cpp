// REFER inside a call's dialog both ways with its implicit subscription
// (RFC 3515) and "Refer-Sub: false" (RFC 4488), on the virtual clock: the
// NOTIFYs travel only while the subscription lasts.
#include <gtest/gtest.h>

#include "KCallDialogFixture.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

constexpr uint16_t kConn = 7;

class KSipRefer : public KCallDialogFixture {
protected:
    void SetUp() override {
        KCallDialogFixture::SetUp();
        invite = Established(kConn);
    }

    std::string PeerRequest(const std::string& method, int cseq, const std::string& extra,
                            const std::string& body = "") {
        return KCallDialogFixture::PeerRequest(invite, method, cseq, extra, body);
    }

    // The application's NOTIFY of the transfer's progress.
    static void Notify(const char* state, const std::string& sipfrag) {
        KScriptedSipApplication::Send(kConn, SSC_M_ID_NOTIFY, [&](ssc_handle* h) {
            ssc_header* event = ssc_alloc_header_id(h, SSC_H_EVENT, 1);
            event->name = "refer";
            ssc_header* sub = ssc_alloc_header_id(h, SSC_H_SUBSCRIPTION_STATE, 1);
            sub->name = state;
            sub->number = 60;
            if (!sipfrag.empty()) {
                ssc_header* body = ssc_alloc_header_id(h, SSC_H_MESSAGE_BODY, 1);
                body->name = "message/sipfrag";
                body->text = sipfrag;
            }
        });
    }

    static void AnswerRefer(int code, bool noSubscription) {
        KScriptedSipApplication::Send(kConn, SSC_M_ID_REFER_CO, [&](ssc_handle* h) {
            KScriptedSipApplication::Status(h, code);
            if (noSubscription) {
                ssc_header* sub = ssc_alloc_header_id(h, SSC_H_EXTENSION, 1);
                sub->name = "Refer-Sub";
                sub->text = "false";
            }
        });
    }

    std::string invite;
};

TEST_F(KSipRefer, PeersReferIsReportedAndItsNotifiesGoUntilTerminated) {
    Send(PeerRequest("REFER", 20, "Refer-To: <sip:2000@127.0.0.2:5070>\r\n"));
    const KEvent in = app->WaitFor(kRefer + kIn, kConn);
    ASSERT_EQ(in.code, kRefer + kIn);
    const ssc_header* referTo = ssc_parse_header(&in.handle, SSC_H_REFER_TO, 0, 1);
    ASSERT_TRUE(referTo);
    EXPECT_EQ(referTo->uri.user, "2000");
    EXPECT_EQ(referTo->uri.port, 5070);
    // A second REFER while the first awaits its answer waits its turn.
    Send(PeerRequest("REFER", 21, "Refer-To: <sip:3000@127.0.0.2>\r\n"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 500 ", 0), 0u);

    AnswerRefer(202, false);
    const std::string accepted = peer.Next();
    EXPECT_EQ(accepted.rfind("SIP/2.0 202 ", 0), 0u) << accepted;
    EXPECT_EQ(HeaderValue(accepted, "CSeq"), "20 REFER");

    Notify("active", "SIP/2.0 100 Trying");
    const std::string trying = peer.Next();
    ASSERT_EQ(trying.rfind("NOTIFY sip:peer@" + me, 0), 0u) << trying;
    EXPECT_EQ(HeaderValue(trying, "Event"), "refer");
    EXPECT_EQ(HeaderValue(trying, "Subscription-State"), "active;expires=60");
    EXPECT_EQ(HeaderValue(trying, "Content-Type"), "message/sipfrag");
    EXPECT_EQ(trying.substr(trying.find("\r\n\r\n") + 4), "SIP/2.0 100 Trying");
    EXPECT_EQ(HeaderValue(trying, "Call-ID"), HeaderValue(invite, "Call-ID"));
    Send(Answer(trying, "200 OK", ""));
    EXPECT_EQ(app->WaitFor(kNotify + kCo, kConn).Status(), 200);

    Notify("terminated", "SIP/2.0 504 Server Time-out");
    const std::string last = peer.Next();
    ASSERT_EQ(last.rfind("NOTIFY ", 0), 0u) << last;
    EXPECT_EQ(HeaderValue(last, "Subscription-State"), "terminated");
    Send(Answer(last, "200 OK", ""));
    EXPECT_EQ(app->WaitFor(kNotify + kCo, kConn).Status(), 200);

    // The subscription is over: a further NOTIFY is refused before it leaves.
    Notify("active", "SIP/2.0 200 OK");
    EXPECT_EQ(app->WaitFor(kNotify + kCo, kConn).Status(), 481);
    EXPECT_EQ(peer.Next(0), "") << "nothing sent";
}

TEST_F(KSipRefer, NotifyNeedsAnAcceptedReferWithItsSubscription) {
    const struct {
        const char* name;
        int answer;
        bool askedWithout, grantedWithout;
        bool subscribed;
    } cases[] = {
        {"refused", 603, false, false, false},
        {"accepted", 202, false, false, true},
        {"asked without, granted without", 202, true, true, false},
        {"asked without, answered with", 202, true, false, true},
        {"not asked, answered without", 202, false, true, true},
    };
    int cseq = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Send(PeerRequest("REFER", ++cseq,
                         std::string("Refer-To: <sip:2000@127.0.0.2>\r\n") +
                             (c.askedWithout ? "Refer-Sub: false\r\n" : "")));
        ASSERT_EQ(app->WaitFor(kRefer + kIn, kConn).code, kRefer + kIn);
        AnswerRefer(c.answer, c.grantedWithout);
        EXPECT_EQ(peer.Next().rfind("SIP/2.0 " + std::to_string(c.answer) + " ", 0), 0u);
        Notify("terminated", "SIP/2.0 200 OK");
        if (!c.subscribed) {
            EXPECT_EQ(app->WaitFor(kNotify + kCo, kConn).Status(), 481);
            EXPECT_EQ(peer.Next(0), "");
            continue;
        }
        const std::string notify = peer.Next();
        ASSERT_EQ(notify.rfind("NOTIFY ", 0), 0u) << notify;
        Send(Answer(notify, "200 OK", ""));
        EXPECT_EQ(app->WaitFor(kNotify + kCo, kConn).Status(), 200);
    }
}

TEST_F(KSipRefer, OwnReferTakesThePeersNotifiesUntilTerminated) {
    // Before any REFER a NOTIFY in the call's dialog matches nothing.
    Send(PeerRequest("NOTIFY", 40, "Event: refer\r\nSubscription-State: active\r\n"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 481 ", 0), 0u);

    KScriptedSipApplication::Send(kConn, SSC_M_ID_REFER, [](ssc_handle* h) {
        ssc_header* to = ssc_alloc_header_id(h, SSC_H_REFER_TO, 1);
        to->uri.user = "2000";
        to->uri.host = "127.0.0.2";
        to->uri.port = 5070;
    });
    const std::string refer = peer.Next();
    ASSERT_EQ(refer.rfind("REFER sip:peer@" + me, 0), 0u) << refer;
    EXPECT_EQ(HeaderValue(refer, "Refer-To"), "<sip:2000@127.0.0.2:5070>");
    Send(Answer(refer, "202 Accepted", ""));
    EXPECT_EQ(app->WaitFor(kRefer + kCo, kConn).Status(), 202);

    const char* frags[] = {"SIP/2.0 100 Trying", "SIP/2.0 200 OK"};
    const char* states[] = {"active;expires=60", "terminated;reason=noresource"};
    for (int i = 0; i < 2; ++i) {
        Send(PeerRequest("NOTIFY", 41 + i,
                         "Event: refer\r\nSubscription-State: " + std::string(states[i]) +
                             "\r\nContent-Type: message/sipfrag\r\n",
                         frags[i]));
        const std::string ok = peer.Next();
        EXPECT_EQ(ok.rfind("SIP/2.0 200 ", 0), 0u) << ok;
        const KEvent in = app->WaitFor(kNotify + kIn, kConn);
        ASSERT_EQ(in.code, kNotify + kIn);
        const ssc_header* body = ssc_parse_header(&in.handle, SSC_H_MESSAGE_BODY, 0, 1);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->text, frags[i]);
    }
    Send(PeerRequest("NOTIFY", 43, "Event: refer\r\nSubscription-State: active\r\n"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 481 ", 0), 0u);
}

}  // namespace
