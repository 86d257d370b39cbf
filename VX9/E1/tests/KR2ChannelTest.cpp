// Board-run R2 (Digital R2 and R2 DTMF) on an E1 board: the commands the
// channel gives the board's firmware, and the call events that the board's
// R2 reports become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/E1/KUserR2Channel.h"
#include "VX9/E1/KnE1Device.h"
#include "VX9/E1/tests/KE1TestSupport.h"

using namespace e1test;

namespace {

constexpr int kChannel = 3;                  // link 0, timeslot 4
// Interface 0 counts channels from 1, in its commands and its events.
constexpr uint8_t kAddress = kChannel + 1;
constexpr int kOtherChannel = 33;            // the line-side link

constexpr int kceSeizeSuccess = 9;
constexpr int kceSeizeFail = 10;
constexpr int CmRingBack = 14;
constexpr int CmMakeCall = 13;
constexpr int CmConnect = 6;
constexpr int CmDisconnect = 5;
constexpr int CmEndOfNumber = 22;
constexpr int CmStartSendFail = 20;

// Digits as the board packs them: two a byte, first in the high nibble.
Bytes Nibbles(const std::string& digits) {
    Bytes packed(10, 0);
    for (size_t i = 0; i < digits.size() && i < 20; ++i) {
        const uint8_t d = digits[i] == '0' ? 10 : static_cast<uint8_t>(digits[i] - '0');
        packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
    return packed;
}

struct KSystem {
    int country = 0;
    std::string confirmation = "No";
    std::string features = "  AutoAGC: '*.*'\n";
    std::string r2Keys;
    unsigned digits = 0;  // IncomingDigitsCount

    KSystem& Country(int value) { return country = value, *this; }
    KSystem& Confirmation(std::string value) { return confirmation = std::move(value), *this; }
    KSystem& Features(std::string value) { return features = std::move(value), *this; }
    KSystem& R2Keys(std::string value) { return r2Keys = std::move(value), *this; }
    KSystem& Digits(unsigned value) { return digits = value, *this; }
};

class KR2BoardTest : public KE1Fixture {
protected:
    void Start(const KSystem& system = KSystem()) {
        vx9test::WriteConfig("profiles.yaml", std::string(vx9test::kProfiles) +
                                                  "  Trunk: {Type: R2, SubType: Brazil" +
                                                  system.r2Keys + "}\n");
        vx9test::WriteConfig(
            "system.yaml", "System:\n  CRC4: '*.*'\n  MfcPatternCountry: " +
                               std::to_string(system.country) + "\n  DisconnectConfirmation: " +
                               system.confirmation + "\n  IncomingDigitsCount: {'*.*': " +
                               std::to_string(system.digits) + "}\n---\nDSP:\n  EnabledFeatures: {'*.*': 2}\n" +
                               "---\nFeatures:\n" + system.features);
        vx9test::WriteConfig("devices.yaml", "Devices:\n" + vx9test::DeviceEntry(4711, {"Trunk", "Line Side"}));
        config::KConfig<config::KChannelGroupProfiles>::instance(true);
        config::KConfig<config::SystemConfig>::instance(true);
        config::KConfig<config::DeviceConfigs>::instance(true);
        config::KConfig<config::FeaturesConfig>::instance(true);
        bridge.image = IdentificationImage(2);
        board = &Bring(std::make_unique<KTestE1<KnE1Device>>(0, 1));
        board->StartOperation();
        board->SendConfig();
        Sent(0);
        seen = seenEvents.Await(0).size();
    }
    // Every board command of interface 0 since the last look.
    std::vector<Bytes> Commands() { return Sent(0); }
    void Event(Bytes event) {
        Intf(0).Inject(std::move(event));
        Intf(0).DispatchEvents();
    }
    // The next count events of the application, waited for.
    std::vector<vx9test::KSeenEvent> Next(size_t count) {
        std::vector<vx9test::KSeenEvent> all = seenEvents.Await(seen + count);
        if (all.size() < seen + count) {
            ADD_FAILURE() << "only " << all.size() - seen << " of " << count << " events came";
            all.resize(seen + count, vx9test::KSeenEvent{-1, -1, -1, -1, -1, -1});
        }
        std::vector<vx9test::KSeenEvent> next(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return next;
    }
    std::vector<int> NextCodes(size_t count) {
        std::vector<int> codes;
        for (const vx9test::KSeenEvent& e : Next(count))
            codes.push_back(e.code);
        return codes;
    }
    int Command(int channel, int code, std::string text) {
        VX9_COMMAND command{channel, code, text.empty() ? nullptr : text.data()};
        return board->SendCommand(&command);
    }
    int Binary(int channel, int code, uint8_t byte) {
        VX9_COMMAND command{channel, code, &byte};
        return board->SendCommand(&command);
    }
    KR2Channel& R2() { return board->GetChannelList().GetChannel(kChannel).Get<KR2Channel>(); }
    // An incoming call on the channel: the seizure start, then the numbers.
    void Incoming(uint8_t category, const std::string& dialled = "1234",
                  const std::string& calling = "5678") {
        Event({0x86, kAddress});
        Bytes seizure = {0x81, kAddress};
        for (uint8_t b : Nibbles(dialled))
            seizure.push_back(b);
        seizure.push_back(category);
        for (uint8_t b : Nibbles(calling))
            seizure.push_back(b);
        Event(seizure);
    }

    KMixerDevice* board = nullptr;
    size_t seen = 0;
};

// The board seizes with the calling number and category, and the number is
// dialled digit by digit once the seizure succeeded; DestEoNStandard 1 ends
// a number shorter than 20 digits with '?' (signal 15).
TEST_F(KR2BoardTest, AnOutgoingCallDialsItsNumberAfterTheSeizure) {
    Start(KSystem().R2Keys(", DestEoNStandard: 1"));
    const struct {
        std::string dest;
        std::vector<uint8_t> signals;
    } cases[] = {
        {"1234567890123456789", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15}},
        {"12345678901234567890", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        ASSERT_EQ(Command(kChannel, CmMakeCall,
                          "dest_addr=\"" + c.dest + "\" orig_addr=\"4321\" r2_categ_a=\"11\""),
                  ksSuccess);
        Bytes seizure = {1, kAddress};
        for (uint8_t b : Nibbles("4321"))
            seizure.push_back(b);
        seizure.push_back(11);
        EXPECT_EQ(Commands(), std::vector<Bytes>{seizure});
        Event({0x82, kAddress});
        const auto events = Next(1);
        EXPECT_EQ(events[0].code, kceSeizeSuccess);
        std::vector<Bytes> dialled;
        for (uint8_t signal : c.signals)
            dialled.push_back({2, kAddress, signal});
        EXPECT_EQ(Commands(), dialled);
        EXPECT_FALSE(R2().IsDialPending());
    }
}

TEST_F(KR2BoardTest, MakeCallRefusesWhatTheBoardCannotDial) {
    Start();
    for (const char* params :
         {"", "dest_addr=\"\"", "dest_addr=\"123456789012345678901\"", "dest_addr=\"12a4\"",
          "dest_addr=\"1234\" orig_addr=\"12-4\"", "dest_addr=\"1234\" r2_categ_a=\"0\"",
          "dest_addr=\"1234\" r2_categ_a=\"16\"", "dest_addr=\"1234\" r2_categ_a=\"x\""}) {
        EXPECT_EQ(Command(kChannel, CmMakeCall, params), ksInvalidParams) << params;
    }
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(R2().GetCallerCategory(), 1);
}

// A failed seizure frees the channel again unless the far end holds it busy.
TEST_F(KR2BoardTest, EachSeizeFailureGivesItsReason) {
    Start();
    const struct {
        uint8_t code;
        int reason;
        bool freed;
    } cases[] = {{0xAB, 2, true}, {0xAC, 3, false}, {0xA6, 4, true}, {0xAA, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        ASSERT_EQ(Command(kChannel, CmMakeCall, "dest_addr=\"1234\""), ksSuccess);
        Event({c.code, kAddress});
        if (!c.freed)
            Event({0x85, kAddress});  // a billing pulse marks the end of what came
        const auto events = Next(2);
        EXPECT_EQ(events[0].code, kceSeizeFail);
        EXPECT_EQ(events[0].addInfo, c.reason);
        EXPECT_EQ(events[1].code, c.freed ? kceChannelFree : kceBillingPulse);
        Commands();
    }
}

// The called party's group-B answer: free signals complete the call, the
// others fail it and count in the channel's statistics by their meaning in
// the configured variant.
TEST_F(KR2BoardTest, TheCalledPartysAnswerCountsByItsVariantsMeaning) {
    const struct {
        int country;
        uint8_t code;
        int event, addInfo, objectInfo;
        unsigned counter;
        bool counted;
    } cases[] = {
        {0, 0xAD, kceCallFail, 4, 164, 13, true},   // BR 173: congestion
        {2, 0xB7, kceCallFail, 7, 0, 15, false},    // AR signal 7 is generic 5, line free
        {0, 0xB2, kceCallFail, 2, 0, 7, true},      // BR signal 2: busy
        {0, 0x95, kceCallSuccess, 5, 0, 15, false}, // signal 5: free
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        boards.clear();
        Start(KSystem().Country(c.country));
        const uint32_t before = R2().GetStatistic(c.counter);
        Event({c.code, kAddress});
        const auto events = Next(1);
        EXPECT_EQ(events[0].code, c.event);
        EXPECT_EQ(events[0].addInfo, c.addInfo);
        EXPECT_EQ(events[0].objectInfo, c.objectInfo);
        EXPECT_EQ(R2().GetStatistic(c.counter) - before, c.counted ? 1u : 0u);
    }
}

TEST_F(KR2BoardTest, TheR2CommandsCheckTheirSignalsAndChannel) {
    Start();
    constexpr int CmSetCategory = 130, CmSetLine = 128, CmSendLine = 129;
    EXPECT_EQ(Binary(kChannel, CmSetCategory, 16), ksInvalidParams);
    EXPECT_EQ(Binary(kChannel, CmSetCategory, 11), ksSuccess);
    EXPECT_EQ(R2().GetCallerCategory(), 11);
    EXPECT_EQ(Binary(kChannel, CmSendLine, 16), ksInvalidParams);
    EXPECT_EQ(Binary(kChannel, CmSendLine, 6), ksSuccess);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{4, kAddress, 6}}));
    EXPECT_EQ(Binary(kChannel, CmSetLine, 7), ksSuccess);
    EXPECT_TRUE(Commands().empty()) << "stored for the next calls only";
    EXPECT_EQ(R2().GetLineCondition(), 7);
    EXPECT_EQ(Binary(kOtherChannel, CmSendLine, 6), ksNotAvailable);
}

// Without an answer condition the application answers itself; the answer
// waits for the board's permission.
TEST_F(KR2BoardTest, AnIncomingCallIsAnsweredWhenTheBoardPermits) {
    Start();
    Incoming(1);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{4, kAddress, 1}}));
    auto events = Next(2);
    EXPECT_EQ(events[0].code, kceSeizureStart);
    EXPECT_EQ(events[1].code, kceNewCall);
    EXPECT_EQ(events[1].addInfo, 1);
    EXPECT_EQ(R2().GetDestinationAddress(), "1234");
    EXPECT_EQ(R2().GetOriginAddress(), "5678");

    EXPECT_EQ(Binary(kChannel, 128, 255), ksSuccess);
    Event({0xA0, kAddress});  // the board released the call
    Incoming(3);
    EXPECT_TRUE(Commands().empty()) << "no condition while the application answers";
    EXPECT_EQ(Command(kChannel, CmRingBack, "r2_cond_b=\"16\""), ksInvalidParams);
    EXPECT_EQ(Command(kChannel, CmRingBack, ""), ksSuccess);
    EXPECT_EQ(Command(kChannel, CmConnect, ""), ksSuccess);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{4, kAddress, 1}}));
    EXPECT_EQ(NextCodes(3), (std::vector<int>{kceChannelFree, kceSeizureStart, kceNewCall}));
    Event({0x84, kAddress});
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{5, kAddress}}));
    EXPECT_EQ(NextCodes(1), std::vector<int>{kceConnect});
}

