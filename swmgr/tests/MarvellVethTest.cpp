// The switch-access module on a real network device through libpcap: a
// veth pair in a network namespace of the test's own, with the switch
// simulator on the far end, and scapy playing the switch as a peer we did
// not write. Skipped where no namespace can be made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "swmgr/marvell.h"
#include "swmgr/marvell_ops.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using ::testing::HasSubstr;

// Runs the switch-access module over a real interface: the module opens veth0 through libpcap
// while a separate process answers on veth1. SetUp makes the pair in a fresh network namespace or
// skips the case. Each case starts its peer, waits until that reports ready, and only then opens
// the socket and sends, since a frame sent earlier would find nobody listening. The peer is either
// the simulator program or a scapy script, and its exit status is checked where it ends in an
// orderly way.
class VethPair : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SWMGR_DEVICE");
        // Without a transport marvell_open uses the named network device, which is what these
        // cases are about.
        marvell_set_transport(nullptr);
        // Each case runs in a process of its own, so the namespace ends with it.
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "no network namespace here (needs root)";
        // Both ends have to be up before frames pass between them. The names can't clash with the
        // host's, because the namespace is new.
        if (std::system("ip link add veth0 type veth peer name veth1 && ip link set veth0 up && "
                        "ip link set veth1 up") != 0)
            GTEST_SKIP() << "no veth pair in the namespace";
    }

    // Starts the simulator program on the far end and hands its ownership to the case. A failed
    // start is reported with EXPECT, as ASSERT can't be used in a function that returns a value.
    std::unique_ptr<KChildProcess> Simulator(std::vector<std::string> options = {}) {
        // Inserted at the front so that the program and its interface come before the options.
        options.insert(options.begin(), {PELMO_SWITCHSIM, "veth1"});
        auto sim = std::make_unique<KChildProcess>(options);
        EXPECT_TRUE(sim->WaitForOutput("ready\n")) << sim->Err();
        return sim;
    }
};

}  // namespace

TEST_F(VethPair, OpensIdentifiesAndWorksTheSwitchThroughPcap) {
    auto sim = Simulator({"--identity", "0x1711"});
    marvell_socket_t sock;
    ASSERT_EQ(marvell_open("veth0", &sock), 0);
    // Kernel interface indexes start at 1, so a positive value shows that the device was found.
    EXPECT_GT(sock.ifindex, 0);
    // The address of a veth end is normally random, so the case can only check that the source
    // bytes were filled in.
    EXPECT_NE(sock.frame_header[6] | sock.frame_header[7] | sock.frame_header[11], 0);  // veth0's address
    EXPECT_EQ(marvell_get_id(&sock), 0);
    EXPECT_EQ(sock.revision, 1);

    marvell_vtu_entry_t entry;
    marvell_vtu_empty_entry(&entry);
    entry.valid = 1;
    entry.vid = 10;
    marvell_vtu_entry_set_all_memberships(&entry, MARVELL_VTU_NOT_MEMBER);
    marvell_vtu_entry_set_membership(&entry, 2, MARVELL_VTU_UNTAGGED);
    ASSERT_EQ(marvell_vtu_write(&sock, &entry), 0);
    marvell_vtu_entry_t read;
    marvell_vtu_empty_entry(&read);
    // The entry just written is the only one in the table, so a read that starts from an emptied
    // entry finds VID 10.
    ASSERT_EQ(marvell_vtu_read(&sock, &read), 0);
    EXPECT_EQ(read.vid, 10);
    EXPECT_EQ(read.membership[2], MARVELL_VTU_UNTAGGED);
    ASSERT_EQ(marvell_eeprom_write_addr(&sock, 14, 0x8026), 0);
    uint16_t word = 0;
    ASSERT_EQ(marvell_eeprom_read_addr(&sock, 14, &word), 0);
    EXPECT_EQ(word, 0x8026);
    marvell_free(&sock);
    // The simulator runs until it is told to stop and then exits with 0. If the signal couldn't be
    // sent, the ASSERT keeps the case from waiting for a process that goes on running.
    ASSERT_TRUE(sim->Signal(SIGTERM));
    EXPECT_EQ(sim->Wait(), 0) << sim->Err();
}

TEST_F(VethPair, ASilentSwitchGivesEagainAfterItsAttempts) {
    auto sim = Simulator({"--silent"});
    marvell_socket_t sock;
    ASSERT_EQ(marvell_open("veth0", &sock), 0);
    EXPECT_EQ(marvell_get_id(&sock), EAGAIN);
    marvell_free(&sock);
    EXPECT_NE(marvell_open("nosuchdev0", &sock), 0);
    // A socket whose opening failed may still be passed to marvell_free.
    marvell_free(&sock);
}

