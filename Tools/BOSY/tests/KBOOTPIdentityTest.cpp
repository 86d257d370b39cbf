// Board identification strings, module identity and the module register.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "KBosyTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"
#include "Tools/BOSY/KBOOTPServer.h"

namespace {

using namespace bosy::test;

constexpr unsigned kSerial = 1234;

// The description, or "!" and the failure's text.
std::string Describe(KBOOTPServer& server, const std::string& identification) {
    try {
        return server.GetAddInfoString(kSerial, identification);
    } catch (const rozozi::KException& e) {
        return std::string("!") + e.what();
    }
}

TEST(KBOOTPIdentityTest, IdentificationStringsGiveTheirDescriptionOrTheirFailure) {
    // A full string names a board, then a number, then three slots. In the first case 0-4AC0,
    // 0-240 and 0-400 read as 8FXS, 4FXO and 2GSM; the result appends these names to the board's,
    // gives 3 as the number of filled slots and ends with one group per slot, such as 0:2:8 for
    // the 8FXS in slot 0. 0-4C00 is an empty slot: it gets no group and no part in the name, but a
    // refusal spells it EMPTY.
    const struct {
        // An empty string and a bare OBX give an empty description without failing, and OBX-1234
        // comes back unchanged. Slot errors count from 0: with two slots given, index [2] is the
        // missing one. A token needs its dash, so 12 is refused, while a 0x before the numbers is
        // accepted.
        const char* identification;
        // Order and mix of the slots decide between description and failure. On a modular board
        // 60E1 then 30E1 passes, 30E1 then 30E1 does not; 0-240 before 0-200 passes, the reverse
        // asks for a swap. An FXO or E1_SPX board with 2GSM in slot 1 is renamed to Modular_CTI or
        // Modular_SPX, but a plain E1 board with it is refused.
        const char* result;
    } cases[] = {
        // The worked examples.
        {"OBX_V2-Modular_CTI 0 0-4AC0 0-240 0-400",
         "OBX_V2-Modular_CTI_8FXS/4FXO/2GSM 1 0 0 3 0:2:8 1:3:4 2:1:2"},
        {"OBX_V2-E1 1 0-E80 0-4C00 0-4C00", "OBX_V2-E1_6600 1 0 60 1 0:6:2"},
        {"OBX_V2-E1 0 0-E80 0-4C00 0-4C00", "OBX_V2-E1_6000 1 0 0 1 0:6:2"},
        {"OBX_V2-Modular_CTI 0 0-4C00 0-4AC0 0-4C00",
         "!Error parsing board (1234) identification, invalid slot layout! [EMPTY/8FXS/EMPTY]"},
        {"OBX_V2-Modular_CTI 0 0-200 0-240 0-4C00",
         "!Different FXO modules detected on OBX (1234), must swap slots 1 and 2"},
        // The forms of the string.
        {"", ""},
        {"OBX", ""},
        {"OBX-1234", "OBX-1234"},
        {"OBX_ER-ER-FLASH", "!Bootloader error: ER-FLASH, serial (1234)"},
        {"XYZ-1", "!Bootloader string not supported! Serial (1234). Old API version? [XYZ-1]"},
        {"OBX_V2-E1", "!Error parsing board (1234) identification! [OBX_V2-E1]"},
        {"OBX_V2-E1 1", "!Error parsing board (1234) identification! [OBX_V2-E1 1]"},
        // Slot tokens.
        {"OBX_V2-E1 1 0-E80 0-4C00",
         "!Error parsing board (1234) identification string for slot index [2]! [0-E80 0-4C00]"},
        {"OBX_V2-E1 1 0-E80 12 0-4C00",
         "!Error parsing board (1234) identification string for slot index [1] [12]! "
         "[0-E80 12 0-4C00]"},
        {"OBX_V2-E1 1 0-4000 0-4C00 0-4C00",
         "!Error parsing board (1234) identification string for slot index [0], unknown "
         "type[0-4000]! [0-4000 0-4C00 0-4C00]"},
        {"OBX_V2-E1 1 0-5000 0-4C00 0-4C00",
         "!Error parsing board (1234) identification string for slot index [0], unknown "
         "type[0-5000]! [0-5000 0-4C00 0-4C00]"},
        {"OBX_V2-E1 0 0x80-0x880 0-4C00 0-4C00", "OBX_V2-E1_3000 1 0 0 1 0:4:1"},  // 30E1BNC
        // Layouts.
        {"OBX_V2-Modular_CTI 0 0-C80 0-C80 0-4C00",
         "!Error parsing board (1234) identification, invalid slot positions for modular "
         "board(1E1 + 2E1 or 1E1 + 1E1)!"},
        {"OBX_V2-Modular_CTI 0 0-E80 0-C80 0-4C00",
         "OBX_V2-Modular_CTI_60E1/30E1 1 0 0 2 0:6:2 1:6:1"},
        {"OBX_V2-Modular_CTI 0 0-E80 0-C80 0-C80",
         "!Error parsing board (1234) identification, invalid slot layout! [60E1/30E1/30E1]"},
        {"OBX_V2-Modular_CTI 0 0-E80 0-C40 0-4C00",
         "!Error parsing board (1234) identification, invalid slot layout! [60E1/30E1/EMPTY]"},
        {"OBX_V2-Modular_CTI 0 0-240 0-4AC0 0-4C00",
         "!Error parsing board (1234) identification, invalid slot layout! [4FXO/8FXS/EMPTY]"},
        {"OBX_V2-Modular_CTI 0 0-4AC0 0-4C00 0-400",
         "!Error parsing board (1234) identification, invalid slot layout! [8FXS/EMPTY/2GSM]"},
        {"OBX_V2-Modular_CTI 0 0-4AC0 0-4AC0 0-4AC0",
         "!Error parsing board (1234) identification, invalid slot layout! [8FXS/8FXS/8FXS]"},
        {"OBX_V2-Modular_CTI 0 0-C40 0-4C00 0-4C00",
         "!Error parsing board (1234) identification, invalid slot for modular board(E1-HI)!"},
        {"OBX_V2-Modular_CTI 0 0-240 0-200 0-4C00",
         "OBX_V2-Modular_CTI_4FXO/4FXO 1 0 0 2 0:3:4 1:3:4"},
        // Boards that are not modular.
        {"OBX_V2-FXO 0 0-240 0-400 0-4C00", "OBX_V2-Modular_CTI_4FXO/2GSM 1 0 0 2 0:3:4 1:1:2"},
        {"OBX_V2-FXO 0 0-240 0-240 0-4C00", "OBX_V2-FXO_80 1 0 0 2 0:3:4 1:3:4"},
        {"OBX_V2-E1_SPX 5 0-E80 0-4C00 0-4C00", "OBX_V2-E1_SPX_600 1 0 0 1 0:6:2"},
        {"OBX_V2-E1_SPX 5 0-E80 0-400 0-4C00", "OBX_V2-Modular_SPX_60E1/2GSM 1 0 5 2 0:6:2 1:1:2"},
        {"OBX_V2-E1 0 0-E80 0-400 0-4C00",
         "!Error parsing board (1234) identification, invalid slot for E1 board! [2GSM]"},
        {"OBX_V2-E1 0 0-C80 0-C80 0-4C00",
         "!Error parsing board (1234) identification, invalid slot positions for E1 board(1E1 + "
         "2E1 or 1E1 + 1E1)!"},
        {"OBX_V2-E1 1 0-E80 0-C80 0-4C00", "OBX_V2-E1_9900 1 0 90 2 0:6:2 1:6:1"},
        {"OBX_V2-E1HI 0 0-C40 0-4C00 0-4C00", "OBX_V2-E1HI_300 1 0 0 1 0:5:1"},
        {"OBX_V2-GSM 0 0-400 0-400 0-400", "OBX_V2-GSM_0 1 0 0 3 0:1:2 1:1:2 2:1:2"},
    };
    KBOOTPServer server;
    for (const auto& c : cases)
        EXPECT_EQ(Describe(server, c.identification), c.result) << c.identification;
}

TEST(KBOOTPIdentityTest, ModuleSerialNumbersAndHardwareAddresses) {
    // The serial is the three bytes after the prefix 0A:5C:71, so 0x123456 gives 1193046. Colons,
    // dashes or no separator are accepted. Another prefix or a missing digit gives 0. The pair ZZ
    // counts as 0, so ZZ:00:01 still gives 1.
    const struct {
        const char* mac;
        uint32_t serial;
    } cases[] = {
        {"0A:5C:71:12:34:56", 1193046}, {"0A5C71123456", 1193046}, {"0A-5C-71-00-04-D2", 1234},
        {"0A:5C:72:12:34:56", 0},       {"0A:5C:71:12:34:5", 0},   {"0A:5C:71:ZZ:00:01", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KBOOTPServer::MAC2Serial(c.mac), c.serial) << c.mac;
    EXPECT_EQ(KBOOTPServer::Serial2MAC(1234, ':'), "0A:5C:71:00:04:D2");
    // 16777215 is 0xFFFFFF, the largest serial that three bytes can hold; it must survive the way
    // there and back.
    EXPECT_EQ(KBOOTPServer::MAC2Serial(KBOOTPServer::Serial2MAC(16777215, '\0')), 16777215u);
    const unsigned char bytes[6] = {0x0A, 0x5C, 0x71, 0xAB, 0xCD, 0xEF};
    // Five bytes are too few for an address. With 16, the size of the hardware address field in
    // BOOTP, only the first six are used; the array has no more than that.
    EXPECT_EQ(KBOOTPServer::ByteArray2MAC(bytes, 5, ':'), "");
    EXPECT_EQ(KBOOTPServer::ByteArray2MAC(bytes, 16, ':'), "0A:5C:71:AB:CD:EF");
}

TEST(KBOOTPIdentityTest, VendorOption43IsFoundByItsFirstCodeByte) {
    // The search goes byte by byte, not from option to option: it ends at the first 255, and the
    // first 43 before that counts as the code wherever it stands. The byte after it is the length;
    // a string that runs past the datagram gives an empty result.
    const struct {
        std::vector<unsigned char> vendor;  // from offset 240
        const char* identification;
    } cases[] = {
        {{}, ""},
        {{255, 43, 2, 'a', 'b'}, ""},
        {{43, 3, 'O', 'B', 'X', 255}, "OBX"},
        {{43, 0, 255}, ""},
        {{1, 4, 255, 255, 255, 0, 43, 1, 'x', 255}, ""},  // the end option comes first
        {{1, 4, 43, 2, 'a', 'b', 255}, "ab"},             // a data byte 43 is taken as the code
        {{43, 3, 'a', 255, 'b'}, ""},                     // a string holding 255
        {{43, 5, 'a', 'b'}, ""},                          // cut by the end of the datagram
        {{43}, ""},
    };
    for (const auto& c : cases) {
        // 240 is the 236-byte BOOTP header plus the 4-byte magic cookie. All of it stays zero
        // here, so the result must not depend on the cookie.
        std::vector<unsigned char> datagram(240, 0);
        datagram.insert(datagram.end(), c.vendor.begin(), c.vendor.end());
        // The real size is passed, so the lone 43, 241 bytes in all, checks the case where even
        // the length byte is missing.
        EXPECT_EQ(KBOOTPServer::IdentificationString(datagram.data(), int(datagram.size())),
                  c.identification)
            << testing::PrintToString(c.vendor);
    }
}

// Each test starts and ends without a register, so none sees the modules of another.
class KRegisterTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(server.RegisterPath().c_str()); }
    void TearDown() override {
        // The virtual clock is a local of its test, so a pointer to it must not stay installed for
        // the next one.
        rozozi::KClock::Install(nullptr);
        std::filesystem::remove_all(server.RegisterPath().c_str());
    }
    std::string Register() {
        return rozozi::test::KTestEnvironment::ReadFile(server.RegisterPath());
    }
    static uint32_t Now() {
        int zone = 0;
        return KHostSystem::GetSecondsSinceEpoch(zone);
    }
    KBOOTPServer server;
};

