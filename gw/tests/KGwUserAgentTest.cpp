// User agents, profiles and the call registry.

#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwCmdId;

// An id freed in the middle is handed out again before the range grows. The three agents get 0, 1
// and 2 in order of adding, so GetUserAgent(2) is the one at 192.0.2.3.
TEST_F(KGwManagerTest, UserAgentIdsAreTheSmallestFree) {
    for (const char* text : {"192.0.2.1", "192.0.2.2", "192.0.2.3"})
        manager.AddUserAgent(Address(text));
    EXPECT_EQ(manager.GetUserAgent(2)->Address.Address, "192.0.2.3");
    // Ids 0 and 2 stay in use after this, so the next agent must get 1 and not 3.
    manager.RemoveUserAgent(manager.GetUserAgent(1));
    EXPECT_EQ(manager.AddUserAgent(Address("192.0.2.4"))->Id, 1);
}

TEST_F(KGwManagerTest, CallIdsFillTheFirstGap) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("192.0.2.1");
    // An explicit second argument files the call under that id, while 0xFFFF asks for the lowest
    // free one. With 0 and 2 filed here, the next two requests get 1 and then 3.
    userAgent->AddCall(profile, 0);
    userAgent->AddCall(profile, 2);
    EXPECT_EQ(userAgent->AddCall(profile, 0xFFFF)->ConnId, 1);
    EXPECT_EQ(userAgent->AddCall(profile, 0xFFFF)->ConnId, 3);
    EXPECT_EQ(manager.GetCallsCount(), 4);
    // An incoming call's id from the top leaves the gap below as it was; a
    // removed id is the next one taken; a replaced call keeps its id taken.
    userAgent->AddCall(profile, 4999);
    userAgent->RemoveCall(userAgent->GetCall(1));
    // Id 2 is already held, so this replaces that call instead of adding one. The taken ids are
    // then 0, 2, 3 and 4999, which leaves 1 as the first gap.
    userAgent->AddCall(profile, 2);
    EXPECT_EQ(userAgent->AddCall(profile, 0xFFFF)->ConnId, 1);
    // With 1 filled again, 0 to 3 and 4999 are taken, so the next id is 4 and not 5000.
    EXPECT_EQ(userAgent->NextCallId(), 4);
    userAgent->RemoveCalls();
    EXPECT_EQ(userAgent->NextCallId(), 0);
}

TEST_F(KGwManagerTest, RegistrationAndSubscriptionRecordsOfAProfile) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("192.0.2.1");
    voip::KGwCall* call = userAgent->AddCall(profile, 0xFFFF);
    // The state decides which command finds the call. One and the same call answers to
    // MESSAGE_SUMMARY while its state is 23 and to REGISTER once it is 20.
    call->State = 23;
    EXPECT_EQ(userAgent->GetCall(profile, KGwCmdId::REGISTER), nullptr);
    EXPECT_EQ(userAgent->GetCall(profile, KGwCmdId::MESSAGE_SUMMARY), call);
    // MAKE_CALL has no such record, so the lookup gives null although the profile does have a
    // call.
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
    // The id is copied out before the removal, so the check after it need not read through b.
    uint32_t id = b->UniqueCallId;
    second->RemoveCall(b);
    EXPECT_EQ(manager.GetCallByUniqueCallId(id), nullptr);
    // A call filed over another of the same call id replaces it.
    uint16_t connId = a->ConnId;
    uint32_t replaced = a->UniqueCallId;
    // Passing the id that a holds makes c take its place. The new call must get a unique id of its
    // own, or the lookup of the replaced id would still find something. The count is 1 because b
    // is gone and c stands where a stood.
    voip::KGwCall* c = first->AddCall(first->GetFirstProfile(), connId);
    EXPECT_EQ(first->GetCall(connId), c);
    EXPECT_EQ(manager.GetCallByUniqueCallId(replaced), nullptr);
    EXPECT_EQ(manager.GetCallsCount(), 1);
    uint32_t last = c->UniqueCallId;
    // Dropping the user agents must also drop their calls from the manager's lookup by unique id,
    // or it would hand out a call whose user agent is gone.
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
    // A profile has its port from the user agent it belongs to, chosen by a transport letter. The
    // same question gives 0 once the profile is detached, since there is no user agent to ask.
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