TEST_F(VethPair, ScapyParsesEveryRequestAndPlaysTheSwitch) {
    // Tried in a process of its own, so a missing scapy skips the case and doesn't show up as a
    // peer that never gets ready.
    if (std::system("/usr/bin/python3 -c 'import scapy.all' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-scapy is not installed";
    const std::string script = KTestEnvironment::Get().Root() + "/peer.py";
    // For each request, check looks at the fixed header bytes, the minimum length, the checksum
    // and, in register lists, that only zeros follow the end marker. answer swaps the addresses
    // and repeats header bytes 12 to 21, so the sequence number matches. It gives identity 0x1712
    // to an identity request and puts 0x0E04 into each read command of a list. The sniffer ends
    // after two requests; the findings are printed after that.
    KTestEnvironment::WriteFile(script, R"(
import sys, zlib
from scapy.all import AsyncSniffer, Raw, sendp
iface, seen = sys.argv[1], []
def check(b):
    if b[0:6] != bytes.fromhex('015043000000') or b[12:14] != b'\xda\xda' or b[20:22] != b'\xda\xda':
        return 'header'
    if b[14:16] != b'\x00\x00' or b[16] & 0xE0 != 0x40 or b[17:19] != b'\xfa\x0f':
        return 'tag'
    if len(b) < 64 or int.from_bytes(b[-4:], 'little') != zlib.crc32(b[:-4]):
        return 'fcs'
    payload = b[22:-4]
    if payload[4:6] == b'\x20\x00':
        end = payload.find(b'\xff\xff\xff\xff', 6) + 4
        if any(payload[end:]):
            return 'padding'
    return 'ok'
def answer(pkt):
    b = bytes(pkt)
    payload = b[22:-4]
    if payload[4:6] == b'\x00\x00':
        reply = payload[0:2] + (0x1712).to_bytes(2, 'big') + payload[4:6] + bytes(36)
    else:
        words = bytearray(payload)
        for at in range(6, len(words) - 3, 4):
            if words[at] & 0xFC == 0x08:
                words[at + 2:at + 4] = (0x0E04).to_bytes(2, 'big')
        reply = bytes(words)
    sendp(Raw(b[6:12] + bytes.fromhex('020000ffff55') + b[12:22] + reply), iface=iface, verbose=False)
    seen.append(payload[4:6].hex() + ' ' + check(b))
sniffer = AsyncSniffer(iface=iface, filter='ether dst 01:50:43:00:00:00', prn=answer, store=False,
                       stop_filter=lambda p: len(seen) >= 2, started_callback=lambda: print('ready', flush=True))
sniffer.start()
sniffer.join(timeout=60)
for line in seen:
    print('request', line, flush=True)
)");
    KChildProcess peer({"/usr/bin/python3", script, "veth1"});
    // The script prints this from the sniffer's start callback, so capturing has begun when the
    // wait ends. Loading scapy takes time, hence the long limit.
    ASSERT_TRUE(peer.WaitForOutput("ready\n", 30000)) << peer.Err();
    marvell_socket_t sock;
    ASSERT_EQ(marvell_open("veth0", &sock), 0);
    // scapy answers slowly: give it the time of a loaded machine.
    sock.extra_attempts = 100;
    EXPECT_EQ(marvell_get_id(&sock), 0);
    marvell_port_status_t status{};
    EXPECT_EQ(marvell_port_read_status(&sock, &status, 2), 0);
    // Decoded from the 0x0E04 the script returns: bit 11 is link up, speed bits 2 are reported as
    // 3, the duplex bit as 2.
    EXPECT_EQ(status.link_up, 1);
    EXPECT_EQ(status.speed, 3u);
    EXPECT_EQ(status.duplex, 2u);
    marvell_free(&sock);
    // No signal is needed, since the script ends by itself after the second request. Its result
    // lines come only then, so the output is read after the wait.
    EXPECT_EQ(peer.Wait(60000), 0) << peer.Err();
    // The four digits are payload bytes 4 and 5, the kind of request: 0000 asks for the identity,
    // 2000 is a register list.
    EXPECT_THAT(peer.Out(), HasSubstr("request 0000 ok\n"));
    EXPECT_THAT(peer.Out(), HasSubstr("request 2000 ok\n"));
}
