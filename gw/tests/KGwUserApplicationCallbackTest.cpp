// The stack's entry into the gateway: routing by sender with the message
// freed once, the checks before a session-control handler, the dispatch by
// code, stack management by code, the trace-line hook and the trap.

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "gw/KGwUserApplicationCallback.h"
#include "VX9/KApiGlobals.h"
#include "gw/KGwSdp.h"
#include "gw/tests/KGwEventScript.h"
#include "gw/tests/KGwTestSupport.h"
#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipHooks.h"
#include "sipkit/KSipMemDebug.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"

namespace gwtest {
namespace {

// A session-control event with no headers, as the kit sends it.
message* SscEvent(uint8_t code, uint16_t ua, uint16_t connid) {
    message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, code, ua,
                                      connid);
    // An empty header list is still encoded into a payload, so the message gets through
    // unformatting and the tests reach the checks that lie behind it.
    sipkit::SetPayload(msg, sipkit::EncodeHeaders({}));
    return msg;
}

// Adds to the one-call fixture a way to push a single event straight into ReceiveFromSSC. The
// fixture's call answers to connid 3, which is why code 228 gets past the connection check with 3
// and is refused with 7.
class KGwCallbackTest : public KGwOneCallTest {
protected:
    // The result of one event, and the lines it logged.
    int Receive(uint8_t code, uint16_t connid, uint16_t ua = 0) {
        message* msg = SscEvent(code, ua, connid);
        // The mark is renewed just before the event, so a test that calls Receive several times
        // sees only the lines of the latest one.
        mark = KLogMark();
        const int result = manager.ReceiveFromSSC(*msg);
        // ReceiveFromSSC leaves the message to its caller. Only KGwUserApplicationCallback frees,
        // so a test that goes round it has to free by itself.
        free_msg(msg);
        return result;
    }
    // Kept in the fixture because the tests look at the logged lines after Receive has returned.
    KLogMark mark;
};

// A result of 1 means refused and 0 means passed over or taken by a handler. Codes 41, 45 and 62
// belong to no connection, so they pass with connid 0 or 65535. Codes 225, 227 and 230 may open a
// connection, so an unknown connid does not stop them, while 231 with connid 7 is refused.
TEST_F(KGwCallbackTest, EventsArePassedOverOrRefusedBeforeTheirHandler) {
    struct Case {
        uint8_t code;
        uint16_t connid, ua;
        int result;
        const char* line;  // null: no notice
    } cases[] = {
        {231, 7, 0, 1, "Invalid message (code=231, ua=0, connid=7)"},
        {231, 0xFFFF, 0, 1, "Invalid message (code=231, ua=0, connid=65535)"},
        {228, 3, 0, 0, "Unhandled code from SSC (228: SSC_BYE_IN)"},
        {228, 7, 0, 1, "Invalid message (code=228, ua=0, connid=7)"},
        {41, 0, 0, 0, "SSC_PROFILE_REG_CO (ua=0)"},
        {45, 0xFFFF, 0, 0, "SSC_PROFILE_REMOVE_CO (ua=0)"},
        {62, 0, 0, 0, "SSC_MEDIA_PROFILE_REG_CO (ua=0)"},
        // A new connection reaches its handler, which wants the core headers.
        {225, 4999, 0, 0, "SSC_INVITE_IN - Missing mandatory header (ua=0, connid=4999)"},
        {227, 4998, 0, 0, "SSC_OPTIONS_IN - Missing mandatory header (ua=0, connid=4998)"},
        {230, 4997, 0, 0, "SSC_REGISTER_IN - Missing mandatory header (ua=0, connid=4997)"},
        {41, 0, 9, 1, "Invalid user agent (code=41, ua=9, connid=0)"},
    };
    // Each line must be logged exactly once, which also catches an event that is reported both by
    // the common checks and by its handler.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(Receive(c.code, c.connid, c.ua), c.result);
        EXPECT_EQ(mark.Count(c.line), 1u) << c.line;
    }
}

