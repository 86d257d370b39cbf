// The gateway's profiles registered in the real stack kit: the messages the
// kit confirms to the application entity, and the profile's headers on a
// request of that profile as a peer receives it.

#include "gw/KGwSscStack.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/tests/KRawSipPeer.h"
#include "sipkit/tests/KScriptedSipApplication.h"

namespace gwtest {
namespace {

using sipkit::test::KEvent;
using sipkit::test::KScriptedSipApplication;

class KGwSscStackTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        manager.SetSipStack(nullptr);  // the stack kit's port
        ASSERT_TRUE(app.Started());
        ASSERT_EQ(app.ConfigureLoopback(), sipkit::kResultDone);
    }
    // The profile codes the application entity received, in order.
    std::vector<int> ProfileCodes() {
        std::vector<int> out;
        for (int code : app.Codes())
            if (code == sipkit::SSC_PROFILE_REG_CO || code == sipkit::SSC_PROFILE_REMOVE_CO)
                out.push_back(code);
        return out;
    }
    KScriptedSipApplication app;
};

TEST_F(KGwSscStackTest, AProfileRegisteredTwiceIsRemovedThenRegisteredEachTime) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    manager.AddProfile(*profile);
    manager.AddProfile(*profile);
    KEvent last;
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(app.WaitFor(sipkit::SSC_PROFILE_REMOVE_CO).handle.profile, profile->Id);
        last = app.WaitFor(sipkit::SSC_PROFILE_REG_CO);
    }
    EXPECT_EQ(last.nai, 0);
    EXPECT_EQ(last.handle.profile, profile->Id);
    const int remove = sipkit::SSC_PROFILE_REMOVE_CO, add = sipkit::SSC_PROFILE_REG_CO;
    EXPECT_EQ(ProfileCodes(), (std::vector<int>{remove, add, remove, add}));
}

TEST_F(KGwSscStackTest, ARequestOfTheProfileCarriesItsAllowAndSupported) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    manager.AddProfile(*profile);
    ASSERT_EQ(app.WaitFor(sipkit::SSC_PROFILE_REG_CO).code, sipkit::SSC_PROFILE_REG_CO);
    sipkit::test::KRawPeer peer;
    // An OPTIONS of the profile, as the peer receives it.
    auto options = [&](uint16_t connid) {
        ssc_handle* handle = ssc_alloc_handle();
        ssc_init_handle(handle, sipkit::SSC_M_ID_OPTIONS);
        handle->profile = profile->Id;
        KScriptedSipApplication::RequestUri(handle, "127.0.0.1", peer.port);
        EXPECT_EQ(ssc_format_and_send_msg(0, connid, 0, handle), 2);
        ssc_free_handle(handle);
        return peer.Next();
    };
    const std::string first = options(3);
    EXPECT_NE(first.find("\r\nAllow: INVITE, ACK, OPTIONS, BYE, CANCEL, REGISTER, INFO, "
                         "SUBSCRIBE, NOTIFY, REFER, UPDATE\r\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\r\nSupported: replaces, 100rel, timer\r\n"), std::string::npos)
        << first;
    // Removed from the stack, the profile adds nothing any more.
    manager.RemoveProfile(*profile);
    ASSERT_EQ(app.WaitFor(sipkit::SSC_PROFILE_REMOVE_CO).code, sipkit::SSC_PROFILE_REMOVE_CO);
    EXPECT_EQ(options(4).find("Allow:"), std::string::npos);
}

TEST(KGwSscStack, AllowedMethodsLeavePrackMessageAndPublishOut) {
    EXPECT_EQ(ssc_allow_text(voip::KGwSscStack::AllowedMethods()),
              "INVITE, ACK, OPTIONS, BYE, CANCEL, REGISTER, INFO, SUBSCRIBE, NOTIFY, REFER, UPDATE");
}

TEST_F(KGwManagerTest, AProfileSentToAStoppedKitIsReportedNotSent) {
    manager.SetSipStack(nullptr);
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("127.0.0.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    KLogMark mark;
    manager.AddProfile(*profile);
    EXPECT_EQ(mark.Count("Failed to send SSC_M_ID_PROFILE_REMOVE message"), 1u);
    EXPECT_EQ(mark.Count("Failed to send SSC_M_ID_PROFILE message"), 1u);
    EXPECT_EQ(userAgent->GetProfileById(profile->Id), profile);  // the profile stays
}

}  // namespace
}  // namespace gwtest