TEST_F(KRegisterTest, KeepsOneLinePerModuleInSerialOrderAndDropsOldOnes) {
    const uint32_t now = Now();
    // Lines hold time, serial and description. 7776000 s are 90 days, and a line of that age is
    // dropped, as is one 100 s in the future. The line with 0x40 stays and is written back as 64;
    // the one for 5000 stays without a description.
    rozozi::test::KTestEnvironment::WriteFile(
        server.RegisterPath(), std::to_string(now - 7776000) + " 99 too old\n" +
                                   std::to_string(now - 10) + " 0x40 fresh, with blanks\n" +
                                   std::to_string(now + 100) + " 60 future\n\n" +
                                   std::to_string(now - 20) + " 5000\n");
    EXPECT_TRUE(server.RegisterSerialRequest(kSerial, "OBX_V2-E1 1 0-E80 0-4C00 0-4C00"));
    EXPECT_TRUE(server.RegisterSerialRequest(7, ""));
    // The refusal still records the module: serial 8 appears below with ERROR as its description.
    EXPECT_FALSE(server.RegisterSerialRequest(8, "XYZ-1"));
    // A line break from the boot loader stays inside the module's line.
    EXPECT_TRUE(server.RegisterSerialRequest(9, "OBX-a\nb"));
    const std::string register_ = Register();
    const uint32_t after = Now();
    // The times of the new lines lie between now and after; compare with
    // the time written.
    std::istringstream lines(register_);
    std::vector<std::string> serials, descriptions;
    std::string line;
    // Split at the first two blanks only, because a description may hold blanks itself. Without a
    // second blank, substr takes the rest of the line as the serial.
    while (std::getline(lines, line)) {
        const size_t first = line.find(' ');
        const size_t second = line.find(' ', first + 1);
        const uint32_t time = uint32_t(std::stoul(line.substr(0, first)));
        EXPECT_GE(time, now - 20);
        EXPECT_LE(time, after);
        serials.push_back(line.substr(first + 1, second - first - 1));
        descriptions.push_back(second == std::string::npos ? "" : line.substr(second + 1));
    }
    // Ordered by number: as text, 1234 would come before 64 and 7.
    EXPECT_EQ(serials, (std::vector<std::string>{"7", "8", "9", "64", "1234", "5000"}));
    EXPECT_EQ(descriptions, (std::vector<std::string>{"", "ERROR", "OBX-a b", "fresh, with blanks",
                                                      "OBX_V2-E1_6600 1 0 60 1 0:6:2", ""}));
    server.ResetSerialRequests();
    EXPECT_EQ(Register(), "");
}

