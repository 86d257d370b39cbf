// Local addresses, RTP addresses, media ports and context ids.

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "gw/tests/KGwTestSupport.h"
#include "voip/Config/VoIPConfig.h"

namespace gwtest {
namespace {

using voip::KGwHostNetwork;

// Host network scripted by the test: `entries` and `toward` hold the answers, `fail` makes the
// interface listing fail, and `asked` keeps the remotes that were queried, in order.
class KFakeNetwork : public KGwHostNetwork {
public:
    // Success replaces the contents of `out` instead of appending to them; failure leaves `out`
    // untouched.
    bool GetInterfaceAddresses(std::vector<Entry>& out) override {
        if (fail)
            return false;
        out = entries;
        return true;
    }
    rozozi::kstring GetDeviceRealName(const rozozi::kstring& name) override {
        return name.substr(0, name.find(':'));  // "eth0:1" is an alias of eth0
    }
    bool GetAddressToConnectTo(const rozozi::kstring& remote, rozozi::kstring& local,
                               rozozi::kstring&) override {
        // Recorded before the check for an answer, so a refused query shows in `asked` too. The
        // IPv6 scope test reads its list of failed attempts this way.
        asked.push_back(remote);
        if (toward.empty())
            return false;
        local = toward;
        return true;
    }
    void Add(const char* name, Family family, const char* address, const char* mask,
             uint32_t scope = 0) {
        entries.push_back({name, family, address, mask, scope});
    }

    std::vector<Entry> entries;
    bool fail = false;
    rozozi::kstring toward;
    std::vector<rozozi::kstring> asked;
};

// The configuration object is one shared instance, so what a test loads stays in force until
// something else is loaded over it. TearDown does that with an empty map.
void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}

class KGwAddressesTest : public KGwManagerTest {
protected:
    // Two usable addresses and two to be passed over: eth1 has no address assigned and eth2
    // belongs to neither IP family. The tests count on exactly lo and eth0 surviving.
    void SetUp() override {
        KGwManagerTest::SetUp();
        network.Add("lo", KGwHostNetwork::IPv4, "127.0.0.1", "255.0.0.0");
        network.Add("eth0", KGwHostNetwork::IPv4, "10.1.2.3", "255.255.255.0");
        network.Add("eth1", KGwHostNetwork::IPv4, "0.0.0.0", "0.0.0.0");
        network.Add("eth2", KGwHostNetwork::Other, "", "");
    }
    void TearDown() override {
        LoadVoIP("{}");
        KGwManagerTest::TearDown();
    }
    // Load the YAML and alter `network` before calling this: the ports and RTP ranges the tests
    // check are those of the configuration in force when the addresses are read.
    bool Read() {
        manager.UseHostNetwork(network);
        return manager.GetNetworkIPAddresses();
    }
    KFakeNetwork network;
};

TEST_F(KGwAddressesTest, HostAddressesWithoutCertificateServeNoSecurePort) {
    // Both secure ports are configured on purpose, so that the zeros expected below come from the
    // absent certificate and not from absent settings.
    LoadVoIP("{ListenPortTls: 5071, ListenPortWebSocketSecure: 7443, ListenPortWebSocket: 8080}");
    KLogMark mark;
    ASSERT_TRUE(Read());
    EXPECT_EQ(mark.Count("Using network IP addresses: 127.0.0.1/8, 10.1.2.3/24"), 1u);
    EXPECT_EQ(mark.Count("SIP secure port disabled (no certificate, private key or CA file)"), 1u);
    ASSERT_EQ(manager.HostAddresses.size(), 2u);
    for (const voip::KGwInterfaceAddress& host : manager.HostAddresses) {
        EXPECT_EQ(host.UdpPort, 5060);
        EXPECT_EQ(host.TcpPort, 5060);
        EXPECT_EQ(host.WsPort, 8080);
        EXPECT_EQ(host.TlsPort, 0);
        EXPECT_EQ(host.WssPort, 0);
    }
    EXPECT_EQ(manager.HostAddresses.back().Name, "eth0");
    // Only the default RTP address, with the section's range.
    ASSERT_EQ(manager.RtpAddresses.size(), 1u);
    EXPECT_EQ(manager.GetDefaultRtpAddress()->MinRtp, 10000);
    EXPECT_EQ(manager.GetDefaultRtpAddress()->MaxRtp, 12000);
}

TEST_F(KGwAddressesTest, InterfacesMatchHostAddressesExactly) {
    LoadVoIP(R"({CertificateFile: c.pem, PrivateKeyFile: k.pem, CAFile: ca.pem,
        SipInterface: [{Name: core, IPAddress: 10.1.2.3, UdpPort: 5080, TlsPort: 5081},
                       {Name: gone, IPAddress: 10.9.9.9}, {Name: off, IPAddress: 127.0.0.1, Disabled: true}],
        RtpInterface: [{Name: media, IPAddress: 10.1.2.3, MinRtp: 20000}, {IPAddress: 10.1.2.30}]})");
    KLogMark mark;
    ASSERT_TRUE(Read());
    EXPECT_EQ(mark.Count("Using network IP addresses: 127.0.0.1/8, 10.1.2.3/24 (SIP = 10.1.2.3) "
                         "(RTP = 10.1.2.3)"),
              1u);
    EXPECT_EQ(mark.Count("Invalid SipInterface IP address - Not found (required=10.9.9.9)"), 1u);
    EXPECT_EQ(mark.Count("Invalid RtpInterface IP address - Not found (required=10.1.2.30)"), 1u);
    ASSERT_EQ(manager.SipInterfaces.size(), 1u);
    const voip::KGwInterfaceAddress& sip = manager.SipInterfaces.front();
    EXPECT_EQ(sip.InterfaceName, "core");
    EXPECT_EQ(sip.UdpPort, 5080);
    // The entry sets no TCP port, so the general one applies; its own UDP port 5080 is not carried
    // over.
    EXPECT_EQ(sip.TcpPort, 5060);
    EXPECT_EQ(sip.TlsPort, 5081);
    // The default RTP address plus "media"; the rejected entry adds nothing.
    ASSERT_EQ(manager.RtpAddresses.size(), 2u);
    voip::KGwRtpAddress* media = manager.GetRequiredRtpAddressByAddress("10.1.2.3");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->InterfaceName, "media");
    // InterfaceName comes from the configuration, while Name and PrefixLength come from the host
    // interface that has the address.
    EXPECT_EQ(media->Name, "eth0");
    EXPECT_EQ(media->PrefixLength, 24);
    EXPECT_EQ(media->MinRtp, 20000);
    EXPECT_EQ(media->MaxRtp, 12000);  // the section's bound where the entry gives none
    std::list<voip::KGwInterfaceAddress> ua;
    ASSERT_TRUE(manager.GetUaAddresses(ua));
    // Once a SIP interface is configured, loopback is no longer offered as a user agent address.
    ASSERT_EQ(ua.size(), 1u);
    EXPECT_EQ(ua.front().Address, "10.1.2.3");
}

