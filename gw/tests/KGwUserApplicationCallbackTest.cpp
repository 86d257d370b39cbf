// The stack's entry into the gateway: routing by sender with the message
// freed once, the checks before a session-control handler, the dispatch by
// code, stack management by code, the trace-line hook and the trap.

#include <signal.h>
#include <unistd.h>

#include "gw/KGwUserApplicationCallback.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"

namespace gwtest {
namespace {

// A session-control event with no headers, as the kit sends it.
message* SscEvent(uint8_t code, uint16_t ua, uint16_t connid) {
    message* msg = sipkit::NewMessage(sipkit::kEntitySsc, sipkit::kEntityApplication, code, ua,
                                      connid);
    sipkit::SetPayload(msg, sipkit::EncodeHeaders({}));
    return msg;
}

class KGwCallbackTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        Ready();
        userAgent = manager.AddUserAgent(Address("192.0.2.1"));
        call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 3);
    }
    // The result of one event, and the lines it logged.
    int Receive(uint8_t code, uint16_t connid, uint16_t ua = 0) {
        message* msg = SscEvent(code, ua, connid);
        mark = KLogMark();
        const int result = manager.ReceiveFromSSC(*msg);
        free_msg(msg);
        return result;
    }
    voip::KGwUserAgent* userAgent = nullptr;
    voip::KGwCall* call = nullptr;
    KLogMark mark;
};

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
        {225, 4999, 0, 0, "SSC event not handled yet (225: SSC_INVITE_IN, ua=0, connid=4999)"},
        {41, 0, 9, 1, "Invalid user agent (code=41, ua=9, connid=0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_EQ(Receive(c.code, c.connid, c.ua), c.result);
        EXPECT_EQ(mark.Count(c.line), 1u) << c.line;
    }
}

TEST_F(KGwCallbackTest, NothingIsHandledBeforeTheGatewayIsReady) {
    manager.Configured = false;
    EXPECT_EQ(Receive(41, 0), 7);
    EXPECT_EQ(mark.Count("SSC message received, but gw is not initialized or configured "
                         "(code=41, ua=0, connid=0)"),
              1u);
    // The profile removals of a reconfiguration come in silence.
    EXPECT_EQ(Receive(45, 0), 7);
    EXPECT_TRUE(mark.Lines().empty());
}

TEST_F(KGwCallbackTest, AnEventThatCannotBeUnformattedIsDropped) {
    message* msg = SscEvent(41, 0, 0);
    const uint8_t broken[] = {1, 0, 200};
    sipkit::SetPayload(msg, broken, sizeof broken);
    KLogMark before;
    EXPECT_EQ(manager.ReceiveFromSSC(*msg), 1);
    EXPECT_EQ(before.Count("Invalid format message (code=41, ua=0)"), 1u);
    // An error report carries no headers and is not unformatted.
    msg->code = sipkit::SSC_ERROR_IN;
    EXPECT_EQ(manager.ReceiveFromSSC(*msg), 0);
    EXPECT_EQ(before.Count("Invalid format message (code=63"), 0u);
    free_msg(msg);
}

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
    kept->to_free = 0;
    EXPECT_EQ(KGwUserApplicationCallback(kept), 2);
    EXPECT_EQ(sipkit::MemoryCounters().messages, live + 1);
    free_msg(kept);
    // Stack management: reports reach DisplayReport.
    message* report = sipkit::NewMessage(sipkit::kEntitySm, sipkit::kEntityApplication, 107);
    const uint8_t unknownEntity[] = {113, 'e', 1, 0};
    sipkit::SetPayload(report, unknownEntity, sizeof unknownEntity);
    EXPECT_EQ(KGwUserApplicationCallback(report), 2);
    EXPECT_EQ(lines.Count("Unknown report entity: 113"), 1u);
    EXPECT_EQ(sipkit::MemoryCounters().messages, live);
}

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
        EXPECT_FALSE(manager.ReceiveFromSM(*msg)) << int(c.code);
        EXPECT_EQ(lines.Count(c.line), 1u) << c.line;
        free_msg(msg);
    }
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
    KGwUserApplicationLogTrace("a\nb");
    EXPECT_EQ(mark.Count("*a"), 1u);
    EXPECT_EQ(mark.Count("*b"), 0u);  // kept until its line ends
    KGwUserApplicationLogTrace("%s%d\n\n", "c", 7);
    EXPECT_EQ(mark.Count("*bc7"), 1u);
    for (const std::string& line : mark.Lines())  // the empty line logs nothing
        EXPECT_NE(line.back(), '*') << line;
    EXPECT_EQ(KGwUserApplicationLog(klNotice, nullptr), 0);
    EXPECT_EQ(KGwUserApplicationLog(klNotice, "stack %s", "line"), 1);
    EXPECT_EQ(mark.Count("stack line"), 1u);
}

TEST(KGwTrap, ATrapPrintsItsDiagnosticAndAborts) {
    const std::string diagnostic(70, 'x');
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the trap prints to standard output
            process_trap_event(0x1F, diagnostic.c_str());
        },
        testing::KilledBySignal(SIGABRT),
        "\\*\\* NetBricks Trap, code: 31 \\(0x1F\\), diagnostic: \"x{64}\"\\. \\*\\*");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            process_trap_event(2, nullptr);
        },
        testing::KilledBySignal(SIGABRT), "diagnostic: \"<P_NIL>\"");
}

}  // namespace
}  // namespace gwtest
