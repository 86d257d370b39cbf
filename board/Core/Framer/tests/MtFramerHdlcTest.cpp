// The HDLC transport and the by-pass supervisors of the framer manager on the
// trunk modules' stand-in: frames from the host escaped into the transmit
// ring and on into the controller's FIFO, received byte streams unescaped
// into frames and pieces, and the by-pass relay's fall-back on the virtual
// clock of the timer service.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KExec.h"
#include "tests/support/KTsharkFile.h"
#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Core/Framer/tests/KFramerTestSupport.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/Framer/MtFramerHdlc.h"
#include "board/Core/Framer/TrunkByPassSupervisor.h"
#include "board/Core/MtFramerManager.h"

namespace board::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One call of the delivery sink. As the tests below expect it, flag 1 marks a frame's first piece,
// 2 its last and 4 a bad frame. A whole frame carries 3, a middle piece 0 and a bad frame
// delivered in one piece 7.
struct KDelivery {
    uint32_t link, flags;
    Bytes bytes;
    bool operator==(const KDelivery&) const = default;
};
// At namespace scope because the sink is a plain function pointer and cannot carry the fixture. It
// outlives a test, so the fixture's constructor clears it.
std::vector<KDelivery> delivered;

// Copies the bytes during the call, so the comparisons do not depend on how long the manager keeps
// its buffer.
void Record(uint32_t link, uint32_t flags, const uint8_t* bytes, uint32_t length) {
    delivered.push_back({link, flags, Bytes(bytes, bytes + length)});
}

class MtFramerHdlcTest : public KFourLinkBoardTest {
protected:
    // The link count, the relay bit, the relays' start position and the sink are in place before
    // Init, so the manager starts on the state the tests expect.
    MtFramerHdlcTest() {
        HdlcHandler::HdlcCount = 4;
        // Block 0 (links 0-1) carries a relay, block 1 (links 2-3) none.
        trunk.cpld[0x0C] = 0x04;
        // Monitor's trace lines ("Bad HDLC", "no enought room") and the by-pass
        // lines are written.
        KLogger::OverwriteOption(klsRIViZ, klRivizMonitor | klRivizDebug);
        FpgaTrunkV2CommandSet::Ref().ReadRegister(0, 0x3F);
        // The hardware start leaves every relay on its loop.
        for (int link : {0, 2})
            FpgaTrunkV2CommandSet::Ref().SetByPass(link, 1);
        delivered.clear();
        MtFramerManager::HdlcDelivery = &Record;
        MtFramerManager::Init(4);
    }
    // The manager is terminated before the sink and the count go back, so it does not run on with
    // the restored values.
    ~MtFramerHdlcTest() override {
        MtFramerManager::Terminate();
        MtFramerManager::HdlcDelivery = savedSink;
        HdlcHandler::HdlcCount = 0;
    }

    // The new lines with the text, after their board prefix.
    std::vector<std::string> LinesWith(const std::string& text) {
        // The search starts at the prefix's end, so text inside the prefix does not match. Asking
        // does not use the lines up: a second call finds the same ones again, and the counts in a
        // test therefore grow from its start.
        std::vector<std::string> found;
        FlushLog();
        for (const KBoardLine& line : NewLines()) {
            const size_t end = line.text.find("| ");
            if (line.text.find("|D") != std::string::npos && end != std::string::npos &&
                line.text.find(text, end) != std::string::npos)
                found.push_back(line.text.substr(end + 2));
        }
        return found;
    }
    // The 7 shows up again in the refusal line as "Hdlc[2,7]", behind the link.
    static void Send(uint32_t link, const Bytes& frame) {
        MtFramerManager::SendHdlc(link, 7, frame.data(), uint32_t(frame.size()));
    }
    // A reference to the manager's own record, so that emptying the ring through it acts on the
    // ring SendHdlc fills.
    static MtFramerManager::FpgaHdlcInformation& Info(uint32_t link) {
        return *MtFramerManager::HdlcInfo[link];
    }

    // This initializer runs before the constructor body installs Record, so it holds the sink from
    // before the test.
    MtFramerManager::HdlcSink savedSink = MtFramerManager::HdlcDelivery;
};