// The readiness check answers 7, distinct from the 1 of a refused message. Code 45 gets the same 7
// but logs nothing, so the silence concerns the notice and not the result.
TEST_F(KGwCallbackTest, NothingIsHandledBeforeTheGatewayIsReady) {
    manager.Configured = false;
    EXPECT_EQ(Receive(41, 0), 7);
    EXPECT_EQ(mark.Count("SSC message received, but gw is not initialized or configured "
                         "(code=41, ua=0, connid=0)"),
              1u);
    // The profile removals of a reconfiguration come in silence.
    EXPECT_EQ(Receive(45, 0), 7);
    // Receive has renewed the mark, so the notice for code 41 above does not count here.
    EXPECT_TRUE(mark.Lines().empty());
}

// The same message is sent twice with the same unreadable payload and only its code changed, so
// the different results come from the code alone.
TEST_F(KGwCallbackTest, AnEventThatCannotBeUnformattedIsDropped) {
    message* msg = SscEvent(41, 0, 0);
    const uint8_t broken[] = {1, 0, 200};
    sipkit::SetPayload(msg, broken, sizeof broken);
    KLogMark before;
    EXPECT_EQ(manager.ReceiveFromSSC(*msg), 1);
    EXPECT_EQ(before.Count("Invalid format message (code=41, ua=0)"), 1u);
    // An error report carries no headers and is not unformatted.
    msg->code = sipkit::SSC_ERROR_IN;
    // A result of 0 with the broken payload still attached shows that the headers were not parsed
    // for this code.
    EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
    EXPECT_EQ(before.Count("Invalid format message (code=63"), 0u);
    free_msg(msg);
}

// The live message count taken here is the measure for the whole test: a message that is not freed
// leaves it one too high, one freed twice would leave it too low. The callback returns 2 on each
// path, so the count and the log tell the paths apart, not the result.
TEST_F(KGwCallbackTest, TheCallbackRoutesBySenderAndFreesOnce) {
    const long live = sipkit::MemoryCounters().messages;
    message* stranger = sipkit::NewMessage(99, sipkit::kEntityApplication, 5);
    KLogMark lines;
    EXPECT_EQ(KGwUserApplicationCallback(stranger), 2);
    EXPECT_EQ(lines.Count("Invalid received message (from=99, code=5)"), 1u);
    EXPECT_EQ(sipkit::MemoryCounters().messages, live);
    EXPECT_EQ(KGwUserApplicationCallback(SscEvent(228, 0, 3)), 2);
    EXPECT_EQ(lines.Count("Unhandled code from SSC (228: SSC_BYE_IN)"), 1u);
    EXPECT_EQ(sipkit::MemoryCounters().messages, live);
    // A message the stack keeps for itself is left alone.
    message* kept = SscEvent(41, 0, 0);
    // With to_free at 0 the callback handles the message but leaves it allocated. The count
    // therefore stays at live + 1 until the test frees it below, and a later comparison with live
    // holds again.
    kept->to_free = 0;
    EXPECT_EQ(KGwUserApplicationCallback(kept), 2);
    EXPECT_EQ(sipkit::MemoryCounters().messages, live + 1);
    free_msg(kept);
    // Stack management: reports reach DisplayReport.
    message* report = sipkit::NewMessage(sipkit::kEntitySm, sipkit::kEntityApplication, 107);
    // The first payload byte names the reporting entity. An unknown one gives a single predictable
    // line, enough to show that the report came through to the display code.
    const uint8_t unknownEntity[] = {113, 'e', 1, 0};
    sipkit::SetPayload(report, unknownEntity, sizeof unknownEntity);
    EXPECT_EQ(KGwUserApplicationCallback(report), 2);
    EXPECT_EQ(lines.Count("Unknown report entity: 113"), 1u);
    EXPECT_EQ(sipkit::MemoryCounters().messages, live);
}