// Two different failures: the listing itself fails, or it succeeds but holds no usable address.
// One log mark spans both reads, so the counts also show that each failure writes its own line and
// not the other's.
TEST_F(KGwAddressesTest, NoUsableAddressIsAFailure) {
    KLogMark mark;
    network.fail = true;
    EXPECT_FALSE(Read());
    EXPECT_EQ(mark.Count("Failed to get the host interfaces"), 1u);
    network.fail = false;
    network.entries.resize(0);
    network.Add("eth1", KGwHostNetwork::IPv4, "0.0.0.0", "0.0.0.0");
    EXPECT_FALSE(Read());
    EXPECT_EQ(mark.Count("Failed to get network IP addresses"), 1u);
    std::list<voip::KGwInterfaceAddress> ua;
    EXPECT_FALSE(manager.GetUaAddresses(ua));
    EXPECT_EQ(mark.Count("Failed to get UA addresses"), 1u);
}

TEST_F(KGwAddressesTest, ContextIdsRunOverTheirRangeAndRunOut) {
    manager.RemoveReservedContextIds();
    // Takes the whole range, 0 to 4946, without releasing any; the next request then gets 65535,
    // which stands for "none left".
    for (uint16_t expected = 0; expected < 4947; ++expected)
        ASSERT_EQ(manager.GetNextContextId(), expected);
    EXPECT_EQ(manager.GetNextContextId(), 65535);
    manager.RemoveReservedContextId(17);
    // With every other id still reserved, the released 17 is the only one that can be returned.
    EXPECT_EQ(manager.GetNextContextId(), 17);
    manager.RemoveReservedContextIds();
    // The cursor stays where it was; ids wrap to 0 after 4946.
    manager.NextContextId = 4946;
    EXPECT_EQ(manager.GetNextContextId(), 4946);
    EXPECT_EQ(manager.GetNextContextId(), 0);
    manager.RemoveReservedContextIds();
}

TEST_F(KGwAddressesTest, MediaPortsComeFromTheDefaultAddressWithoutAnInterface) {
    KLogMark mark;
    // No addresses have been read yet, so there is no default RTP address to fall back on; 0 means
    // no port.
    EXPECT_EQ(manager.GetFreeMediaPort("10.1.2.3"), 0);
    EXPECT_EQ(mark.Count("Failed to get RTP address to free media port (address=10.1.2.3)"), 1u);
    EXPECT_FALSE(manager.SetFreeMediaPort("10.1.2.3", 10000));
    // Ports go out in steps of two, and MaxRtp itself is not handed out: 10000 to 10006 yields
    // 10000, 10002 and 10004, then 0.
    LoadVoIP("{MinRtp: 10000, MaxRtp: 10006}");
    ASSERT_TRUE(Read());
    EXPECT_EQ(manager.GetFreeMediaPort("10.1.2.3"), 10000);
    EXPECT_EQ(manager.GetFreeMediaPort("10.1.2.3"), 10002);
    // An empty address draws from the same default pool, so it continues the sequence instead of
    // starting again at 10000.
    EXPECT_EQ(manager.GetFreeMediaPort(""), 10004);
    EXPECT_EQ(manager.GetFreeMediaPort("10.1.2.3"), 0);
    manager.RemoveReservedMediaPort("10.1.2.3", 10002);
    EXPECT_EQ(manager.GetFreeMediaPort("10.1.2.3"), 10002);
    // The line before took 10002 again, and a port in use cannot be reserved a second time.
    EXPECT_FALSE(manager.SetFreeMediaPort("", 10002));
}