TEST_F(MtFramerHdlcTest, ReceivedStreamsBecomeFramesPiecesAndBadFrames) {
    const Bytes longFrame = [] {
        Bytes b(2500);
        // The values run from 0 to 0x9E. Without an escape byte the stream is as long as the
        // frame, and the piece borders below can be counted directly in frame bytes.
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i % 0x9F);  // never 0xA0
        return b;
    }();
    Bytes longStream = longFrame;
    // The end marker goes on the stream, not on longFrame, because the expected pieces must not
    // contain it.
    longStream.insert(longStream.end(), {0xA0, 0x00});
    // In a stream A0 A0 stands for one A0 byte, A0 00 ends a good frame, and A0 with another value
    // ends a bad one, the value being the error. The first case thus shrinks from six bytes to
    // three. The 2500 bytes arrive as 1022 + 1022 + 456, flagged 1, 0 and 2.
    const struct {
        const char* name;
        Bytes stream;
        std::vector<KDelivery> expected;
    } cases[] = {
        {"doubled escape", {0x01, 0xA0, 0xA0, 0x02, 0xA0, 0x00}, {{0, 3, {0x01, 0xA0, 0x02}}}},
        {"bad frame", {0x01, 0x02, 0xA0, 0x05}, {{0, 7, {0x01, 0x02}}}},
        {"two frames in one read",
         {0x11, 0xA0, 0x00, 0x22, 0x33, 0xA0, 0x00},
         {{0, 3, {0x11}}, {0, 3, {0x22, 0x33}}}},
        {"2500 bytes",
         longStream,
         {{0, 1, Bytes(longFrame.begin(), longFrame.begin() + 1022)},
          {0, 0, Bytes(longFrame.begin() + 1022, longFrame.begin() + 2044)},
          {0, 2, Bytes(longFrame.begin() + 2044, longFrame.end())}}},
    };
    // Needed before the first pass, since a controller that is not enabled is not read.
    MtFramerManager::EnableHdlc(0, true);
    for (const auto& c : cases) {
        delivered.clear();
        trunk.received[0].assign(c.stream.begin(), c.stream.end());
        // The 2048-byte ring takes a long stream over several passes.
        for (int pass = 0; pass < 4; ++pass)
            MtFramerManager::HdlcPass();
        EXPECT_TRUE(trunk.received[0].empty()) << c.name;
        EXPECT_EQ(delivered, c.expected) << c.name;
    }
    // Checked after the loop because the log lines add up over the cases. One case ends in A0 05,
    // so one line is expected, with error 5.
    EXPECT_EQ(LinesWith("Bad HDLC"), std::vector<std::string>{"Bad HDLC[0] packet, error: 5"});
    EXPECT_EQ(LinesWith("got wrong packet"),
              std::vector<std::string>{"link 0 got wrong packet: 0x7, data<2>: 0102"});
    // The three pieces of the 2500-byte frame; the frames that fit in one piece write no such
    // line.
    EXPECT_EQ(LinesWith("got chunk packet").size(), 3u);
}

TEST_F(MtFramerHdlcTest, ADisabledControllerIsNotReadAndAStreamSplitAcrossPassesIsKept) {
    trunk.received[1] = {0x41, 0xA0};
    MtFramerManager::HdlcPass();
    EXPECT_EQ(trunk.received[1].size(), 2u) << "link 1's controller is not enabled";
    MtFramerManager::EnableHdlc(1, true);
    MtFramerManager::HdlcPass();
    // Not even 0x41 is handed up yet: the frame is still open, and the A0 may turn out to be data
    // or an end marker.
    EXPECT_TRUE(delivered.empty()) << "the escape waits for its second byte";
    // Completes the marker begun in the earlier pass. If the pending escape were forgotten between
    // passes, this 0x00 would count as data and the frame would not end.
    trunk.received[1] = {0x00};
    MtFramerManager::HdlcPass();
    EXPECT_EQ(delivered, (std::vector<KDelivery>{{1, 3, {0x41}}}));
}