// The payload bytes are result, cause, diagnostic and entity. {3, 4, 5, 116} is logged as
// from=116, cause=4, diagnostic=5, whereas a first byte of 2 with the same code 99 gives only the
// event's name. Codes 33, 67 and 5 show that an empty payload is accepted.
TEST_F(KGwCallbackTest, StackManagementByCode) {
    struct Case {
        uint8_t code;
        std::vector<uint8_t> payload;
        const char* line;
    } cases[] = {
        {99, {3, 4, 5, 116}, "Config return error (from=116, cause=4, diagnostic=5)"},
        {99, {2, 0, 0, 116}, "SM_SET_CONFIG_CO"},
        {100, {3, 1, 0, 132}, "Reset-Config return error (from=132, cause=1, diagnostic=0)"},
        {33, {}, "SM_EXECUTE_CO"},
        {67, {}, "SM_SET_CONFIG_RQ"},
        {5, {}, "Unhandled code from SM (5)"},
    };
    for (const Case& c : cases) {
        message* msg = sipkit::NewMessage(sipkit::kEntitySm, sipkit::kEntityApplication, c.code);
        sipkit::SetPayload(msg, c.payload);
        KLogMark lines;
        // ReceiveFromSM returns false for known and unknown codes alike, so only the logged line
        // shows which branch ran.
        EXPECT_FALSE(manager.ReceiveFromSM(*msg)) << int(c.code);
        EXPECT_EQ(lines.Count(c.line), 1u) << c.line;
        free_msg(msg);
    }
    // The loop checks that the expected line is there, not that others are absent. This second
    // success report makes sure that no error line goes along with it.
    message* done = sipkit::NewMessage(sipkit::kEntitySm, sipkit::kEntityApplication, 99);
    const uint8_t ok[] = {2, 0, 0, 116};
    sipkit::SetPayload(done, ok, sizeof ok);
    KLogMark lines;
    manager.ReceiveFromSM(*done);
    EXPECT_EQ(lines.Count("Config return error"), 0u);
    free_msg(done);
}

TEST_F(KGwManagerTest, TraceTextIsLoggedLineByLine) {
    KLogMark mark;
    // Trace text is collected until a newline ends it. "a" is complete and logged at once; "b"
    // waits and is joined by "c" and 7 of the next call to make "bc7".
    KGwUserApplicationLogTrace("a\nb");
    EXPECT_EQ(mark.Count("*a"), 1u);
    EXPECT_EQ(mark.Count("*b"), 0u);  // kept until its line ends
    KGwUserApplicationLogTrace("%s%d\n\n", "c", 7);
    EXPECT_EQ(mark.Count("*bc7"), 1u);
    for (const std::string& line : mark.Lines())  // the empty line logs nothing
        EXPECT_NE(line.back(), '*') << line;
    // The return value tells whether anything was logged: 0 for a null format, 1 for a formatted
    // line.
    EXPECT_EQ(KGwUserApplicationLog(klNotice, nullptr), 0);
    EXPECT_EQ(KGwUserApplicationLog(klNotice, "stack %s", "line"), 1);
    EXPECT_EQ(mark.Count("stack line"), 1u);
}

TEST(KGwTrap, ATrapPrintsItsDiagnosticAndAborts) {
    // Longer than the trap prints: of these 70 characters the pattern below expects exactly 64
    // between the quotes, so the cut is tested too.
    const std::string diagnostic(70, 'x');
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the trap prints to standard output
            process_trap_event(0x1F, diagnostic.c_str());
        },
        testing::KilledBySignal(SIGABRT),
        "\\*\\* NetBricks Trap, code: 31 \\(0x1F\\), diagnostic: \"x{64}\"\\. \\*\\*");
    // A null diagnostic must be printed as a marker text and must not keep the trap from aborting.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            process_trap_event(2, nullptr);
        },
        testing::KilledBySignal(SIGABRT), "diagnostic: \"<P_NIL>\"");
}

}  // namespace
}  // namespace gwtest

