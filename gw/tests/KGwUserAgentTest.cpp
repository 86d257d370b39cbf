// User agents, profiles and the call registry.

#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwCmdId;

TEST_F(KGwManagerTest, UserAgentIdsAreTheSmallestFree) {
    for (const char* text : {"192.0.2.1", "192.0.2.2", "192.0.2.3"})
        manager.AddUserAgent(Address(text));
    EXPECT_EQ(manager.GetUserAgent(2)->Address.Address, "192.0.2.3");
    manager.RemoveUserAgent(manager.GetUserAgent(1));
    EXPECT_EQ(manager.AddUserAgent(Address("192.0.2.4"))->Id, 1);
}

TEST_F(KGwManagerTest, CallIdsFillTheFirstGap) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("192.0.2.1");
    userAgent->AddCall(profile, 0);
    userAgent->AddCall(profile, 2);
    EXPECT_EQ(userAgent->AddCall(profile, 0xFFFF)->ConnId, 1);
    EXPECT_EQ(userAgent->AddCall(profile, 0xFFFF)->ConnId, 3);
    EXPECT_EQ(manager.GetCallsCount(), 4);
}

TEST_F(KGwManagerTest, RegistrationAndSubscriptionRecordsOfAProfile) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("192.0.2.1");
    voip::KGwCall* call = userAgent->AddCall(profile, 0xFFFF);
    call->State = 23;
    EXPECT_EQ(userAgent->GetCall(profile, KGwCmdId::REGISTER), nullptr);
    EXPECT_EQ(userAgent->GetCall(profile, KGwCmdId::MESSAGE_SUMMARY), call);
    EXPECT_EQ(userAgent->GetCall(profile, KGwCmdId::MAKE_CALL), nullptr);
    call->State = 20;
    EXPECT_EQ(userAgent->GetCall(profile, KGwCmdId::REGISTER), call);
}

TEST_F(KGwManagerTest, CallsAreFoundByUniqueIdUntilTheyAreRemoved) {
    voip::KGwUserAgent* first = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwUserAgent* second = manager.AddUserAgent(Address("192.0.2.2"));
    voip::KGwCall* a = first->AddCall(first->AddProfile("192.0.2.1"), 0xFFFF);
    voip::KGwCall* b = second->AddCall(second->AddProfile("192.0.2.2"), 0xFFFF);
    EXPECT_EQ(manager.GetCallByUniqueCallId(a->UniqueCallId), a);
    EXPECT_EQ(manager.GetCallByUniqueCallId(b->UniqueCallId), b);
    uint32_t id = b->UniqueCallId;
    second->RemoveCall(b);
    EXPECT_EQ(manager.GetCallByUniqueCallId(id), nullptr);
    // A call filed over another of the same call id replaces it.
    uint16_t connId = a->ConnId;
    uint32_t replaced = a->UniqueCallId;
    voip::KGwCall* c = first->AddCall(first->GetFirstProfile(), connId);
    EXPECT_EQ(first->GetCall(connId), c);
    EXPECT_EQ(manager.GetCallByUniqueCallId(replaced), nullptr);
    EXPECT_EQ(manager.GetCallsCount(), 1);
    uint32_t last = c->UniqueCallId;
    manager.RemoveUserAgents();
    EXPECT_EQ(manager.GetCallByUniqueCallId(last), nullptr);
}

TEST_F(KGwManagerTest, ProfileIdsAreUniqueOverUserAgents) {
    voip::KGwUserAgent* first = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwUserAgent* second = manager.AddUserAgent(Address("192.0.2.2"));
    voip::KGwProfile* p1 = first->AddProfile("a");
    voip::KGwProfile* p2 = second->AddProfile("b");
    EXPECT_NE(p1->Id, p2->Id);
    EXPECT_EQ(manager.GetProfileById(p2->Id), p2);
    EXPECT_EQ(p2->GetLocalPort('U'), 5060);
    EXPECT_EQ(p2->GetLocalPort('L'), 0);
    second->RemoveProfile(p2, false);  // detached, lives on
    EXPECT_EQ(p2->UserAgent, nullptr);
    EXPECT_EQ(p2->GetLocalPort('U'), 0);
    EXPECT_EQ(manager.GetProfileById(p2->Id), nullptr);
    first->AddProfile(p2);
    EXPECT_EQ(manager.GetProfileById(p2->Id), p2);
    EXPECT_EQ(p2->GetLocalAddress().Address, "192.0.2.1");
}

TEST_F(KGwManagerTest, ASipIBodyLongerThanTheCallsBufferIsRefusedWhole) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwCall* call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 0xFFFF);
    std::vector<uint8_t> full(voip::KGwCall::IsupSize, 0x11);
    EXPECT_TRUE(call->SetIsupOut(full, "version=itu-t92+"));
    EXPECT_EQ(call->IsupOutLength, 272);
    std::vector<uint8_t> over(voip::KGwCall::IsupSize + 1, 0x22);
    EXPECT_FALSE(call->SetIsupOut(over, "other"));
    EXPECT_EQ(call->IsupOutLength, 272);
    EXPECT_EQ(call->IsupOut[0], 0x11);
    EXPECT_EQ(call->IsupOutVersion, "version=itu-t92+");
}

TEST_F(KGwManagerTest, CallStatusRecordsCoverCallIdsBelow5000) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    EXPECT_NE(userAgent->GetCallStatus(4999), nullptr);
    EXPECT_EQ(userAgent->GetCallStatus(5000), nullptr);
}

}  // namespace
}  // namespace gwtest