TEST_F(KGwManagerTest, ProfileIdsRunFromZeroAndWrapAfter65534) {
    // The counter is static and outlives a single test, so without this reset the expected ids 0,
    // 1 and 2 would depend on which tests ran earlier.
    voip::KGwUserAgent::SetNextProfileId(0);  // as in a fresh process
    std::vector<uint16_t> ids;
    for (const char* text : {"192.0.2.1", "192.0.2.2", "192.0.2.3"})
        ids.push_back(manager.AddUserAgent(Address(text))->AddProfile(text)->Id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{0, 1, 2}));
    voip::KGwUserAgent::SetNextProfileId(0xFFFE);
    // Ids 1 and 2 belong to profiles of other user agents, yet the wrapped counter must skip them
    // as well: from 0xFFFE it passes over 0xFFFF, 0, 1 and 2 and lands on 3.
    voip::KGwUserAgent* userAgent = manager.GetUserAgent(0);
    EXPECT_EQ(userAgent->AddProfile("a")->Id, 0xFFFE);
    // 0xFFFF is never an id; 0, 1 and 2 are taken.
    EXPECT_EQ(userAgent->AddProfile("b")->Id, 3);
}

TEST_F(KGwManagerTest, ASipIBodyLongerThanTheCallsBufferIsRefusedWhole) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwCall* call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 0xFFFF);
    // A body of exactly IsupSize bytes, 272, still fits; the limit is inclusive.
    std::vector<uint8_t> full(voip::KGwCall::IsupSize, 0x11);
    EXPECT_TRUE(call->SetIsupOut(full, "version=itu-t92+"));
    EXPECT_EQ(call->IsupOutLength, 272);
    // One byte more is refused. Fill byte and version both differ from the first body, so a
    // partial copy or a version stored before the length check would show up below.
    std::vector<uint8_t> over(voip::KGwCall::IsupSize + 1, 0x22);
    EXPECT_FALSE(call->SetIsupOut(over, "other"));
    EXPECT_EQ(call->IsupOutLength, 272);
    EXPECT_EQ(call->IsupOut[0], 0x11);
    EXPECT_EQ(call->IsupOutVersion, "version=itu-t92+");
}

TEST_F(KGwManagerTest, CallStatusRecordsCoverCallIdsBelow5000) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    // The record is there although no call has been added. 4999 is the last id that has one, and
    // 5000 gives null rather than reading past the end.
    EXPECT_NE(userAgent->GetCallStatus(4999), nullptr);
    EXPECT_EQ(userAgent->GetCallStatus(5000), nullptr);
}

}  // namespace
}  // namespace gwtest