TEST_F(KRegisterTest, SameIdentificationErrorIsLoggedOnceEvery120Seconds) {
    // Virtual time makes the limit exact: 119999 ms after the first error no second line is
    // logged, 1 ms later it is.
    rozozi::KVirtualClock clock(1000000);
    rozozi::KClock::Install(&clock);
    const std::string text = "Bootloader error: FLASH, serial (1234)";
    const size_t logged = BosyLinesWith(text);
    EXPECT_FALSE(server.RegisterSerialRequest(kSerial, "OBX_ER-FLASH"));
    EXPECT_EQ(BosyLinesWith(text), logged + 1);
    EXPECT_NE(Register().find(" 1234 ERROR\n"), std::string::npos);
    // Within 119999 ms: refused again, nothing logged, nothing written.
    server.RegisterSerialRequest(7, "");
    // The successful request of module 7 just before must not clear the time kept for 1234.
    clock.Advance(119999);
    EXPECT_FALSE(server.RegisterSerialRequest(kSerial, "OBX_ER-FLASH"));
    EXPECT_EQ(BosyLinesWith(text), logged + 1);
    clock.Advance(1);
    EXPECT_FALSE(server.RegisterSerialRequest(kSerial, "OBX_ER-FLASH"));
    EXPECT_EQ(BosyLinesWith(text), logged + 2);
    // A successful request clears the time: the next error is logged at once.
    EXPECT_TRUE(server.RegisterSerialRequest(kSerial, "OBX-1"));
    EXPECT_NE(Register().find(" 1234 OBX-1\n"), std::string::npos);
    EXPECT_FALSE(server.RegisterSerialRequest(kSerial, "OBX_ER-FLASH"));
    EXPECT_EQ(BosyLinesWith(text), logged + 3);
}

TEST_F(KRegisterTest, RegisterThatCannotBeWrittenStillRefusesABadIdentification) {
    // A directory in the file's place makes the write fail. The result must then depend on the
    // identification alone: true for OBX-1, false for the error string.
    std::filesystem::create_directories(server.RegisterPath().c_str());
    EXPECT_TRUE(server.RegisterSerialRequest(kSerial, "OBX-1"));
    EXPECT_FALSE(server.RegisterSerialRequest(kSerial, "OBX_ER-FLASH"));
}

}  // namespace