TEST_F(MtFramerHdlcTest, FramesAreQueuedEscapedOrRefusedWhenTheirEscapedFormCannotFitTheFifo) {
    // The limit is 1024 bytes of escaped data plus the two-byte end marker. 1022 plain bytes give
    // 1022 + 2 = 1024 and fit. 511 escape bytes double to 1022 and fit as well, while 512 give
    // 1026 and are refused. The ring adds a four-byte length word, so even an empty frame takes 4
    // + 2.
    const struct {
        const char* name;
        Bytes frame;
        uint32_t queued;  // ring bytes, length word included; 0 refused
    } cases[] = {
        {"1022 plain bytes", Bytes(1022, 0x55), 4 + 1024},
        {"1023 plain bytes", Bytes(1023, 0x55), 0},
        {"511 escape bytes", Bytes(511, 0xA0), 4 + 1024},
        {"512 escape bytes", Bytes(512, 0xA0), 0},
        // The escape byte at the end would need 1025 bytes of FIFO.
        {"1021 plain bytes and one escape", [] { Bytes b(1021, 0x55); b.push_back(0xA0); return b; }(), 0},
        {"empty frame", {}, 4 + 2},
    };
    for (const auto& c : cases) {
        KHdlcRing& ring = Info(2).TxRing;
        // Empties the ring first, so Stored() afterwards is the size of this case's frame alone
        // and 0 means it was refused.
        ring.Consumed(ring.Stored());
        Send(2, c.frame);
        EXPECT_EQ(ring.Stored(), c.queued) << c.name;
    }
    // One line for each refused case: 1023 plain bytes, 512 escapes, and 1021 bytes with one
    // escape.
    EXPECT_EQ(LinesWith("Message too big").size(), 3u);
    EXPECT_EQ(LinesWith("Message too big").front(), "Hdlc[2,7] Message too big! Ignoring HDLC packet.");

    // What reaches the FIFO is the escaped frame with its end marker.
    KHdlcRing& ring = Info(2).TxRing;
    // The empty frame of the last case is still queued; left there, its A0 00 would come out in
    // front of the frame checked below.
    ring.Consumed(ring.Stored());
    MtFramerManager::EnableHdlc(2, true);
    Send(2, {0x01, 0xA0, 0x02});
    MtFramerManager::HdlcPass();
    EXPECT_EQ(trunk.transmitFifo[2], (Bytes{0x01, 0xA0, 0xA0, 0x02, 0xA0, 0x00}));
    // The length word has left the ring too, though it is not among the bytes in the FIFO.
    EXPECT_EQ(ring.Stored(), 0u);
}

TEST_F(MtFramerHdlcTest, AFrameWaitsForRoomInTheTransmitFifoAndLongFramesGoInPieces) {
    MtFramerManager::EnableHdlc(0, true);
    // Leaves 24 of the FIFO's 1024 bytes free, while the 30-byte frame needs 32 with its end
    // marker.
    trunk.transmitFifo[0].assign(1000, 0x7E);
    Send(0, Bytes(30, 0x11));
    for (int pass = 0; pass < 3; ++pass)
        MtFramerManager::HdlcPass();
    // One line per pass: the frame stays queued and is tried again each time.
    EXPECT_EQ(LinesWith("no enought room").size(), 3u);
    EXPECT_EQ(LinesWith("no enought room").front(),
              "no enought room on HDLC[0] TX buffer, looping...");
    EXPECT_EQ(trunk.transmitFifo[0].size(), 1000u) << "nothing written while it waits";

    // The controller sent its FIFO: the frame goes, then a long one, whose
    // transfers each carry at most 255 bytes behind their header.
    trunk.transmitFifo[0].clear();
    // With its marker this frame takes 902 bytes, and 32 + 902 = 934 fits the emptied FIFO, so a
    // single pass can move both frames. It needs at least four transfers. The pattern repeats
    // after 159 bytes, not 255, so lost or swapped transfers would change the result.
    Bytes big(900);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i % 0x9F);
    Send(0, big);
    MtFramerManager::HdlcPass();
    Bytes expected(30, 0x11);
    expected.insert(expected.end(), {0xA0, 0x00});
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), {0xA0, 0x00});
    EXPECT_EQ(trunk.transmitFifo[0], expected);
}

// ---- by-pass ----

class MtFramerByPassTest : public MtFramerHdlcTest {
protected:
    MtFramerByPassTest() { TimerManager::instance(); }
    // The pass count is read before the clock moves. Read afterwards, it could already include the
    // pass that handled the new time, and the wait would be for one that may not come. The ASSERT
    // leaves this helper only; the calling test goes on.
    static void Advance(uint32_t ms) {
        const uint64_t pass = TimerManager::CompletedPasses();
        TestClock().Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(pass, 5000));
    }
    // A supervisor serves a pair of links: 0 and 1 share the first, 2 and 3 the second.
    static uint32_t Status(uint32_t link) {
        return MtFramerManager::ByPassSupervisor[link / 2]->GetStatus();
    }
    // The relay bit of block 0's control register as the FPGA holds it.
    uint8_t RelayOnLoop() {
        std::lock_guard<std::mutex> hold(trunk.lock);
        return trunk.control[0x0E] & 0x10;
    }
};