namespace gwtest {
namespace {

TEST_F(KGwManagerTest, LocalAddressLookupMatchesTransportAndPort) {
    voip::KGwInterfaceAddress address = Address("192.0.2.1");
    address.TlsPort = 5061;
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(address);
    voip::KGwInterfaceAddress noTcp = Address("192.0.2.2");
    // A port of 0 means the user agent does not serve that transport, so a TCP lookup on this
    // address must fail even with port 5060.
    noTcp.TcpPort = 0;
    voip::KGwUserAgent* udpOnly = manager.AddUserAgent(noTcp);
    struct Case {
        const char* address;
        uint16_t port;
        uint8_t transport;
        voip::KGwUserAgent* found;
        uint8_t transportAfter;
    } cases[] = {
        {"192.0.2.1", 5061, voip::kTransportNone, userAgent, voip::kTransportTls},
        {"192.0.2.1", 5060, voip::kTransportNone, userAgent, voip::kTransportUdp},
        {"192.0.2.1", 5062, voip::kTransportNone, nullptr, voip::kTransportNone},
        {"192.0.2.1", 0xFFFF, voip::kTransportNone, userAgent, voip::kTransportNone},
        {"192.0.2.1", 5061, voip::kTransportUdp, nullptr, voip::kTransportUdp},
        {"192.0.2.2", 5060, voip::kTransportTcp, nullptr, voip::kTransportTcp},
        {"192.0.2.2", 0xFFFF, voip::kTransportUdp, udpOnly, voip::kTransportUdp},
        {"192.0.2.2", 5060, 'X', nullptr, 'X'},
        {"192.0.2.20", 0xFFFF, voip::kTransportNone, nullptr, voip::kTransportNone},
    };
    for (const Case& c : cases) {
        // The lookup may change its argument, so each row is run on a copy.
        uint8_t transport = c.transport;
        EXPECT_EQ(manager.GetUserAgentByLocalAddress(c.address, c.port, transport), c.found)
            << c.address << ":" << c.port << " " << int(c.transport);
        EXPECT_EQ(transport, c.transportAfter) << c.address << ":" << c.port;
    }
    // Two user agents on one address: the lower id that serves the transport.
    voip::KGwInterfaceAddress tcpOnly = Address("192.0.2.2");
    tcpOnly.UdpPort = 0;
    tcpOnly.TcpPort = 5070;
    voip::KGwUserAgent* sameAddress = manager.AddUserAgent(tcpOnly);
    uint8_t tcp = voip::kTransportTcp;
    // udpOnly has the lower id on this address but no TCP port, so the search must go on to the
    // second user agent instead of stopping at the first address match.
    EXPECT_EQ(manager.GetUserAgentByLocalAddress("192.0.2.2", 5070, tcp), sameAddress);
    uint8_t any = voip::kTransportNone;
    EXPECT_EQ(manager.GetUserAgentByLocalAddress("192.0.2.2", 5070, any), sameAddress);
    EXPECT_EQ(any, voip::kTransportTcp);
    // With udpOnly gone, a lookup for any port and any transport must reach the remaining user
    // agent on the address.
    manager.RemoveUserAgent(udpOnly);
    any = voip::kTransportNone;
    EXPECT_EQ(manager.GetUserAgentByLocalAddress("192.0.2.2", 0xFFFF, any), sameAddress);
    // Both remaining user agents serve TCP, and the first one is returned. Family 0 matches these
    // IPv4 addresses, while 1 and 2 match nothing.
    EXPECT_EQ(manager.GetUserAgentByAddressFamily(0, voip::kTransportTcp), userAgent);
    EXPECT_EQ(manager.GetUserAgentByAddressFamily(1, voip::kTransportUdp), nullptr);
    EXPECT_EQ(manager.GetUserAgentByAddressFamily(2, voip::kTransportUdp), nullptr);
}

TEST_F(KGwManagerTest, RegisterDomainPrefersAnRinstanceWithinOneUserAgentOnly) {
    voip::KGwUserAgent* first = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwUserAgent* second = manager.AddUserAgent(Address("192.0.2.2"));
    voip::KGwProfile* plain = first->AddProfile("192.0.2.1");
    first->AddProfile("192.0.2.1");
    voip::KGwProfile* third = first->AddProfile("192.0.2.1");
    voip::KGwProfile* later = second->AddProfile("192.0.2.2");
    // Three kinds of profile result: plain has user and domain but no rinstance, third will have
    // an rinstance but no user or domain, and later will have all of them.
    for (voip::KGwProfile* p : {plain, later}) {
        p->User = "alice";
        p->Domain.Host = "example.com";
        p->Domain.Port = 5060;
    }
    third->GenerateRInstance();
    later->GenerateRInstance();
    EXPECT_EQ(third->RInstance.size(), 16u);
    EXPECT_EQ(third->RInstance.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(third->RInstance, later->RInstance);
    const uint8_t udp = voip::kTransportUdp;
    // The rinstance alone must pick third, because its user and domain are not set. It also wins
    // over plain, which comes earlier and matches by user and domain.
    EXPECT_EQ(
        manager.GetProfileByRegisterDomain("alice", "example.com", 5060, udp, third->RInstance),
        third);
    EXPECT_EQ(manager.GetProfileByRegisterDomain("alice", "example.com", 5060, udp, ""), plain);
    // A user match in an earlier user agent beats an rinstance in a later one.
    EXPECT_EQ(
        manager.GetProfileByRegisterDomain("alice", "example.com", 5060, udp, later->RInstance),
        plain);
    EXPECT_EQ(manager.GetProfileByRegisterDomain("alice", "example.com", 5061, udp, ""), nullptr);
    // User, domain and port all match here; the unknown transport letter alone makes the lookup
    // fail.
    EXPECT_EQ(manager.GetProfileByRegisterDomain("alice", "example.com", 5060, 'X', ""), nullptr);
}

TEST_F(KGwManagerTest, RegisterRecordSearchLooksAtTheFirstMatchOfEachUserAgent) {
    voip::KGwUserAgent* first = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwUserAgent* second = manager.AddUserAgent(Address("192.0.2.2"));
    // Every call gets the same local party, so the lookups below can tell them apart only by state
    // and by order.
    auto call = [](voip::KGwUserAgent* ua, uint32_t state) {
        voip::KGwCall* c = ua->AddCall(ua->GetFirstProfile(), 0xFFFF);
        voip::KGwAddress party;
        party.User = "bob";
        party.Host = "192.0.2.9";
        party.Port = 5060;
        c->SetLocalParty(party);
        c->State = state;
        return c;
    };
    first->AddProfile("192.0.2.1");
    second->AddProfile("192.0.2.2");
    voip::KGwCall* ordinary = call(first, 1);
    call(first, voip::CALL_STATE_REGISTER_RECEIVED);
    voip::KGwCall* record = call(second, voip::CALL_STATE_REGISTER_RECEIVED);
    EXPECT_EQ(manager.GetCallByLocalAddress("bob", "192.0.2.9", 5060, false), ordinary);
    // In the first user agent the first match is the ordinary call, so that agent is passed over,
    // even though its second call is a register record. The result therefore comes from the second
    // user agent.
    EXPECT_EQ(manager.GetCallByLocalAddress("bob", "192.0.2.9", 5060, true), record);
    EXPECT_EQ(manager.GetCallByLocalAddress("bob", "192.0.2.9", 5061, false), nullptr);
    EXPECT_EQ(second->GetCallByLocalAddress("bob", "192.0.2.9", 5060), record);
}

TEST_F(KGwManagerTest, CallsAreFoundUnderTheirCurrentLocalPartyOnly) {
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwProfile* profile = userAgent->AddProfile("192.0.2.1");
    auto party = [](const char* user) {
        voip::KGwAddress address;
        address.User = user;
        address.Host = "192.0.2.1";
        address.Port = 5060;
        return address;
    };
    voip::KGwCall* call = userAgent->AddCall(profile, 0xFFFF);
    call->SetLocalParty(party("bob"));
    // Changing the party must take the call out from under the old one, or bob would still lead to
    // it.
    call->SetLocalParty(party("carol"));
    EXPECT_EQ(manager.GetCallByLocalAddress("bob", "192.0.2.1", 5060, false), nullptr);
    EXPECT_EQ(manager.GetCallByLocalAddress("carol", "192.0.2.1", 5060, false), call);
    // A call filed over it under the same id takes its place; the one it
    // replaced takes nothing with it.
    voip::KGwCall* replacing = userAgent->AddCall(profile, call->ConnId);
    replacing->SetLocalParty(party("carol"));
    EXPECT_EQ(manager.GetCallByLocalAddress("carol", "192.0.2.1", 5060, false), replacing);
    // If the replaced call had left an entry under carol, the lookup after this removal would turn
    // it up instead of null.
    userAgent->RemoveCall(replacing);
    EXPECT_EQ(manager.GetCallByLocalAddress("carol", "192.0.2.1", 5060, false), nullptr);
    // A user agent's own lookup sees only its calls.
    voip::KGwUserAgent* other = manager.AddUserAgent(Address("192.0.2.2"));
    other->AddCall(nullptr, 0)->SetLocalParty(party("dave"));
    EXPECT_EQ(userAgent->GetCallByLocalAddress("dave", "192.0.2.1", 5060), nullptr);
    EXPECT_NE(other->GetCallByLocalAddress("dave", "192.0.2.1", 5060), nullptr);
    manager.RemoveUserAgent(other);
    EXPECT_EQ(manager.GetCallByLocalAddress("dave", "192.0.2.1", 5060, false), nullptr);
}

}  // namespace
}  // namespace gwtest

namespace gwtest {
namespace {

TEST_F(KGwManagerTest, AProfileRegisteredAgainReplacesItsEarlierRegistration) {
    voip::KGwInterfaceAddress address = Address("127.0.0.1");
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(address);
    voip::KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    KLogMark mark;
    manager.AddProfile(*profile);
    manager.AddProfile(*profile);
    // Each registration removes first and then adds, even the first time, so two calls make four
    // stack operations.
    EXPECT_EQ(stack.Operations(), (std::vector<std::string>{"RemoveProfile", "AddProfile",
                                                            "RemoveProfile", "AddProfile"}));
    // The closing bracket directly after the ports shows that user, domain and rinstance are left
    // out of the line while they are unset.
    const std::string added = "Adding profile (ua=0, profile=" + std::to_string(profile->Id) +
                              ", address=127.0.0.1, port_udp:5060, port_tcp:5060, port_tls:0, "
                              "port_ws:0, port_wss:0)";
    EXPECT_EQ(mark.Count(added), 2u);
    EXPECT_EQ(mark.Count("Removing profile (ua=0, profile=" + std::to_string(profile->Id) + ")"),
              2u);
    profile->User = "alice";
    profile->Domain.Host = "example.com";
    profile->Domain.Port = 5060;
    profile->RInstance = "0123456789abcdef";
    manager.AddProfile(*profile);
    // The text is only the tail of a log line, as Count matches parts of lines. It occurs once
    // because the two earlier registrations had no user.
    EXPECT_EQ(mark.Count(", user=alice, domain=example.com:5060, rinstance=0123456789abcdef)"), 1u);
}

}  // namespace
}  // namespace gwtest