// A refused collect call gets the refusal whatever the answer condition.
TEST_F(KR2BoardTest, ACollectCallGetsTheConfiguredRefusal) {
    Start(KSystem().Features(
        "  DropCollectCalls:\n    '*.*': {AutoBlock: yes, BlockResponse: Out of service}\n"));
    ASSERT_EQ(Binary(kChannel, 128, 255), ksSuccess);
    Incoming(8);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{4, kAddress, 8}}));
    const auto events = Next(2);
    EXPECT_EQ(events[1].code, kceNewCall);
    EXPECT_EQ(events[1].addInfo, 8);
}

// The far end's disconnect of an incoming call is confirmed at once, or by
// CM_DISCONNECT when the system wants incoming disconnects confirmed.
TEST_F(KR2BoardTest, TheFarEndsDisconnectIsConfirmedAsConfigured) {
    for (const char* confirmation : {"No", "Incoming"}) {
        SCOPED_TRACE(confirmation);
        boards.clear();
        Start(KSystem().Confirmation(confirmation));
        const bool byApplication = std::string(confirmation) == "Incoming";
        Incoming(1);
        Commands();
        Event({0xA9, kAddress});
        EXPECT_EQ(NextCodes(3), (std::vector<int>{kceSeizureStart, kceNewCall, kceDisconnect}));
        const std::vector<Bytes> confirmed = {{9, kAddress}};
        EXPECT_EQ(Commands(), byApplication ? std::vector<Bytes>{} : confirmed);
        EXPECT_EQ(R2().IsDisconnectConfirmationPending(), byApplication);
        ASSERT_EQ(Command(kChannel, CmDisconnect, ""), ksSuccess);
        if (byApplication) {
            EXPECT_EQ(Commands(), confirmed);
        }
        EXPECT_FALSE(R2().IsDisconnectConfirmationPending());
    }
}