TEST_F(MtFramerByPassTest, TheRelayFallsBackToItsLoopWhenTheSignalsStop) {
    // at() throws when the line is missing, which fails the test instead of reading past the
    // vector's end.
    EXPECT_EQ(LinesWith("ByPassCircuit").at(0), "ByPassCircuit[ 0 ]: On Loop");
    EXPECT_EQ(LinesWith("ByPassCircuit").at(1), "ByPassCircuit[ 2 ]: Not Present");
    // Started through link 1 but read back through link 0, which shows that either link reaches
    // the pair's relay.
    MtFramerManager::ByPassStart(1, 30);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLiu);
    EXPECT_EQ(RelayOnLoop(), 0);
    // A signal every 10 s keeps it on the line interface.
    for (int i = 0; i < 6; ++i) {
        Advance(10000);
        MtFramerManager::ByPassSignal(0);
        EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLiu) << i;
    }
    // Counted from the last signal, the two steps end at 29.9 s and 30.1 s, just either side of
    // the time-out.
    Advance(29900);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLiu);
    Advance(200);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLoop);
    EXPECT_NE(RelayOnLoop(), 0);
    EXPECT_EQ(LinesWith("ByPass enabled on timeout").size(), 1u);
    // The next signal leaves the loop with a new 30 s timer.
    MtFramerManager::ByPassSignal(0);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLiu);
    Advance(30100);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLoop);
}

TEST_F(MtFramerByPassTest, EnableAndAZeroTimeOutLeaveNoTimerAndAPairWithoutRelayStaysSilent) {
    // Timers are counted against this base, since other parts of the program may hold some of
    // their own.
    const size_t timers = TimerManager::ArmedTimers();
    MtFramerManager::ByPassStart(0, 30);
    EXPECT_EQ(TimerManager::ArmedTimers(), timers + 1);
    MtFramerManager::ByPassStop(0);
    EXPECT_EQ(TimerManager::ArmedTimers(), timers) << "Enable cancels the timer";
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLoop);
    MtFramerManager::ByPassSignal(0);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLoop) << "no supervision after Enable";

    // A time-out of 0 still switches to the line interface but arms no timer, and the following
    // signal must not bring one back.
    MtFramerManager::ByPassStart(0, 0);
    EXPECT_EQ(TimerManager::ArmedTimers(), timers);
    MtFramerManager::ByPassSignal(0);
    Advance(60000);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLiu) << "on the line interface until told";

    MtFramerManager::ByPassStart(3, 30);
    EXPECT_EQ(Status(3), TrunkByPassSupervisor::NotPresent);
    EXPECT_EQ(TimerManager::ArmedTimers(), timers);
}

TEST_F(MtFramerByPassTest, TheCommandsCheckTheLinkInTheIdAndReachItsPair) {
    // The board has four links, so 3 is the last valid id and 4 the first refused. The envelope's
    // link field stays 0 throughout, leaving the id to decide.
    const struct {
        uint32_t id;
        bool valid;
    } cases[] = {{0, true}, {3, true}, {4, false}, {7, false}};
    for (const auto& c : cases) {
        comm::KEnvelope start(KRiviz::ControlModule, KRiviz::Cmd::LINK_BYPASS_START, 0, c.id,
                              rozozi::KPlainData<uint32_t>(30));
        // Runs just the check; the handlers are called directly further down.
        EXPECT_EQ(CheckCommandObject(KCommandObject::LinkById, start), c.valid) << c.id;
    }
    // Link 3 is the pair 2-3, which has no relay; link 1 the pair 0-1.
    comm::KEnvelope start(KRiviz::ControlModule, KRiviz::Cmd::LINK_BYPASS_START, 0, 1,
                          rozozi::KPlainData<uint32_t>(30));
    LinkHandler::ByPassStart(nullptr, start);
    // Sent while pair 0 is on the line interface, so a stop that reached the wrong pair would show
    // in its status.
    comm::KEnvelope stop3(KRiviz::ControlModule, KRiviz::Cmd::LINK_BYPASS_STOP, 0, 3);
    LinkHandler::ByPassStop(nullptr, stop3);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLiu) << "link 3 is not of pair 0";
    comm::KEnvelope stop0(KRiviz::ControlModule, KRiviz::Cmd::LINK_BYPASS_STOP, 0, 0);
    LinkHandler::ByPassStop(nullptr, stop0);
    EXPECT_EQ(Status(0), TrunkByPassSupervisor::OnLoop);
}

}  // namespace
}  // namespace board::test

