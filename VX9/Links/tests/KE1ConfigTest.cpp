/*
 * Checks byte by byte the commands that KE1Config builds for a link, and the order in which
 * SendLinkConfig sends them. The cases load system and device documents, make a KLinkDevice and
 * configure its links first, because the builders depend on the link's state as well as on the
 * profile they are given. Cases about the first configuration hook onLinkConfig and run the
 * builder from inside Configure(). The delayed CRC-4 command goes out through
 * KE1Config::RawSender, so it is caught by RecordRaw and not by the device's command list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KLinkTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KConfigReader.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/TimerManager.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/Links/KE1Config.h"

namespace vx9test {
namespace {

constexpr int kSerial = 4711;
// Buffers start out full of this value, so a byte that still holds it after a build shows where
// the builder stopped writing.
constexpr uint8_t kFill = 0xEE;

// Raw commands that the CRC-4 timer sent: device, interface, bytes.
struct KRawCommand {
    int device;
    int interface;
    KBytes bytes;
};
// Held for every access to rawCommands, both by the sender hook and by the cases.
std::mutex rawMutex;
std::vector<KRawCommand> rawCommands;

// Copies the bytes, so the record does not depend on the sender's buffer after the call, and
// answers ksSuccess so that the sender sees a command that went out.
int RecordRaw(int device, int interface, const void* data, int size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> hold(rawMutex);
    rawCommands.push_back({device, interface, KBytes(bytes, bytes + size)});
    return ksSuccess;
}

// Returns a copy made under the lock, so a case can inspect the commands without holding rawMutex.
std::vector<KRawCommand> RawCommands() {
    std::lock_guard<std::mutex> hold(rawMutex);
    return rawCommands;
}

// Takes ints because an int variable such as a case's code would be a narrowing error in a braced
// list of uint8_t; each value is cut to its low 8 bits.
KBytes Bytes(std::initializer_list<int> values) {
    KBytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

class KE1ConfigTest : public KLinkFixture {
protected:
    void SetUp() override {
        KLinkFixture::SetUp();
        // Only the commands of this case's timers are looked at.
        {
            std::lock_guard<std::mutex> hold(rawMutex);
            rawCommands.clear();
        }
        KE1Config::RawSender = &RecordRaw;
    }

    // A device whose links carry the profiles, not configured yet.
    std::unique_ptr<KLinkDevice> Board(const std::vector<std::string>& profiles,
                                       const std::string& system = "  {}\n", int type = 0,
                                       bool mixer = true) {
        LoadDocuments(system, DeviceEntry(kSerial, profiles));
        // A device that is no board is an Ethernet-attached module.
        return std::make_unique<KLinkDevice>(kSerial, type, static_cast<unsigned>(profiles.size()),
                                             mixer, !mixer);
    }

    // Runs one builder on a buffer of kFill bytes.
    template <typename Builder>
    std::pair<int, KBytes> Build(Builder build, KLink& link) {
        KBytes out(KE1Config::CommandBufferSize, kFill);
        // Passes the profile that the link itself holds. Cases that need other profile values call
        // the builder directly with a profile of their own.
        const int length = build(*link.GetConfig(), link, out.data());
        return {length, out};
    }

    // The first `length` bytes of a built command.
    static KBytes Head(const std::pair<int, KBytes>& built, size_t length) {
        // The length may run one past the command to take in the first untouched byte, but must
        // stay within CommandBufferSize, as it is not checked here.
        return KBytes(built.second.begin(), built.second.begin() + static_cast<long>(length));
    }
};

TEST_F(KE1ConfigTest, DefaultR2TimersByteForByte) {
    auto device = Board({"Off", "R2"});
    // The R2 link is the second one, so that byte 1 has to be the link index and cannot pass as a
    // constant 0.
    KLink& link = device->links[1];
    link.Configure();
    const auto built = Build(&KE1Config::MakeCommand22, link);
    ASSERT_EQ(built.first, 50);
    // The line validation, pulse and ringback times are 16-bit values, high byte first, in steps
    // of 5 ms. Bytes 2 and 3 (0x0004) are 20 ms, bytes 4 and 5 (0x001E) are 150 ms, and the last
    // two (0x00C8) are 1000 ms.
    KBytes expected = Bytes({0x22, 0x01, 0x00, 0x04, 0x00, 0x1E, 0x05, 0x78, 0x0B, 0xB8, 0x0F, 0xA0,
                             0x00, 0x14, 0x00, 0x28});
    expected.insert(expected.end(), 18, 0x00);
    const KBytes tail = Bytes({0x5D, 0xC0, 0x01, 0x90, 0x03, 0x20, 0x46, 0x50, 0x46, 0x50, 0x00,
                               0x00, 0x03, 0x20, 0x00, 0xC8});
    expected.insert(expected.end(), tail.begin(), tail.end());
    // Compares the whole buffer, so it holds only while CommandBufferSize equals the 50 bytes of
    // this command: 16 + 18 + 16.
    EXPECT_EQ(built.second, expected);
}

TEST_F(KE1ConfigTest, R2TimersTakeTheTargetedLineValidationAndTheProfile) {
    LoadDocuments("  CasLineValidateTime: {'4711.0': 5000, '*.*': 35}\n",
                  DeviceEntry(kSerial, {"R2", "R2"}));
    KLinkDevice device(kSerial, 0, 2);
    device.links[0].Configure();
    device.links[1].Configure();
    // The pulse and ringback times come from this argument, while the line validation time comes
    // from the system document, looked up by device and link.
    const KChannelGroupProfile slow =
        ReadProfile("{Type: R2, MfcPulseTime: 1000, RingbackToneTime: 327675}");
    KBytes out(50, kFill);
    ASSERT_EQ(KE1Config::MakeCommand22(slow, device.links[0], out.data()), 50);
    // The entry '4711.0' gives 5000 / 5 = 1000 = 0x03E8, and MfcPulseTime gives 1000 / 5 = 200 =
    // 0x00C8.
    EXPECT_EQ(KBytes(out.begin() + 2, out.begin() + 6), Bytes({0x03, 0xE8, 0x00, 0xC8}));
    // 327675 ms / 5 = 65535.
    EXPECT_EQ(KBytes(out.begin() + 48, out.end()), Bytes({0xFF, 0xFF}));
    ASSERT_EQ(KE1Config::MakeCommand22(slow, device.links[1], out.data()), 50);
    // Link 1 has no entry of its own and falls back to '*.*': 35 / 5 = 7.
    EXPECT_EQ(KBytes(out.begin() + 2, out.begin() + 4), Bytes({0x00, 0x07}));
}

TEST_F(KE1ConfigTest, R2TimersOnlyForR2Links) {
    auto device = Board({"Network"});
    KLink& link = device->links[0];
    link.Configure();
    const auto built = Build(&KE1Config::MakeCommand22, link);
    EXPECT_EQ(built.first, 0);
    // The code and link bytes are written even for a link that is not R2, so only the returned
    // length of 0 tells that there is no command.
    EXPECT_EQ(Head(built, 3), Bytes({0x22, 0x00, kFill}));
}

TEST_F(KE1ConfigTest, ClockAndLinkTimers) {
    auto device =
        Board({"R2", "R2"},
              "  EnableLinkAsReference: '4711.1'\n"
              "  LinkTimers: {'4711.1': {StartTime: 150, ReleaseTime: 1275, AlarmTime: 4}}\n");
    device->links[0].Configure();
    device->links[1].Configure();
    // Link 0 matches neither setting: byte 2 stays 0x10, where the reference link gets 0x30, and
    // the start, release and alarm times take their default of 30 steps of 5 ms, which is 150 ms.
    EXPECT_EQ(Head(Build(&KE1Config::MakeCommand2A, device->links[0]), 7),
              Bytes({0x2A, 0x00, 0x10, 30, 30, 30, kFill}));
    const auto built = Build(&KE1Config::MakeCommand2A, device->links[1]);
    EXPECT_EQ(built.first, 6);
    // 1275 / 5 = 255; 4 / 5 = 0.
    EXPECT_EQ(Head(built, 6), Bytes({0x2A, 0x01, 0x30, 30, 255, 0}));
}

TEST_F(KE1ConfigTest, FxsBoardsGenerateTheirClock) {
    auto device = Board({"R2"}, "  EnableLinkAsReference: '*.*'\n", 9);
    KLink& link = device->links[0];
    link.Configure();
    // Must be read before the build: on this board type MakeCommand2A also takes the clock setting
    // away from the link, as the last check shows.
    ASSERT_TRUE(link.ReceivesClock());
    EXPECT_EQ(Build(&KE1Config::MakeCommand2A, link).second[2], 0x10);
    EXPECT_FALSE(link.ReceivesClock());
}

TEST_F(KE1ConfigTest, CentralOfficePrefixPacksTwoDigitsPerByte) {
    struct Case {
        const char* prefix;
        KBytes digits;
        const char* kept;
    };
    // Each digit takes 4 bits, high half first. A leading 0 is sent as 0xA, because unused halves
    // are 0: "0123" becomes A1 23, and "123" becomes 12 30.
    const Case cases[] = {
        {"0123", Bytes({0xA1, 0x23, 0x00, 0x00}), "0123"},
        {"123", Bytes({0x12, 0x30, 0x00, 0x00}), "123"},
        {"", Bytes({0x00, 0x00, 0x00, 0x00}), ""},
        {"123456789", Bytes({0x12, 0x34, 0x56, 0x78}), "12345678"},
    };
    auto device = Board({"R2", "R2"});
    KLink& link = device->links[1];
    link.Configure();
    for (const Case& c : cases) {
        link.SetCentralOfficePrefix(c.prefix);
        const auto built = Build(&KE1Config::MakeCommand2B, link);
        EXPECT_EQ(built.first, 6) << c.prefix;
        KBytes expected = Bytes({0x2B, 0x01});
        expected.insert(expected.end(), c.digits.begin(), c.digits.end());
        expected.push_back(kFill);
        EXPECT_EQ(Head(built, 7), expected) << c.prefix;
        EXPECT_EQ(link.GetCentralOfficePrefix(), c.kept);
    }
    // Only the prefix of nine digits is reported, and once; the empty one and those within eight
    // digits pass without a line.
    EXPECT_EQ(LinesWith("vx9",
                        "\"CentralOfficePrefix\" is greater than 8 digits, trimming! "
                        "(dev=4711, link=1")
                  .size(),
              1u);
}

TEST_F(KE1ConfigTest, LineSignalingCodeByLinkSignaling) {
    struct Case {
        const char* profile;
        bool mixer;
        int code;
        int length;
    };
    // A length of 0 means that there is no command to send, yet the buffer is filled all the same,
    // with code 5. Without a mixer an R2 link gets the same code 4 as a passive one.
    const Case cases[] = {
        {"R2", true, 0, 7},        {"R2", false, 4, 7},  {"R2 Passive", true, 4, 7},
        {"Line Side", true, 4, 7}, {"Off", true, 0, 7},  {"Network", true, 5, 0},
        {"Passive", true, 5, 0},   {"ISUP", true, 5, 0},
    };
    for (const Case& c : cases) {
        auto device = Board({c.profile}, "  {}\n", 0, c.mixer);
        // Built as the link's first configuration sends it.
        KBytes out(KE1Config::CommandBufferSize, kFill);
        // Stays -1 if the hook never runs, which a length of 0 could not show.
        int length = -1;
        device->transport.onLinkConfig = [&](uint32_t l, const KChannelGroupProfile& profile) {
            length = KE1Config::MakeCommand20(profile, device->links[l], out.data());
        };
        device->links[0].Configure();
        EXPECT_EQ(length, c.length) << c.profile;
        EXPECT_EQ(KBytes(out.begin(), out.begin() + 8),
                  Bytes({0x20, 0x00, c.code, 4, 4, 1, 0, kFill}))
            << c.profile;
    }
}

TEST_F(KE1ConfigTest, LineSignalingDigitsPositionAndForcedDisconnection) {
    auto device = Board({"R2"}, "  IncomingDigitsCount: {'*.*': 0}\n");
    KLink& link = device->links[0];
    link.Configure();
    // A configured link is not sent 0x20 and 0x21 again, as the reload case shows, so it is reset
    // before the builder is called by hand.
    link.ResetLink();
    const KChannelGroupProfile profile =
        ReadProfile("{Type: R2, IdentityRequestPosition: 255, ForcedDisconnection: true}");
    KBytes out(50, kFill);
    ASSERT_EQ(KE1Config::MakeCommand20(profile, link, out.data()), 7);
    // The table of the previous case ends in 4, 4, 1, 0 by default; the three settings together
    // turn these bytes into 20, 20, 4, 0xFF.
    EXPECT_EQ(KBytes(out.begin(), out.begin() + 7), Bytes({0x20, 0x00, 0x00, 20, 20, 4, 0xFF}));
}

TEST_F(KE1ConfigTest, PassiveRecordBoardsRefuseActiveSignallings) {
    auto device = Board({"R2", "R2 Passive"}, "  {}\n", 3);
    KBytes out(50, 0);
    KLink& active = device->links[0];
    // The first configuration of the link builds 0x20, which refuses it.
    device->transport.onLinkConfig = [&](uint32_t l, const KChannelGroupProfile& profile) {
        KE1Config::MakeCommand20(profile, device->links[l], out.data());
    };
    // The builder throws inside the transport hook, and the exception passes through Configure()
    // to its caller with its type and text unchanged.
    try {
        active.Configure();
        FAIL() << "an R2 link on a passive-record board was taken";
    } catch (const KTemplateException<KConfigReader>& e) {
        EXPECT_STREQ(e.what(), "Invalid signaling (Digital R2) for passive record board 4711");
    }
    device->links[1].Configure();
    EXPECT_EQ(out[2], 4);
}

TEST_F(KE1ConfigTest, LineConditionsPerChannel) {
    auto device = Board({"R2", "Line Side", "Network"});
    for (unsigned l = 0; l < 3; ++l) {
        device->links[l].Configure();
        device->links[l].ResetLink();
    }
    const KChannelGroupProfile r2 = ReadProfile("{Type: R2, Channels: {Default: 1, '5': 2}}");
    KBytes out(50, kFill);
    ASSERT_EQ(KE1Config::MakeCommand21(r2, device->links[0], out.data()), 32);
    KBytes expected = Bytes({0x21, 0x00});
    expected.insert(expected.end(), 30, 1);
    // Channels count from 0 after the two leading bytes, so the key '5' lands in byte 7; the other
    // 29 take Default.
    expected[2 + 5] = 2;
    expected.push_back(kFill);
    EXPECT_EQ(KBytes(out.begin(), out.begin() + 33), expected);

    // Line Side
    ASSERT_EQ(KE1Config::MakeCommand21(r2, device->links[1], out.data()), 32);
    // The same R2 profile is passed in, but a Line Side link takes nothing from its Channels: all
    // 30 bytes are 3.
    EXPECT_EQ(KBytes(out.begin() + 2, out.begin() + 32), KBytes(30, 3));

    // ISDN
    EXPECT_EQ(KE1Config::MakeCommand21(r2, device->links[2], out.data()), 0);
}

TEST_F(KE1ConfigTest, IsdnNetworkFirstConfigurationThenCrc4ASecondLater) {
    auto device = Board({"R2", "Network"}, "  CRC4: '4711.1'\n");
    // The raw sender is given this index, not the serial number, so the two are made to differ.
    device->SetIndex(2);
    device->transport.onLinkConfig = [&](uint32_t l, const KChannelGroupProfile& profile) {
        KE1Config::SendLinkConfig(profile, device->links[l], 1);
    };
    device->links[1].Configure();
    // The R2 timers, line signalling and line conditions are absent because their builders return
    // length 0 for an ISDN link.
    EXPECT_EQ(device->CommandCodes(), (std::vector<int>{0x2A, 0x2B}));
    for (const auto& [interface, bytes] : device->Commands())
        EXPECT_EQ(interface, 0);
    // Stops one timer pass short of the delay, where nothing may have been sent yet; the next pass
    // reaches Crc4DelayMs.
    Pass(KE1Config::Crc4DelayMs - TimerManager::PassPeriodMs);
    EXPECT_TRUE(RawCommands().empty());
    Pass(TimerManager::PassPeriodMs);
    const auto raw = RawCommands();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].device, 2);
    EXPECT_EQ(raw[0].interface, 1);
    EXPECT_EQ(raw[0].bytes, Bytes({0x55, 0x01, 0x01}));
}

TEST_F(KE1ConfigTest, AReloadResendsTimersAndPrefixButNotTheLineSignaling) {
    auto device = Board({"R2"});
    device->transport.onLinkConfig = [&](uint32_t l, const KChannelGroupProfile& profile) {
        KE1Config::SendLinkConfig(profile, device->links[l], 0);
    };
    KLink& link = device->links[0];
    link.Configure();
    EXPECT_EQ(device->CommandCodes(), (std::vector<int>{0x22, 0x2A, 0x2B, 0x20, 0x21}));
    link.Configure();
    // The list keeps the codes of the first configuration, so the second one added only the last
    // three.
    EXPECT_EQ(device->CommandCodes(),
              (std::vector<int>{0x22, 0x2A, 0x2B, 0x20, 0x21, 0x22, 0x2A, 0x2B}));
}

TEST_F(KE1ConfigTest, AnR2LinkWhoseProfileBecameIsdnSendsTheR2Defaults) {
    auto device = Board({"R2"});
    KLink& link = device->links[0];
    link.Configure();
    // The board link keeps its R2 signalling across the reload.
    LoadDocuments("  {}\n", DeviceEntry(kSerial, {"User"}));
    link.Configure();
    ASSERT_EQ(link.GetSignaling(), ksigR2Digital);
    link.ResetLink();
    const auto timers = Build(&KE1Config::MakeCommand22, link);
    ASSERT_EQ(timers.first, 50);
    // These are the R2 default times again, 20 ms and 150 ms, although the loaded profile is now
    // an ISDN one.
    EXPECT_EQ(Head(timers, 6), Bytes({0x22, 0x00, 0x00, 0x04, 0x00, 0x1E}));
    const auto conditions = Build(&KE1Config::MakeCommand21, link);
    ASSERT_EQ(conditions.first, 32);
    EXPECT_EQ(KBytes(conditions.second.begin() + 2, conditions.second.begin() + 32), KBytes(30, 3));
    // The failed conversion is logged and not thrown, which is why the commands above could still
    // be built. The log carries the name of the running program, which glibc supplies without its
    // path.
    EXPECT_FALSE(LinesWith(std::string(program_invocation_short_name) + ".rozozi",
                           "Wrong profile conversion! (KIsdnProfile to KR2Profile)")
                     .empty());
}

}  // namespace
}  // namespace vx9test