// CM_DISCONNECT by its r2_type, and the commands the firmware maps itself.
TEST_F(KR2BoardTest, TheDisconnectKindsAndTheMappedCommands) {
    Start();
    const struct {
        int code;
        std::string params;
        Bytes sent;
    } cases[] = {
        {CmDisconnect, "r2_type=\"release\"", {9, kAddress}},
        {CmDisconnect, "r2_type=\"force\"", {7, kAddress}},
        {CmDisconnect, "", {3, kAddress}},  // the firmware's code of CM_DISCONNECT
        {16, "", {16, kAddress}},           // CM_LOCK_INCOMING
        {19, "", {19, kAddress}},           // CM_UNLOCK_OUTGOING
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Command(kChannel, c.code, c.params), ksSuccess);
        EXPECT_EQ(Commands(), std::vector<Bytes>{c.sent});
    }
}

// Digits the board reports one by one reach the application when the link
// collects no fixed count; the application ends the number.
TEST_F(KR2BoardTest, DialledDigitsAndTheEndOfNumber) {
    Start(KSystem().Digits(0));
    for (uint8_t signal : {1, 10, 11})
        R2().OnMfcReceived(signal);
    const auto events = Next(2);
    EXPECT_EQ(events[0].code, KR2Channel::EvDialedDigit);
    EXPECT_EQ(events[0].addInfo, '1');
    EXPECT_EQ(events[1].addInfo, '0');
    EXPECT_EQ(Command(kChannel, CmEndOfNumber, ""), ksSuccess);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{10, kAddress}}));
    // The send-fail commands go to the board as the firmware maps them.
    EXPECT_EQ(Command(kChannel, CmStartSendFail, ""), ksSuccess);
    EXPECT_EQ(Commands(), (std::vector<Bytes>{{20, kAddress}}));
}

