// getifaces: the address table's matching, the program in network
// namespaces of the test's making, and the host's own list against ip(8).

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Tools/boardctl/KInterfaceTable.h"
#include "Tools/boardctl/tests/KBoardCtlRun.h"

namespace boardctl::test {
namespace {

// Entries of getifaddrs's list, built by hand.
struct KFakeEntry {
    ifaddrs entry{};
    sockaddr_storage address{};
    std::string name;

    KFakeEntry(const std::string& interface, unsigned flags) : name(interface) {
        entry.ifa_name = name.data();
        entry.ifa_flags = flags;
        entry.ifa_addr = reinterpret_cast<sockaddr*>(&address);
    }
    static KFakeEntry Link(const std::string& interface, unsigned char last, unsigned flags = 0) {
        KFakeEntry e(interface, flags);
        auto* link = reinterpret_cast<sockaddr_ll*>(&e.address);
        link->sll_family = AF_PACKET;
        link->sll_halen = 6;
        const unsigned char mac[6] = {0x02, 0, 0, 0, 0, last};
        std::copy(mac, mac + 6, link->sll_addr);
        return e;
    }
    static KFakeEntry Inet(const std::string& interface, const char* text, unsigned flags = 0) {
        KFakeEntry e(interface, flags);
        auto* in = reinterpret_cast<sockaddr_in*>(&e.address);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, text, &in->sin_addr);
        return e;
    }
    static KFakeEntry Inet6(const std::string& interface, const char* text) {
        KFakeEntry e(interface, 0);
        auto* in = reinterpret_cast<sockaddr_in6*>(&e.address);
        in->sin6_family = AF_INET6;
        in->sin6_scope_id = 3;
        inet_pton(AF_INET6, text, &in->sin6_addr);
        return e;
    }
};

std::string TableText(int family, std::vector<KFakeEntry> entries) {
    KInterfaceTable table(family);
    for (auto& e : entries) {
        e.entry.ifa_name = e.name.data();
        e.entry.ifa_addr = reinterpret_cast<sockaddr*>(&e.address);
        table.Add(e.entry);
    }
    return table.Text();
}

TEST(GetInterfacesTest, AnAddressTakesTheHardwareAddressOfTheInterfaceOfExactlyItsBaseName) {
    std::vector<KFakeEntry> list;
    list.push_back(KFakeEntry::Inet("eth1", "10.0.0.1"));  // before its hardware entry
    list.push_back(KFakeEntry::Link("eth1", 0x11));
    list.push_back(KFakeEntry::Link("eth10", 0x10));
    list.push_back(KFakeEntry::Inet("eth1:1", "10.0.0.2"));
    list.push_back(KFakeEntry::Inet("eth10", "10.0.0.3"));
    list.push_back(KFakeEntry::Inet("eth2", "10.0.0.4"));  // no hardware entry
    list.push_back(KFakeEntry::Link("lo", 0x01, IFF_LOOPBACK));
    list.push_back(KFakeEntry::Inet("lo", "127.0.0.1", IFF_LOOPBACK));
    list.push_back(KFakeEntry::Inet("ppp0", "10.9.9.9", IFF_POINTOPOINT));
    list.push_back(KFakeEntry::Inet6("eth1", "fd00::1"));
    EXPECT_EQ(TableText(AF_INET, list),
              "eth1;10.0.0.1;02:00:00:00:00:11|eth1:1;10.0.0.2;02:00:00:00:00:11|"
              "eth10;10.0.0.3;02:00:00:00:00:10|eth2;10.0.0.4;");
}

TEST(GetInterfacesTest, Ipv6ListsOnlyV6AddressesWithoutScopeAndEntriesWithoutAddressAreSkipped) {
    std::vector<KFakeEntry> list;
    list.push_back(KFakeEntry::Link("eth0", 0x01));
    list.push_back(KFakeEntry::Inet("eth0", "10.0.0.1"));
    list.push_back(KFakeEntry::Inet6("eth0", "fe80::1"));
    KFakeEntry bare("eth0", 0);
    list.push_back(bare);
    KInterfaceTable table(AF_INET6);
    for (size_t i = 0; i < list.size(); ++i) {
        auto& e = list[i];
        e.entry.ifa_name = e.name.data();
        e.entry.ifa_addr = i == 3 ? nullptr : reinterpret_cast<sockaddr*>(&e.address);
        table.Add(e.entry);
    }
    EXPECT_EQ(table.Text(), "eth0;fe80::1;02:00:00:00:00:01");
    EXPECT_EQ(KInterfaceTable(AF_INET).Text(), "") << "nothing to list prints nothing";
}

TEST(GetInterfacesTest, ManyAddressesAreAllListed) {
    std::vector<KFakeEntry> list;
    for (int i = 0; i < 40; ++i)
        list.push_back(KFakeEntry::Link("eth" + std::to_string(i), static_cast<unsigned char>(i)));
    for (int i = 0; i < 40; ++i)
        list.push_back(
            KFakeEntry::Inet("eth" + std::to_string(i), ("10.0.1." + std::to_string(i)).c_str()));
    const std::string text = TableText(AF_INET, list);
    EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 39);
    EXPECT_THAT(text, testing::EndsWith("eth39;10.0.1.39;02:00:00:00:00:27"));
}