namespace board::test {
namespace {

// ---- MFC detection trigger of a monitored trunk ----

class CasTriggerTest : public MtFramerHdlcTest {
protected:
    // Take() throws away whatever the fixture's start left in the DSP buffer, so the first
    // comparison sees the test's own words.
    CasTriggerTest() {
        savedTriggers = CASHandler::TriggerVector;
        CASHandler::TriggerVector = &triggers;
        Take();
    }
    // Puts the pointer back before the triggers member is destroyed and before the base class
    // terminates the manager.
    ~CasTriggerTest() override { CASHandler::TriggerVector = savedTriggers; }
    // The DSP words queued since the last call.
    static std::vector<uint16_t> Take() {
        // The words are copied out before end and cursor are reset; the reset leaves the buffer
        // empty for the next command.
        std::vector<uint16_t> words(DspCore::Buffer.begin, DspCore::Buffer.end);
        DspCore::Buffer.end = DspCore::Buffer.begin;
        DspCore::Buffer.cursor = DspCore::Buffer.frame;
        return words;
    }

    // One row per link and one entry per position; 0 means not armed.
    std::vector<std::array<uint8_t, 30>> triggers{4, std::array<uint8_t, 30>{}};
    std::vector<std::array<uint8_t, 30>>* savedTriggers = nullptr;
};

constexpr uint16_t kMfcLoOn = 421, kMfcHiOn = 423;

// The channel in the words is link * 30 + position. Link 1, position 5 gives 35, and its partner
// link 0 gives 5; link 2, position 0 gives 60, and its partner link 3 gives 90. The commanded link
// gets the Hi word, its partner the Lo word.
TEST_F(CasTriggerTest, IdleForwardBitsArmTheTwoDirectionsOfTheTrunkAtOnce) {
    // Neither link 1 nor link 3 is open: their bits read 0.
    const struct {
        uint32_t link, position;
        std::vector<uint16_t> words;
    } cases[] = {
        {1, 5, {kMfcHiOn, 35, kMfcLoOn, 5}},
        {2, 0, {kMfcHiOn, 60, kMfcLoOn, 90}},
    };
    for (const auto& c : cases) {
        comm::KEnvelope envelope(KRiviz::ControlModule, KRiviz::Cmd::CAS_TRIGGER_DETECTION,
                                 c.link, c.position);
        CASHandler::SetDetectionTrigger(nullptr, envelope);
        EXPECT_EQ(Take(), c.words) << c.link;
        EXPECT_EQ(triggers[c.link][c.position], 0) << "fired and cleared";
    }
}

TEST_F(CasTriggerTest, AnArmedPositionFiresOnTheFirstChangeToBothBitsSetOrBothClear) {
    SystemInfo::Ref().SlotTypes = {5, 0, 0};
    // Bits 0x04 and 0x08 decide, and the lower two do not matter: 0x0F has both set and sends the
    // Lo word, 0x01 has both clear and sends the Hi word. With one of them set the position stays
    // armed.
    const struct {
        uint8_t bits;
        bool fires;
        std::vector<uint16_t> words;
    } cases[] = {
        {0x04, false, {}},
        {0x08, false, {}},
        {0x0F, true, {kMfcLoOn, 60}},
        {0x01, true, {kMfcHiOn, 60}},
    };
    for (const auto& c : cases) {
        // Armed anew for each case, because firing clears the entry.
        triggers[2][0] = 1;
        EXPECT_EQ(CASHandler::ExamineTrigger(2, 0, c.bits), c.fires) << int(c.bits);
        EXPECT_EQ(Take(), c.words) << int(c.bits);
        EXPECT_EQ(triggers[2][0], c.fires ? 0 : 1) << int(c.bits);
    }
    // Not armed: nothing.
    EXPECT_FALSE(CASHandler::ExamineTrigger(2, 1, 0x00));
    EXPECT_EQ(Take(), std::vector<uint16_t>{});
}

}  // namespace
}  // namespace board::test