TEST_F(KGwAddressesTest, LocalAddressAndFamily) {
    ASSERT_TRUE(Read());
    voip::KGwInterfaceAddress found;
    EXPECT_TRUE(manager.GetLocalAddress("10.1.2.3", found));
    EXPECT_EQ(found.Name, "eth0");
    // A leading part of a local address is no match.
    EXPECT_FALSE(manager.GetLocalAddress("10.1.2", found));
    // The first text decides when it is an IP literal; otherwise the second does. Family 1 is
    // IPv6, and 0 is IPv4 as well as the result when neither is a literal.
    struct Case {
        const char *first, *second;
        uint8_t family;
    } cases[] = {{"10.0.0.1", "::1", 0},
                 {"::1", "10.0.0.1", 1},
                 {"host", "fe80::1", 1},
                 {"host", "10.0.0.1", 0},
                 {"host", "", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(voip::KGwManager::GetAddressFamily(c.first, c.second), c.family) << c.first;
}

TEST_F(KGwAddressesTest, RemoteUserAgentPrefersTheLongestPrefixThenTheLowerId) {
    auto add = [&](const char* text, uint8_t prefix) {
        voip::KGwInterfaceAddress address = Address(text);
        address.PrefixLength = prefix;
        return manager.AddUserAgent(address);
    };
    manager.UseHostNetwork(network);
    // Added first, so that order of creation alone would favour it; the /24 agents must win by
    // prefix length.
    voip::KGwUserAgent* wide = add("10.1.200.1", 16);
    voip::KGwUserAgent* first24 = add("10.1.2.1", 24);
    voip::KGwUserAgent* second24 = add("10.1.2.2", 24);
    EXPECT_EQ(manager.GetUserAgentByRemoteAddress("10.1.2.77", voip::kTransportUdp), first24);
    EXPECT_EQ(manager.GetUserAgentByRemoteAddress("10.1.9.9", voip::kTransportUdp), wide);
    // An exact address, or the local address toward the peer, wins at once.
    EXPECT_EQ(manager.GetUserAgentByRemoteAddress("10.1.2.2", voip::kTransportUdp), second24);
    // Until here the fake had no local address to give, so the choice rested on the agents' own
    // addresses and prefixes.
    network.toward = "10.1.2.2";
    EXPECT_EQ(manager.GetUserAgentByRemoteAddress("10.1.2.77", voip::kTransportUdp), second24);
    EXPECT_EQ(manager.GetUserAgentByRemoteAddress("10.1.2.77", voip::kTransportTls), nullptr);
    // An unknown transport gives no agent, even though the address alone would match.
    EXPECT_EQ(manager.GetUserAgentByRemoteAddress("10.1.2.77", 'X'), nullptr);
}

TEST_F(KGwAddressesTest, OutboundIPv6AddressIsAskedPerScopeOfTheUserAgents) {
    manager.UseHostNetwork(network);
    KLogMark mark;
    rozozi::kstring local;
    // There is no user agent yet, hence no scope to ask with, and the link-local address cannot be
    // resolved.
    EXPECT_FALSE(manager.GetDefaultLocalForRemoteAddress("fe80::9", local));
    EXPECT_EQ(mark.Count("Failed to get outbound IPv6 address (host=fe80::9)"), 1u);
    // Scope 3 appears twice to show that a repeated scope is asked only once.
    for (uint32_t scope : {3u, 2u, 3u}) {
        voip::KGwInterfaceAddress address = Address("fe80::1");
        address.ScopeId = scope;
        manager.AddUserAgent(address);
    }
    network.toward = "fe80::1";
    EXPECT_TRUE(manager.GetDefaultLocalForRemoteAddress("fe80::9", local));
    EXPECT_EQ(local, "fe80::1");
    // The search stops at the first answer: had it gone on, the last query would be for scope 2.
    EXPECT_EQ(network.asked.back(), "fe80::9%3");
    network.toward.clear();
    network.asked.clear();
    EXPECT_FALSE(manager.GetDefaultLocalForRemoteAddress("fe80::9", local));
    // With no answer available, each distinct scope is tried once, in the order the user agents
    // were added.
    EXPECT_EQ(network.asked, (std::vector<rozozi::kstring>{"fe80::9%3", "fe80::9%2"}));
}

}  // namespace
}  // namespace gwtest
