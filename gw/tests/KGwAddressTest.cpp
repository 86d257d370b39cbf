// Address texts: KIPCommon, the network-address prefix tests and SetProxy,
// checked against the system's own inet_pton and inet_ntop.

#include <arpa/inet.h>

#include "gw/KIPCommon.h"
#include "gw/tests/KGwTestSupport.h"

namespace gwtest {
namespace {

using voip::KGwAddress;
using voip::KGwNetworkAddress;

TEST(KIPCommon, GetIPBothWays) {
    om_ip_addr scoped = KIPCommon::GetIP(rozozi::kstring("fe80::1%3"));
    EXPECT_EQ(scoped.type, 6);
    EXPECT_EQ(scoped.scope_id, 3u);
    EXPECT_EQ(KIPCommon::GetIP(scoped), "fe80::1%3");
    scoped.scope_id = 0;
    EXPECT_EQ(KIPCommon::GetIP(scoped), "fe80::1");

    om_ip_addr v4 = KIPCommon::GetIP(rozozi::kstring("192.0.2.5"));
    EXPECT_EQ(v4.type, 4);
    EXPECT_EQ(v4.scope_id, 0xFFFFFFFFu);
    EXPECT_EQ(KIPCommon::GetIP(v4), "192.0.2.5");

    om_ip_addr none = KIPCommon::GetIP(rozozi::kstring("pbx.example"));
    EXPECT_EQ(none.type, 9);
    EXPECT_EQ(KIPCommon::GetIP(none), "");
}

TEST(KIPCommon, Classification) {
    struct Case {
        const char* text;
        bool v4, v6;
    } cases[] = {
        {"192.0.2.1", true, false},
        {"10.1", true, false},
        {"255.255.255.255", false, false},
        {"fe80::1%2", false, true},
        {"2001:db8::1", false, true},
        {"pbx.example", false, false},
        {"", false, false},
        {"::ffff:1.2.3.4", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KIPCommon::IsIPv4(c.text), c.v4);
        EXPECT_EQ(KIPCommon::IsIPv6(c.text), c.v6);
        EXPECT_EQ(KIPCommon::IsIP(c.text), c.v4 || c.v6);
    }
    uint32_t scope = 0;
    EXPECT_FALSE(KIPCommon::GetScope("fe80::1%eth0", scope));
    EXPECT_EQ(scope, 0xFFFFFFFFu);
    EXPECT_TRUE(KIPCommon::GetScope("fe80::1%12", scope));
    EXPECT_EQ(scope, 12u);
    EXPECT_FALSE(KIPCommon::GetScope("fe80::1", scope));
    EXPECT_FALSE(KIPCommon::CompareAddressFamily("192.0.2.1", "pbx.example"));
    EXPECT_TRUE(KIPCommon::CompareAddressFamily("fe80::1%1", "2001:db8::2"));
}

// The texts and prefix checks as inet_pton and inet_ntop see them.
TEST(KIPCommon, AgreesWithTheSystemsConversions) {
    struct Case {
        const char* address;
        const char* mask;
        const char* other;
    } cases[] = {
        {"10.0.0.0", "255.255.240.0", "10.0.15.1"},
        {"10.0.0.0", "255.255.240.0", "10.0.16.1"},
        {"192.168.1.10", "255.255.255.0", "192.168.1.200"},
        {"192.168.1.10", "255.255.255.0", "192.168.2.1"},
        {"192.168.1.10", "255.0.255.0", "192.9.9.9"},
        {"2001:0DB8::0001", "ffff:ffff:ffff:ffff::", "2001:db8::ffff:1"},
        {"2001:db8:0:1::1", "ffff:ffff:ffff:ff80::", "2001:db8:0:7f::1"},
        {"2001:db8:0:1::1", "ffff:ffff:ffff:ff80::", "2001:db8:0:80::1"},
        {"fe80::1", "0.0.0.0", "fe80::2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.mask + " " + c.other);
        int family = strchr(c.address, ':') ? AF_INET6 : AF_INET;
        size_t size = family == AF_INET6 ? 16 : 4;
        uint8_t address[16], mask[16], other[16];
        ASSERT_EQ(inet_pton(family, c.address, address), 1);
        ASSERT_EQ(inet_pton(family, c.other, other), 1);
        unsigned prefix = 0;
        int maskFamily = strchr(c.mask, ':') ? AF_INET6 : AF_INET;
        ASSERT_EQ(inet_pton(maskFamily, c.mask, mask), 1);
        for (size_t i = 0, stop = 0; i < (maskFamily == AF_INET6 ? 16u : 4u) && !stop; ++i)
            for (int bit = 7; bit >= 0 && !stop; --bit)
                mask[i] >> bit& 1 ? ++prefix : stop = 1;
        bool inside = true;
        for (unsigned bit = 0; bit < std::min<unsigned>(prefix, size * 8); ++bit)
            inside &=
                (address[bit / 8] >> (7 - bit % 8) & 1) == (other[bit / 8] >> (7 - bit % 8) & 1);
        char canonical[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(family, address, canonical, sizeof canonical), nullptr);

        KGwNetworkAddress network;
        network.SetAddress(c.address);
        network.SetPrefixFromMask(c.mask);
        EXPECT_EQ(network.Address, family == AF_INET6 ? canonical : c.address);
        EXPECT_EQ(network.PrefixLength, prefix);
        EXPECT_EQ(network.CheckPrefix(c.other), inside);
        if (family == AF_INET6) {
            EXPECT_EQ(KIPCommon::GetIPv6(KIPCommon::GetIPv6(c.address)), canonical);
        } else {
            EXPECT_EQ(KIPCommon::GetIPv4(KIPCommon::GetIPv4(c.address)), canonical);
        }
    }
}

TEST(KGwNetworkAddress, SetAddressAndPrefixChecks) {
    KGwNetworkAddress a;
    a.SetAddress("[fe80::1%2]");
    EXPECT_EQ(a.Address, "fe80::1");
    a.SetAddress("[::1");
    EXPECT_EQ(a.Address, "[::1");
    a.SetAddress("pbx.example");
    EXPECT_EQ(a.Address, "pbx.example");

    KGwNetworkAddress net;
    net.SetAddress("192.168.1.10");
    net.SetPrefixFromMask("255.255.255.0");
    EXPECT_EQ(net.PrefixLength, 24);
    EXPECT_FALSE(net.CheckPrefix("fe80::1"));
    EXPECT_TRUE(net.CheckPrefix("pbx.example"));
    EXPECT_FALSE(net.CheckPrefix(""));
    net.PrefixLength = 0;
    EXPECT_TRUE(net.CheckPrefix("8.8.8.8"));
    net.PrefixLength = 200;  // beyond the address: every byte compared
    EXPECT_TRUE(net.CheckPrefix("192.168.1.10"));
    EXPECT_FALSE(net.CheckPrefix("192.168.1.11"));
    KGwNetworkAddress empty;
    EXPECT_FALSE(empty.CheckPrefix("192.168.1.10"));
}

TEST(KGwAddress, SetProxy) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"10.0.0.1:5070", true, "10.0.0.1", 5070},
        {"10.0.0.1", true, "10.0.0.1", 0xFFFF},
        {"[2001:db8::1]:5061", true, "2001:db8::1", 5061},
        {"[2001:db8::1]", true, "2001:db8::1", 0xFFFF},
        {"[2001:db8::1", false, "old", 7},
        {"10.0.0.1:abc", false, "10.0.0.1", 7},
        {"10.0.0.1:65535", false, "10.0.0.1", 7},
        {"10.0.0.1:65534", true, "10.0.0.1", 65534},
        {"10.0.0.1:99999", false, "10.0.0.1", 7},
        {"10.0.0.1:5060;transport=tcp", true, "10.0.0.1", 5060},
        {"10.0.0.1: 5062", true, "10.0.0.1", 5062},
        {"2001:db8::1", false, "2001", 7},
        {"", true, "", 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KGwAddress address;
        address.Host = "old";
        address.Port = 7;
        address.User = "keep";
        EXPECT_EQ(address.SetProxy(c.text), c.ok);
        EXPECT_EQ(address.Host, c.host);
        EXPECT_EQ(address.Port, c.port);
        EXPECT_EQ(address.User, "keep");
    }
}

}  // namespace
}  // namespace gwtest
