// The boot loader's BOOTP messages and frames, and obxboot's command line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/obxboot/KObxBoot.h"
#include "platform/obxboot/KObxBootOptions.h"
#include "platform/obxboot/KObxBootp.h"

namespace obxboot {
namespace {

// The one's complement sum of 16-bit words, folded: 0xFFFF over data that
// carries its own correct checksum.
uint16_t Folded(const std::vector<uint8_t>& bytes, size_t from, size_t length, uint32_t sum = 0) {
    // Words are big-endian, and an odd last byte counts as the high half of a word padded with
    // zero. The caller keeps from + length within bytes; sum lets a pseudo header be added first.
    for (size_t i = 0; i < length; i += 2)
        sum += uint32_t(bytes[from + i]) << 8 | (i + 1 < length ? bytes[from + i + 1] : 0);
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}

// A reply as the boot server writes it: the request's buffer rewritten in
// place, 247 bytes.
std::vector<uint8_t> ServerReply(const KMac& mac, const char* file) {
    // The request supplies the fields a reply must echo, among them the hardware address at 28 and
    // the cookie at 236.
    std::vector<uint8_t> reply = BootpRequest(mac, 7, "OBX_V2-E1 1 0-E80 0-4C00 0-4C00");
    // 240 fixed bytes and cookie plus the 7 option bytes written below, so nothing of the
    // request's own option is left behind them.
    reply.resize(247);
    reply[0] = 2;
    const uint8_t yiaddr[4] = {10, 9, 0, 7}, siaddr[4] = {10, 9, 0, 1};
    std::copy(yiaddr, yiaddr + 4, reply.begin() + 16);
    std::copy(siaddr, siaddr + 4, reply.begin() + 20);
    // The file name field is 128 bytes, 108 to 235. Clearing it also ends the name, as the copy
    // below leaves out the terminator; a name of more than 128 bytes would run into the cookie.
    std::fill(reply.begin() + 108, reply.begin() + 236, 0);
    std::copy(file, file + strlen(file), reply.begin() + 108);
    const uint8_t options[7] = {1, 4, 255, 255, 255, 0, 255};
    std::copy(options, options + 7, reply.begin() + 240);
    return reply;
}

TEST(KObxBootpTest, TheRequestCarriesTheModulesAddressAndIdentification) {
    const KMac mac = ModuleMac(1234);
    // The serial number fills the last three bytes: 1234 is 0x0004D2, and 1193046 below is
    // 0x123456.
    EXPECT_EQ(MacText(mac), "0A:5C:71:00:04:D2");
    EXPECT_EQ(MacText(ModuleMac(1193046)), "0A:5C:71:12:34:56");
    const std::vector<uint8_t> request = BootpRequest(mac, 0x01020304, "OBX_V2-E1");
    ASSERT_EQ(request.size(), 300u);
    // Operation 1 (request), hardware type 1 (Ethernet), address length 6, no hops, then the
    // transaction number with its high byte first.
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 8),
              (std::vector<uint8_t>{1, 1, 6, 0, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 28, request.begin() + 34),
              std::vector<uint8_t>(mac.begin(), mac.end()));
    EXPECT_EQ(std::vector<uint8_t>(request.begin() + 236, request.begin() + 240),
              (std::vector<uint8_t>{99, 130, 83, 99}));
    // Option 43, vendor specific information: its length 9 is that of the text, which therefore
    // ends before 251, where the end mark stands.
    EXPECT_EQ(request[240], 43);
    EXPECT_EQ(request[241], 9);
    EXPECT_EQ(std::string(request.begin() + 242, request.begin() + 251), "OBX_V2-E1");
    EXPECT_EQ(request[251], 255);
    // No address of its own yet.
    for (size_t at = 12; at < 28; ++at)
        EXPECT_EQ(request[at], 0) << at;
}

TEST(KObxBootpTest, TheServersReplyGivesAddressServerNetmaskAndFile) {
    const KMac mac = ModuleMac(1234);
    const std::vector<uint8_t> bytes = ServerReply(mac, "pelmo_am17_01");
    KBootpReply reply;
    ASSERT_TRUE(ParseBootpReply(bytes.data(), bytes.size(), mac, reply));
    EXPECT_EQ(reply.address, "10.9.0.7");
    EXPECT_EQ(reply.server, "10.9.0.1");
    EXPECT_EQ(reply.netmask, "255.255.255.0");
    EXPECT_EQ(reply.file, "pelmo_am17_01");
    // The server's address stands twice, as server and as gateway; the file name is passed on as
    // the host name.
    EXPECT_EQ(KernelCommandLine(reply, "pelmo_am17_01", mac),
              "ip=10.9.0.7:10.9.0.1:10.9.0.1:255.255.255.0:pelmo_am17_01:eth0:off "
              "ethaddr=0A:5C:71:00:04:D2");

    // Each change spoils one thing: byte 33 is the last of the hardware address (28 to 33), 238
    // lies in the cookie (236 to 239), and 200 bytes end inside the file name.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } refused[] = {
        {"another module's", [](std::vector<uint8_t>& b) { b[33] ^= 1; }},
        {"a request", [](std::vector<uint8_t>& b) { b[0] = 1; }},
        {"no Ethernet", [](std::vector<uint8_t>& b) { b[1] = 6; }},
        {"no cookie", [](std::vector<uint8_t>& b) { b[238] = 0; }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(200); }},
    };
    for (const Case& c : refused) {
        // A fresh copy per case, so that a refusal comes from that case's change alone.
        std::vector<uint8_t> changed = bytes;
        c.change(changed);
        EXPECT_FALSE(ParseBootpReply(changed.data(), changed.size(), mac, reply)) << c.what;
    }
    // An option whose length runs past the end leaves the default netmask.
    std::vector<uint8_t> odd = ServerReply(mac, "");
    // The netmask option now claims 40 bytes from 242, up to 282, while the reply ends at 247. The
    // reply as a whole is still accepted, with an empty file name.
    odd[240] = 1;
    odd[241] = 40;
    ASSERT_TRUE(ParseBootpReply(odd.data(), odd.size(), mac, reply));
    EXPECT_EQ(reply.netmask, "255.255.255.0");
    EXPECT_EQ(reply.file, "");
}