// The firmware's status byte of the channel decides its call status; the
// status record carries the byte.
TEST_F(KR2BoardTest, TheStatusFollowsTheFirmwaresStatusByte) {
    Start();
    auto& e1 = static_cast<KTestE1<KnE1Device>&>(*board);
    ASSERT_GT(e1.StatusBuffer().size(), 2u + kChannel);
    const struct {
        uint8_t byte;
        uint32_t callStatus;
    } cases[] = {
        {0x07, 4}, {0x05, 1}, {0x01, 2}, {0x00, 0},
        {0x02, 0},  // only bits 1-3: as before
        {0x20, 4}, {0x06, 4},  // bits 4-7 mark a failure, the status then stays
    };
    for (const auto& c : cases) {
        e1.StatusBuffer()[2 + kChannel] = c.byte;
        VX9_CHANNEL_STATUS status{};
        R2().GetStatus(&status);
        EXPECT_EQ(status.CallStatus, c.callStatus) << int(c.byte);
        EXPECT_EQ(status.AddInfo, c.byte) << int(c.byte);
    }
}

// ---- R2 DTMF ----------------------------------------------------------------

class KUserR2BoardTest : public KR2BoardTest {
protected:
    void StartDtmf(unsigned digits) {
        Start(KSystem().Digits(digits));
        board->GetChannelList().GetGroup(0)->Replace(ksigR2DTMF, 0);
        Commands();
    }
    KUserR2Channel& Dtmf() {
        return board->GetChannelList().GetChannel(kChannel).Get<KUserR2Channel>();
    }
};

TEST_F(KUserR2BoardTest, TheNumberEndsAtTheLinksDigitCountOrAfterTheSeizeTimeout) {
    for (unsigned count : {4u, 6u}) {
        SCOPED_TRACE(count);
        boards.clear();
        StartDtmf(count);
        Event({0x86, kAddress});
        for (char digit : std::string("1234"))
            Dtmf().OnDtmfDetected(digit);
        if (count == 4) {
            EXPECT_EQ(NextCodes(2), (std::vector<int>{kceSeizureStart, kceNewCall}));
        } else {
            EXPECT_EQ(NextCodes(1), std::vector<int>{kceSeizureStart});
            const uint32_t timeout = Dtmf().Binding().GetSeizeBehavior().GetTimeout();
            const uint32_t last = KHostSystem::GetTick();
            Dtmf().SoftTickTimer(last);  // the time-out has not passed yet
            EXPECT_TRUE(Dtmf().IsCollecting());
            Dtmf().SoftTickTimer(last + timeout + 1000);
            EXPECT_EQ(NextCodes(1), std::vector<int>{kceNewCall});
        }
        EXPECT_EQ(Dtmf().GetDestinationAddress(), "1234");
        EXPECT_FALSE(Dtmf().IsCollecting());
    }
}

TEST_F(KUserR2BoardTest, ALongerNumberThanTheChannelKeepsIsRefused) {
    StartDtmf(4);
    EXPECT_EQ(Command(kChannel, CmMakeCall, "dest_addr=\"123456789012345678901\""),
              ksInvalidParams);
    EXPECT_TRUE(Commands().empty());
}

}  // namespace
