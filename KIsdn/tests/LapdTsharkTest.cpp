// What the stack sends on a D channel, read back by Wireshark's LAPD and
// Q.931 dissectors, an implementation of their own: every frame of a session
// (establishment, the restart procedure, calls' messages, the answer to a
// STATUS for an unknown call, the acknowledgements) goes into a capture of
// link type 203 (Q.921 frames without FCS) and must dissect without a
// malformed-packet mark or an expert item, with the channel, cause and
// numbers that were sent.
#include <gtest/gtest.h>

#include "KIsdn/Q931/Q931TxMsg.h"
#include "KLapdPeer.h"
#include "KTshark.h"

using namespace isdntest;

namespace {

// What one Q.931 message should dissect to: type, channel, cause, called
// and calling digits, as tshark prints its fields.
struct KExpected {
    std::string type;
    std::string channel;
    std::string cause;
    std::string called;
    std::string calling;
    std::string Line() const {
        return type + "|" + channel + "|" + cause + "|" + called + "|" + calling;
    }
};

struct RoleCase {
    const char* name;
    int variant;
};
void PrintTo(const RoleCase& c, std::ostream* os) {
    *os << c.name;
}

class LapdTshark : public KLapdPeer, public ::testing::WithParamInterface<RoleCase> {
protected:
    // Every frame the stack sent, in order.
    std::vector<Bytes> sent;
    uint32_t ourNs = 0;

    Bytes Take() {
        Bytes frame = NextFrame();
        if (!frame.empty())
            sent.push_back(frame);
        return frame;
    }
    // The stack's next I frame, S frames kept in the capture; acknowledged.
    Bytes TakeMessage() {
        for (Bytes frame = Take(); !frame.empty(); frame = Take()) {
            if (frame.size() < 4 || (frame[2] & 0x01) != 0)
                continue;
            ourNs = (frame[2] >> 1) + 1;
            FeedS(0x01, false, ourNs % 128, false);
            return Bytes(frame.begin() + 4, frame.end());
        }
        return {};
    }
    // Whatever else the stack sent once it has handled everything.
    void TakeRest() {
        ASSERT_TRUE(drain.Drain());
        while (isdn.frames.Size() > 0)
            Take();
    }

    // The data link up on either side; the stack's frames captured.
    void Up(int variant, const ISDNInterfaceConfig& config) {
        Enable(variant, config);
        isdn.api.LinkActivateInd(kNai);
        if (variant == ivUser) {
            ASSERT_EQ(Take(), OurU(0x7F, true));  // SABME
            FeedU(0x73, false);                   // UA F=1
        } else {
            ASSERT_EQ(Take(), OurU(0x7F, true));  // its own SABME
            FeedU(0x7F, true);                    // the user's SABME
            ASSERT_EQ(Take(), OurU(0x73, false));
        }
        auto event = isdn.management.Wait(kPatienceMs);
        ASSERT_TRUE(event.has_value());
        ASSERT_EQ(event->type, ISDN_DL_ESTABLISHED);
    }

    // A message built as the stack's call control builds it.
    Q931TxMsg Message(uint16_t callRef, Q931MsgType type) const {
        return Q931TxMsg(kNai, callRef, type, -1, {false, network});
    }

    // tshark's output for the capture of what was sent: the full dissection
    // and the Q.931 fields, one line per message.
    void Dissect(std::string& full, std::vector<std::string>& fields) {
        KTempDir dir;
        const std::string capture = WriteCapture(dir, sent);
        ASSERT_FALSE(capture.empty()) << "text2pcap failed";
        full = FullDissection(capture);
        ASSERT_FALSE(full.empty()) << "tshark failed";
        int status = 0;
        fields = Lines(
            rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "-n",
                                                      "-r",     capture,
                                                      "-Y",     "q931",
                                                      "-T",     "fields",
                                                      "-E",     "separator=|",
                                                      "-e",     "q931.message_type",
                                                      "-e",     "q931.channel.number",
                                                      "-e",     "q931.cause_value",
                                                      "-e",     "q931.called_party_number.digits",
                                                      "-e",     "q931.calling_party_number.digits"},
                         &status));
        ASSERT_EQ(status, 0);
    }
};

}  // namespace