TEST(KObxBootpTest, FramesCarryValidChecksumsAndComeBackWhole) {
    const std::vector<uint8_t> payload = BootpRequest(ModuleMac(1234), 9, "OBX");
    // From address 0 to the broadcast address, as a module without an address has to send; 14102
    // is the destination port that UdpPayload asks for below.
    const std::vector<uint8_t> frame = UdpFrame(0, 14103, 0xFFFFFFFF, 14102, payload);
    ASSERT_EQ(frame.size(), 20u + 8u + 300u);
    // IP version 4 with a header of 5 words, 20 bytes; protocol 17 below is UDP.
    EXPECT_EQ(frame[0], 0x45);
    EXPECT_EQ(frame[9], 17);
    EXPECT_EQ(Folded(frame, 0, 20), 0xFFFF);
    // RFC 768: the pseudo header (addresses, protocol, length) and the datagram.
    const uint32_t pseudo = 0 + 0 + 0xFFFF + 0xFFFF + 17 + 308;
    // The sum starts from the pseudo header: the broadcast address gives two words of 0xFFFF, and
    // 308 is the 8 byte UDP header plus the 300 byte payload.
    EXPECT_EQ(Folded(frame, 20, 308, pseudo), 0xFFFF);
    std::vector<uint8_t> back;
    ASSERT_TRUE(UdpPayload(frame.data(), frame.size(), 14102, back));
    EXPECT_EQ(back, payload);

    // Offsets count from the IP header. Byte 23 is the low half of the destination port, so 0x3716
    // (14102) becomes 0x3717; byte 2 is the high half of the total length, so 328 becomes 0x0F48,
    // 3912.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } damaged[] = {
        {"another port", 23, 0x17}, {"TCP", 9, 6},         {"header checksum", 10, 0},
        {"fragment", 6, 0x20},      {"IPv6", 0, 0x65},      {"longer than the frame", 2, 0x0F},
    };
    for (const Case& c : damaged) {
        std::vector<uint8_t> changed = frame;
        changed[c.at] = c.value;
        EXPECT_FALSE(UdpPayload(changed.data(), changed.size(), 14102, back)) << c.what;
    }
}

TEST(KObxBootpTest, CommandLine) {
    KObxBootSettings settings;
    // What follows "--" is the init command, so "-v" goes to it and is not read as an option. The
    // module root loses its trailing slash.
    EXPECT_EQ(ParseOptions({"--bridge", "br0", "--obxsim", "/x/obxsim", "--boots", "2", "1234",
                            "/tmp/module/", "--", "/x/earlyboot", "-v"},
                           settings),
              "");
    EXPECT_EQ(settings.serial, 1234u);
    EXPECT_EQ(settings.root, "/tmp/module");
    EXPECT_EQ(settings.boots, 2u);
    EXPECT_EQ(settings.init, (std::vector<std::string>{"/x/earlyboot", "-v"}));
    KObxBootSettings again;
    // OptionArguments must write what ParseOptions reads: settings turned into arguments and
    // parsed again give the same arguments.
    EXPECT_EQ(ParseOptions(OptionArguments(settings), again), "");
    EXPECT_EQ(OptionArguments(again), OptionArguments(settings));

    // The serial number must fit the three address bytes it fills, so 16777215 (0xFFFFFF) is the
    // last one accepted; port 70000 exceeds 65535. The texts are compared whole, so a reworded
    // message has to be changed here too.
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    } bad[] = {
        {{"1234", "/m"}, "--bridge is needed"},
        {{"--bridge", "br0", "0", "/m"}, "a serial number (1 to 16777215) and a module root are needed"},
        {{"--bridge", "br0", "16777216", "/m"}, "a serial number (1 to 16777215) and a module root are needed"},
        {{"--bridge", "br0", "12a", "/m"}, "a serial number (1 to 16777215) and a module root are needed"},
        {{"--bridge", "br0", "1234"}, "a serial number (1 to 16777215) and a module root are needed"},
        {{"--bridge", "br0", "--rx-port", "70000", "1234", "/m"}, "bad option --rx-port 70000"},
        {{"--bridge", "br0", "--colour", "red", "1234", "/m"}, "bad option --colour red"},
        {{"1234", "/m", "--bridge"}, "option --bridge needs a value"},
    };
    for (const Case& c : bad) {
        KObxBootSettings s;
        EXPECT_EQ(ParseOptions(c.arguments, s), c.error);
    }
}

}  // namespace
}  // namespace obxboot