namespace gwtest {
namespace {

// The gateway's memory-debug hooks on the kit's blocks.
class KGwMemDebugTest : public testing::Test {
protected:
    // The hooks and options are global to the kit, so the old hooks are saved first. The debug
    // option has to be set besides the hooks: without it a block gets no full descriptor. The last
    // call starts the test with an empty block list.
    void SetUp() override {
        saved = sipkit::Hooks();
        sipkit::KSipHooks hooks = saved;
        hooks.memDebugInit = &mem_debug_init;
        hooks.memAllocDebug = &mem_alloc_debug;
        hooks.memFreeDebug = &mem_free_debug;
        sipkit::InstallHooks(hooks);
        sipkit::SetPerformanceOptions(sipkit::kMemoryDebugOption | 1);
        mem_debug_init();
    }
    // Undoes SetUp while the gateway's hooks are still in place: the list is emptied first, then
    // the option goes, then the saved hooks return for the tests that follow.
    void TearDown() override {
        mem_debug_init();
        sipkit::SetPerformanceOptions(0);
        sipkit::InstallHooks(saved);
    }
    // The descriptor lies behind the block's data, so the data size must be exact. It is read
    // through a helper from a computed offset, not through a member of the block.
    static sipkit::KDebugDescriptor DescriptorOf(const void* block, size_t dataSize) {
        return sipkit::ReadDebugDescriptor(static_cast<const uint8_t*>(block) +
                                           sipkit::DebugDescriptorOffset(dataSize));
    }
    // mem_debug_print writes to standard output, hence the capture. The type selects the blocks
    // and the count limits them, with -1 for no limit.
    static std::string Printed(int type, int count) {
        testing::internal::CaptureStdout();
        mem_debug_print(type, count);
        return testing::internal::GetCapturedStdout();
    }
    static std::string Line(const void* block, size_t size, const std::string& file, int line) {
        char text[200];
        snprintf(text, sizeof text, "Block 0x%lx :size = %d allocated by %s:%d\n",
                 reinterpret_cast<unsigned long>(block), int(size), file.c_str(), line);
        return text;
    }
    sipkit::KSipHooks saved;
};

// The data size of a buffer block: whatever precedes area in the struct plus the full area.
// DescriptorOf and the printed size both depend on it.
constexpr size_t kBufferBytes = offsetof(buffer, area) + sipkit::kBufferSize;

TEST_F(KGwMemDebugTest, ADescribedBlockNamesItsSizeTypeServerTimeAndSource) {
    const uint64_t before = rozozi::KClock::Current().NowMs();
    // The next statement takes __LINE__ - 1 as the line of this allocation, so nothing may be put
    // between the two, not even a comment.
    buffer* buf = alloc_buffer();
    const int line = __LINE__ - 1;
    // The same holds here: the allocation and the line that records its number must stay adjacent.
    message* msg = alloc_msg();
    const int msgLine = __LINE__ - 1;
    const uint64_t after = rozozi::KClock::Current().NowMs();
    const sipkit::KDebugDescriptor described = DescriptorOf(buf, kBufferBytes);
    EXPECT_EQ(described.magic, sipkit::kDebugMagic);
    EXPECT_EQ(described.size, kBufferBytes);
    EXPECT_EQ(described.type, sipkit::kBlockBuffer);
    EXPECT_EQ(described.server, sipkit::kNoServerId);  // the test's thread runs no server
    EXPECT_GE(described.time, before);
    EXPECT_LE(described.time, after);
    EXPECT_EQ(described.line, line);
    // The last 29 characters of the source file, for buffers and temporary
    // blocks only.
    const std::string file = __FILE__;
    // A path of 45 characters is kept from index 16 on; one of 29 or fewer is kept whole.
    const std::string tail = file.substr(file.size() > 29 ? file.size() - 29 : 0);
    EXPECT_STREQ(described.file, tail.c_str());
    EXPECT_STREQ(DescriptorOf(msg, sizeof(message)).file, "");
    EXPECT_EQ(Printed(sipkit::kBlockBuffer, -1), Line(buf, kBufferBytes, tail, line));
    EXPECT_EQ(Printed(sipkit::kBlockMessage, -1), Line(msg, sizeof(message), "", msgLine));
    free_msg(msg);
    free_buffer(buf);
    // Freeing takes the block off the list, so nothing of this type is left to print.
    EXPECT_EQ(Printed(sipkit::kBlockBuffer, -1), "");
}

TEST_F(KGwMemDebugTest, ACountPrintsThatManyBlocksOfTheTypeTowardsTheNewest) {
    std::vector<buffer*> buffers;
    for (int n = 0; n < 3; ++n)
        buffers.push_back(alloc_buffer());
    // A block of another type, newer than the buffers. It must neither be printed nor use up a
    // place in the count.
    message* msg = alloc_msg();
    const auto printed = [&](const std::vector<int>& which) {
        std::string text;
        for (int n : which)
            text += Line(buffers[n], kBufferBytes, DescriptorOf(buffers[n], kBufferBytes).file,
                         DescriptorOf(buffers[n], kBufferBytes).line);
        return text;
    };
    // A count picks the newest blocks but prints them oldest first: 2 of three buffers gives 1 and
    // then 2. A count of 9 is more than there are and prints all three, 0 prints none.
    const struct {
        int count;
        std::vector<int> blocks;
    } cases[] = {{-1, {0, 1, 2}}, {1, {2}}, {2, {1, 2}}, {3, {0, 1, 2}}, {9, {0, 1, 2}}, {0, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(Printed(sipkit::kBlockBuffer, c.count), printed(c.blocks)) << c.count;
    EXPECT_EQ(Printed(sipkit::kBlockTemporary, -1), "");
    mem_debug_init();  // the list is emptied; the blocks still free as usual
    EXPECT_EQ(Printed(sipkit::kBlockBuffer, -1), "");
    free_msg(msg);
    for (buffer* buf : buffers)
        free_buffer(buf);
}

TEST_F(KGwMemDebugTest, WithoutTheDebugOptionOnlyTheFirstWordIsCleared) {
    // Sets every option bit except the debug one, so no other option can switch the descriptors
    // on.
    sipkit::SetPerformanceOptions(~sipkit::kMemoryDebugOption);
    std::vector<uint8_t> block(100 + sipkit::kDebugDescriptorSize, 0xAB);
    // The size passed includes the descriptor. 99 data bytes would put it at 99, it is moved up to
    // the even offset 100, and the block has one spare byte for that.
    mem_alloc_debug(uint32_t(block.size() - 1), 2, block.data(), 7, "x.cpp");  // 99 data bytes
    const std::vector<uint8_t> expected = [&] {
        std::vector<uint8_t> bytes(block.size(), 0xAB);
        std::fill_n(bytes.begin() + 100, 4, 0);  // the descriptor starts at 100, even
        return bytes;
    }();
    // Comparing the whole block shows that the data and the rest of the descriptor keep their 0xAB
    // fill.
    EXPECT_EQ(block, expected);
    // The same through a real allocation: the cleared word is the magic, and the block does not
    // enter the list.
    buffer* buf = alloc_buffer();
    EXPECT_EQ(DescriptorOf(buf, kBufferBytes).magic, 0u);
    EXPECT_EQ(Printed(sipkit::kBlockBuffer, -1), "");
    free_buffer(buf);
}

}  // namespace
}  // namespace gwtest

namespace gwtest {
namespace {

// The stack's error report: a timeout is only named, any other is written
// out field by field.
TEST_F(KGwCallbackTest, ErrorReportsAreLoggedInFullExceptTimeouts) {
    struct Case {
        uint8_t origin, code;
        std::vector<std::string> lines;
    } cases[] = {
        {sipkit::kEntitySsc, 24, {"SSC_ERROR_IN"}},
        {sipkit::kEntitySip, 25, {"SSC_ERROR_IN"}},
        {sipkit::kEntitySip, 28, {"SSC_ERROR_IN", "(connid=3) Receive Error Message", "\tfrom SIP entity",
                                  "\t\tcode      = 0x1c (28) = SIP_ERR_CONNECTION", "\t\theader id = 0x5 (5)",
                                  "\t\tparam     = 0x41 (65) = ", "\t\tfatal     = 1", "\t\tevent     = e5 (e)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication,
                                          sipkit::SSC_ERROR_IN, 0, 3);
        // In order: origin, code, then a zero, 5 as the header id, 65 as the param, 1 for fatal
        // and 0xE5 as the event. Each value differs, apart from the zero, so a field read from the
        // wrong place would show.
        const uint8_t report[7] = {c.origin, c.code, 0, 5, 65, 1, 0xE5};
        sipkit::SetPayload(msg, report, sizeof report);
        mark = KLogMark();
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
        std::vector<std::string> logged;
        // Cuts off the log's own prefix up to the last bar, leaving the text that the gateway
        // wrote.
        for (const std::string& line : mark.Lines())
            logged.push_back(line.substr(line.rfind("| ") + 2));
        // The number of lines must match exactly, which proves that a timeout logs its name and
        // nothing more. The texts are compared only as prefixes, so the end of the param line is
        // left open.
        ASSERT_EQ(logged.size(), c.lines.size());
        for (size_t n = 0; n < logged.size(); ++n)
            EXPECT_EQ(logged[n].compare(0, c.lines[n].size(), c.lines[n]), 0) << logged[n];
    }
}

}  // namespace
}  // namespace gwtest

namespace gwtest {
namespace {

// A new audio offer in a re-INVITE of a connected call: answered at once, or
// under global parameter 8 held for the application's approval.
TEST_F(KGwCallbackTest, AReInviteOfferWaitsForTheApplicationOnlyWhenItApproves) {
    KGwEventScript events;
    voip::KGwRtpAddress rtp;
    rtp.Address = "192.0.2.1";
    rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
    manager.RtpAddresses.push_back(rtp);
    // The event finds its call through a channel, so the fixture's call is placed in channel 0. It
    // also needs an Sdp object and a local address with free RTP ports before an offer can be
    // worked on.
    manager.GetChannel(0)->SetCall(call);
    call->Sdp = std::make_unique<voip::KGwSdp>(call);
    const std::string offer =
        "v=0\r\no=peer 1 2 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\n"
        "m=audio 7000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    // Both passes use the same call, so its state, update state and the stack's recorded entries
    // are set back each time.
    for (const int approve : {0, 1}) {
        SCOPED_TRACE(approve);
        GlobalParameters[8] = approve;
        call->State = voip::CALL_STATE_INCOMING_CONNECTED;
        call->SdpUpdateState = 0;
        stack.entries.clear();
        ssc_header body;
        body.id = sipkit::SSC_H_MESSAGE_BODY;
        body.name = "application/sdp";
        body.text = offer;
        // Code 225 with connid 3, a connection that already exists, is what makes this a re-INVITE
        // and not a new call.
        message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, 225, 0, 3);
        sipkit::SetPayload(msg, sipkit::EncodeHeaders({body}));
        EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
        free_msg(msg);
        EXPECT_EQ(call->Sdp->OfferAnswerState, voip::KGwSdp::kRemoteOfferReceived);
        // Without approval the update state stays 0, with no event and no timer. With approval it
        // becomes 2, SDP_UPDATED is raised once and the timer for the application's response runs.
        EXPECT_EQ(call->SdpUpdateState, approve ? 2u : 0u);
        const std::vector<int> codes = events.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), int(voip::KGwEvtId::SDP_UPDATED)), approve);
        EXPECT_EQ(call->Timers[voip::CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE] != TimerManager::INVALID_TIMER_ID,
                  approve == 1);
        // A timer left over from one pass would make the check of the next one meaningless.
        call->StopTimer(voip::CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
    }
    // The parameters are global, so the default goes back for later tests.
    GlobalParameters[8] = 0;
}

}  // namespace
}  // namespace gwtest