TEST_P(LapdTshark, EverySentFrameDissectsAsSent) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    // The restart procedure names the two idle channels, 5 and 20.
    for (uint8_t channel = 1; channel <= 31; ++channel)
        if (channel != 16 && channel != 5 && channel != 20)
            isdn.channels[{kNai, channel}] = isdn.api.CreateCall(kNai);
    ISDNInterfaceConfig config;
    config.RestartProcedureOnLinkEstablish = 1;
    Up(GetParam().variant, config);
    std::vector<KExpected> expected;
    for (const char* channel : {"5", "20"}) {
        EXPECT_EQ(TakeMessage()[4], 0x46);
        expected.push_back({"0x46", channel, "", "", ""});
    }

    Q931TxMsg setup = Message(0x0001, Q931MsgType::Setup);
    setup.PutBearerCapability(0);
    Q931ChannelId channel;
    channel.channel = 7;
    channel.exclusive = 1;
    setup.PutChannelId(channel);
    Q931CallingPartyNumber calling;
    strcpy(calling.digits, "0123456789");
    calling.typeAndPlan = 0x21;  // national, ISDN numbering plan
    calling.presentation = 1;
    calling.screening = 3;
    setup.PutCallingNumber(calling);
    Q931CalledPartyNumber called;
    strcpy(called.digits, "555123456789012345678");  // 21 digits
    called.typeAndPlan = 0x01;
    setup.PutCalledNumber(called);
    setup.PutSendingComplete();
    Queue(setup);
    EXPECT_EQ(TakeMessage()[4], 0x05);
    expected.push_back({"0x05", "7", "", called.digits, calling.digits});

    Q931TxMsg disconnect = Message(0x0001, Q931MsgType::Disconnect);
    disconnect.PutCause(16);
    disconnect.PutProgressIndicator(8);
    Queue(disconnect);
    EXPECT_EQ(TakeMessage()[4], 0x45);
    expected.push_back({"0x45", "", "16", "", ""});

    Q931TxMsg release = Message(0x0001, Q931MsgType::Release);
    release.PutCause(31);
    Queue(release);
    EXPECT_EQ(TakeMessage()[4], 0x4D);
    expected.push_back({"0x4d", "", "31", "", ""});

    // A STATUS in state 10 for a call the stack does not know: RELEASE
    // COMPLETE with cause 101, composed by the stack itself.
    PeerSends({0x08, 0x02, 0x00, 0x09, 0x7D, 0x08, 0x02, 0x80, 0x9E, 0x14, 0x01, 0x0A}, ourNs);
    EXPECT_EQ(TakeMessage(), (Bytes{0x08, 0x02, 0x80, 0x09, 0x5A, 0x08, 0x02, 0x80, 0xE5}));
    expected.push_back({"0x5a", "", "101", "", ""});
    TakeRest();

    std::string full;
    std::vector<std::string> fields;
    ASSERT_NO_FATAL_FAILURE(Dissect(full, fields));
    std::vector<std::string> lines;
    for (const KExpected& e : expected)
        lines.push_back(e.Line());
    EXPECT_EQ(fields, lines);
    size_t frames = 0;
    for (const std::string& line : Lines(full)) {
        frames += line.rfind("Frame ", 0) == 0;
        EXPECT_EQ(line.find("Malformed"), std::string::npos) << line;
        EXPECT_EQ(line.find("Expert Info"), std::string::npos) << line;
    }
    EXPECT_EQ(frames, sent.size());
    EXPECT_NE(full.find("Command: Set Asynchronous Balanced Mode Extended"), std::string::npos);
    EXPECT_NE(full.find("Exclusive; only the indicated channel is acceptable"), std::string::npos);
    EXPECT_NE(full.find("Presentation restricted"), std::string::npos);
}

// Mode 2: one RESTART whose channel list a dissector reads to the end.
TEST_P(LapdTshark, RestartOfAChannelListShowsEveryChannel) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ISDNInterfaceConfig config;
    config.RestartProcedureOnLinkEstablish = 2;
    Up(GetParam().variant, config);
    EXPECT_EQ(TakeMessage()[4], 0x46);
    TakeRest();
    std::string full;
    std::vector<std::string> fields;
    ASSERT_NO_FATAL_FAILURE(Dissect(full, fields));
    std::string channels;
    for (int c = 1; c <= 31; ++c)
        if (c != 16)
            channels += (channels.empty() ? "" : ",") + std::to_string(c);
    EXPECT_EQ(fields, std::vector<std::string>{"0x46|" + channels + "|||"});
    EXPECT_EQ(full.find("Malformed"), std::string::npos) << full;
}

INSTANTIATE_TEST_SUITE_P(Roles, LapdTshark,
                         ::testing::Values(RoleCase{"UserSide", ivUser},
                                           RoleCase{"NetworkSide", ivNetwork}),
                         [](const auto& info) { return std::string(info.param.name); });