// Whether this user may make a network namespace with veth links in it.
bool NamespacesWork() {
    if (access("/usr/bin/unshare", X_OK) != 0 || access("/usr/sbin/ip", X_OK) != 0)
        return false;
    KChildProcess probe({"/usr/bin/unshare", "-rn", "/usr/sbin/ip", "link", "add", "probe0", "type",
                         "veth", "peer", "name", "probe1"});
    return probe.Wait() == 0;
}

// Runs the program in a network namespace of its own, after a shell script
// that builds the namespace's interfaces.
KRun RunInNamespace(const std::string& setup, const std::vector<std::string>& arguments) {
    std::string script = "set -e\n" + setup + "\nexec \"" + std::string(PELMO_BOARDCTL) + "\"";
    for (const auto& a : arguments)
        script += " " + a;
    KChildProcess child({"/usr/bin/unshare", "-rn", "/bin/sh", "-c", script});
    const int status = child.Wait();
    return {status, child.Out(), child.Err()};
}

TEST(GetInterfacesTest, AnAliasIsListedUnderItsNameWithTheHardwareAddressOfItsInterface) {
    if (!NamespacesWork())
        GTEST_SKIP() << "no network namespaces for this user (unshare -rn)";
    const KRun run = RunInNamespace(
        "ip link set lo up\n"
        "ip link add veth0 address 02:00:00:00:00:01 type veth peer name veth1 address "
        "02:00:00:00:00:02\n"
        "ip addr add 10.0.0.1/24 dev veth0\n"
        "ip addr add 10.0.0.2/24 dev veth0 label veth0:1",
        {"getifaces"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "veth0;10.0.0.1;02:00:00:00:00:01|veth0:1;10.0.0.2;02:00:00:00:00:01");
}

TEST(GetInterfacesTest, Eth1KeepsItsOwnHardwareAddressBesideALaterEth10) {
    if (!NamespacesWork())
        GTEST_SKIP() << "no network namespaces for this user (unshare -rn)";
    const KRun run = RunInNamespace(
        "ip link add eth1 address 02:00:00:00:00:11 type veth peer name p1\n"
        "ip link add eth10 address 02:00:00:00:00:10 type veth peer name p10\n"
        "ip addr add 10.0.1.1/24 dev eth1\n"
        "ip addr add 10.0.10.1/24 dev eth10",
        {"getifaces", "ipv4"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "eth1;10.0.1.1;02:00:00:00:00:11|eth10;10.0.10.1;02:00:00:00:00:10");
}

TEST(GetInterfacesTest, Ipv6ListsTheV6Addresses) {
    if (!NamespacesWork())
        GTEST_SKIP() << "no network namespaces for this user (unshare -rn)";
    const KRun run = RunInNamespace(
        "ip link add veth0 address 02:00:00:00:00:01 type veth peer name veth1\n"
        "ip addr add 10.0.0.1/24 dev veth0\n"
        "ip -6 addr add fd00::1/64 dev veth0 nodad",
        {"getifaces", "ipv6"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "veth0;fd00::1;02:00:00:00:00:01");
}

// The output of a command line, read whole.
std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// What ip(8) tells of this host: name;address;hardware of every IPv4
// address of an interface that is neither loopback nor point-to-point.
std::string ListOfIp() {
    std::map<std::string, std::string> hardware;
    std::set<std::string> skipped;
    std::istringstream links(CommandOutput("/usr/sbin/ip -o link"));
    for (std::string line; std::getline(links, line);) {
        const auto w = Words(line);
        if (w.size() < 3)
            continue;
        std::string name = w[1].substr(0, w[1].size() - 1);
        name = name.substr(0, name.find('@'));
        if (w[2].find("LOOPBACK") != std::string::npos ||
            w[2].find("POINTOPOINT") != std::string::npos)
            skipped.insert(name);
        for (size_t i = 0; i + 1 < w.size(); ++i)
            if (w[i].rfind("link/", 0) == 0)
                hardware[name] = w[i + 1];
    }
    std::string text;
    std::istringstream addresses(CommandOutput("/usr/sbin/ip -o -4 addr show"));
    for (std::string line; std::getline(addresses, line);) {
        const std::string head = line.substr(0, line.find('\\'));
        const auto w = Words(head);
        if (w.size() < 4 || w[2] != "inet" || skipped.count(w[1]))
            continue;
        const std::string label = w.back();
        const std::string address = w[3].substr(0, w[3].find('/'));
        if (!text.empty())
            text += '|';
        text += label + ";" + address + ";" + hardware[w[1]];
    }
    return text;
}

TEST(GetInterfacesTest, TheHostsListIsWhatIpShows) {
    if (access("/usr/sbin/ip", X_OK) != 0)
        GTEST_SKIP() << "no ip(8) on this host";
    const KRun run = RunBoardCtl({"getifaces"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ListOfIp());
}

}  // namespace
}  // namespace boardctl::test