namespace board::test {
namespace {

// ---- frames across the cabled links ----

bool HaveTshark() {
    int status = 0;
    rozozi::Exec(std::vector<rozozi::kstring>{"tshark", "--version"}, &status);
    return status == 0;
}

class HdlcCableTest : public MtFramerHdlcTest {
protected:
    HdlcCableTest() {
        std::lock_guard<std::mutex> hold(trunk.lock);
        trunk.hdlcCable.Cable(0, 1);
    }
    // Link 0's frame through its FIFO, the cable and link 1's receive side.
    void Cross(const Bytes& frame) {
        Send(0, frame);
        MtFramerManager::HdlcPass();
        MtFramerManager::HdlcPass();
    }
};

// Q.921 SABME (SAPI 0, C/R 1, TEI 0) and an I frame with a Q.931 SETUP
// carrying a speech bearer capability (A-law).
const Bytes kSabme = {0x02, 0x01, 0x7F};
const Bytes kSetup = {0x02, 0x01, 0x00, 0x00, 0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3};

TEST_F(HdlcCableTest, FramesCrossTheCableWholeAndABadMarkReachesTheFarHostAsBadFrame) {
    MtFramerManager::EnableHdlc(0, true);
    MtFramerManager::EnableHdlc(1, true);
    // An escape byte at each end: on the way to the FIFO the last one is doubled and followed
    // directly by the marker, A0 A0 A0 00, which must be paired from the left.
    const Bytes escaped = {0xA0, 0x01, 0xA0};
    Cross(escaped);
    Cross(kSetup);
    {
        // The mark applies to the next frame from link 0, so it is set after the two good ones.
        // The block gives the lock back before Cross runs its passes.
        std::lock_guard<std::mutex> hold(trunk.lock);
        trunk.hdlcCable.MarkNextFrameBad(0, 5);
    }
    Cross(kSabme);
    // The far controller hands each frame up with its check bytes (the
    // Q.921 FCS, low octet first).
    const auto withFcs = [](Bytes frame, std::initializer_list<uint8_t> fcs) {
        frame.insert(frame.end(), fcs);
        return frame;
    };
    EXPECT_EQ(delivered, (std::vector<KDelivery>{{1, 3, withFcs(escaped, {0xC9, 0x75})},
                                                 {1, 3, withFcs(kSetup, {0x3E, 0xBE})},
                                                 {1, 7, withFcs(kSabme, {0xDC, 0xE1})}}));
    EXPECT_EQ(LinesWith("Bad HDLC"), std::vector<std::string>{"Bad HDLC[1] packet, error: 5"});
    EXPECT_TRUE(trunk.transmitFifo[0].empty());
}

TEST_F(HdlcCableTest, TheTapsCaptureDecodesAsLapdAndQ931WithoutMalformedPackets) {
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    KTempDir dir;
    const std::string capture = dir / "d-channel.pcap";
    {
        // The tap is opened before the first frame crosses, so the capture holds both.
        std::lock_guard<std::mutex> hold(trunk.lock);
        ASSERT_TRUE(trunk.hdlcCable.Tap(capture));
    }
    MtFramerManager::EnableHdlc(0, true);
    MtFramerManager::EnableHdlc(1, true);
    Cross(kSabme);
    Cross(kSetup);
    {
        // Closed before tshark reads the capture, so that the file is complete.
        std::lock_guard<std::mutex> hold(trunk.lock);
        trunk.hdlcCable.CloseTap();
    }
    // Starts at -1, so a run that sets no status fails the check below.
    int status = -1;
    const std::string protocols = rozozi::test::TsharkFields(
        capture, {"frame.protocols", "q931.message_type"}, &status);
    ASSERT_EQ(status, 0) << protocols;
    EXPECT_NE(protocols.find("lapd"), std::string::npos) << protocols;
    EXPECT_NE(protocols.find("q931"), std::string::npos) << protocols;
    // The message type column is what can supply this value; the protocol names hold no such text.
    EXPECT_NE(protocols.find("0x05"), std::string::npos) << "the SETUP: " << protocols;
    const std::string malformed = rozozi::test::TsharkFrames(capture, "_ws.malformed", &status);
    // Checked along with the text, because a run that failed could also print nothing and look
    // like a capture without malformed frames.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(malformed, "") << malformed;
}

}  // namespace
}  // namespace board::test
