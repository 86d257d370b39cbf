// The entry points, the code tables and the command frame.

#include <future>
#include <stdexcept>
#include <thread>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwApi.h"
#include "gw/tests/KGwTestSupport.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using voip::KGwCmdId;
using voip::KGwManager;

// The envelope carries no record, so its payload is empty. The trace text checked in
// EventHandlerSlot shows where the arguments end up: 1 prints as m1, the code after c, 0xFFFFFFFF
// as g-1 and the channel after i.
comm::KEnvelope Command(uint16_t code, uint32_t channel = 0) {
    return comm::KEnvelope(1, code, 0xFFFFFFFF, channel);
}

// Commands and events number their codes separately, so one number has two texts: 3 is MAKE_CALL
// as a command and SIP_INVITE as an event. The rows include numbers that exist on one side only,
// such as 18 and 32, and two beyond both tables, 41 and 65535, which must give UNKNOWN instead of
// reading past an end.
TEST(KGwCodes, TextsOfCommandsAndEvents) {
    struct Case {
        unsigned code;
        const char* command;
        const char* event;
    } cases[] = {
        {0, "UNKNOWN", "UNKNOWN"},
        {1, "ASSOCIATE_SIP_CHANNEL", "CHANNEL_FREE"},
        {3, "MAKE_CALL", "SIP_INVITE"},
        {15, "SWITCH_TO_T38", "ATTENDED_TRANSFER_FAIL"},
        {18, "UNKNOWN", "UNATTENDED_TRANSFER_SUCCESS"},
        {19, "UNKNOWN", "TRANSFER_RECEIVED"},
        {20, "RELOAD_CONFIG", "MEDIA_START"},
        {31, "SEND_HEADER_EXTENSIONS", "FAX_CHANNEL_FREE"},
        {32, "UPDATE", "UNKNOWN"},
        {33, "SEND_DTMF", "UNKNOWN"},
        {34, "STUN_MESSAGE_RX", "STUN_MESSAGE_TX"},
        {38, "INFO", "MESSAGE"},
        {39, "UNKNOWN", "TRYING"},
        {40, "UNKNOWN", "INFO"},
        {41, "UNKNOWN", "UNKNOWN"},
        {65535, "UNKNOWN", "UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(KGwManager::CmdId2Text(c.code), c.command);
        EXPECT_STREQ(KGwManager::EvtId2Text(c.code), c.event);
    }
}

// Ready() is left out on purpose. The trace line is expected although the command is refused, and
// the refusal reports both flags as 0.
TEST_F(KGwManagerTest, CommandBeforeInitCreatesTheManagerAndIsRefused) {
    KLogMark mark;
    comm::KEnvelope command = Command(KGwCmdId::MAKE_CALL);
    EXPECT_EQ(GwSendCommand(command), ksNotAvailable);
    EXPECT_EQ(mark.Count("Command received, but gw is not initialized or configured "
                         "(code=MAKE_CALL, channel=0, initialized=0, configured=0)"),
              1u);
    EXPECT_EQ(mark.Count("VoIP command (code=MAKE_CALL, channel=0)"), 1u);
}

TEST_F(KGwManagerTest, ReloadConfigPassesTheFrameBeforeTheGatewayIsConfigured) {
    // Just this flag is set and Ready() is not called, which leaves the gateway initialized but
    // not configured.
    manager.Initialized = true;
    int reloads = 0;
    manager.SetCommandHandler(KGwCmdId::RELOAD_CONFIG, [&](comm::KEnvelope&) {
        ++reloads;
        return 0;
    });
    comm::KEnvelope reload = Command(KGwCmdId::RELOAD_CONFIG, 0xFFFFFFFF);
    EXPECT_EQ(GwSendCommand(reload), ksSuccess);
    EXPECT_EQ(reloads, 1);
    // The counter-check in the same state: another command is still refused, so the exception
    // belongs to RELOAD_CONFIG.
    comm::KEnvelope other = Command(KGwCmdId::LOCK_INCOMING);
    EXPECT_EQ(GwSendCommand(other), ksNotAvailable);
}

TEST_F(KGwManagerTest, InvalidCodesAreRefusedWithTheirNumber) {
    Ready();
    // 32 is in the list although its command text is UPDATE: having a text does not make a code
    // valid. 0, 18, 19 and 39 are gaps in the command table, and 65535 is the largest value the
    // 16-bit code can hold.
    for (unsigned code : {0u, 18u, 19u, 32u, 39u, 65535u}) {
        SCOPED_TRACE(code);
        // With a handler offered for the code, a missing handler cannot be the reason for the
        // refusal.
        manager.SetCommandHandler(code, [](comm::KEnvelope&) { return 0; });
        KLogMark mark;
        comm::KEnvelope command = Command(static_cast<uint16_t>(code));
        EXPECT_EQ(GwSendCommand(command), ksFail);
        EXPECT_EQ(mark.Count("Invalid VoIP command " + std::to_string(code)), 1u);
        // The trace comes first, also for a refused code.
        EXPECT_EQ(mark.Count("VoIP command (code="), 1u);
    }
}

TEST_F(KGwManagerTest, StunInputWritesNoCommandTrace) {
    Ready();
    KLogMark mark;
    comm::KEnvelope stun = Command(KGwCmdId::STUN_MESSAGE_RX, 2);
    comm::KEnvelope dtmf = Command(KGwCmdId::SEND_DTMF, 2);
    // The results are ignored, since the trace alone is tested. SEND_DTMF is the control: it shows
    // that tracing works while the STUN input stays silent.
    GwSendCommand(stun);
    GwSendCommand(dtmf);
    EXPECT_EQ(mark.Count("VoIP command (code=STUN_MESSAGE_RX"), 0u);
    EXPECT_EQ(mark.Count("VoIP command (code=SEND_DTMF, channel=2)"), 1u);
}

TEST_F(KGwManagerTest, ACodeWithoutItsHandlerSaysSo) {
    Ready();
    KLogMark mark;
    comm::KEnvelope command = Command(KGwCmdId::CALL_HOLD_START, 1);
    EXPECT_EQ(GwSendCommand(command), ksNotAvailable);
    EXPECT_EQ(mark.Count("CALL_HOLD_START - Command not available (channel=1)"), 1u);
}

TEST_F(KGwManagerTest, AHandlerThatThrowsLeavesTheLockFree) {
    Ready();
    // The handler reads a record longer than the payload.
    manager.SetCommandHandler(KGwCmdId::SEND_SIP_DATA, [](comm::KEnvelope& envelope) {
        // The envelope has an empty payload, so reading a string out of it throws from inside the
        // handler.
        rozozi::KPlainData<rozozi::kstring> data;
        envelope.GetPayload(data);
        return 0;
    });
    comm::KEnvelope command = Command(KGwCmdId::SEND_SIP_DATA);
    EXPECT_ANY_THROW(GwSendCommand(command));
    // Another thread has to try the lock. The lock can be taken again by the thread that holds it,
    // so this thread would not notice that it had never been released.
    auto taken = std::async(std::launch::async, [&] {
        rozozi::KContextMutex hold(manager.ManagerLock);
        return true;
    });
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(taken.get());
}

// Derives from std::exception, so its text "x" can appear in the log line.
int Throwing(comm::KEnvelope&) {
    throw std::runtime_error("x");
}
// An int is no std::exception and has no text, which leads to the "Unknown error" line.
int ThrowingOther(comm::KEnvelope&) {
    throw 7;
}
// Returns the code, so that a result of 5 for event 5 proves the handler's own value comes back
// from GwSendEvent.
int Answering(comm::KEnvelope& envelope) {
    return envelope.code;
}

TEST_F(KGwManagerTest, EventHandlerSlot) {
    comm::KEnvelope event(1, 5, 0xFFFFFFFF, 0);
    GwRegisterEventHandler(&Answering);
    EXPECT_EQ(GwSendEvent(event), 5);

    GwRegisterEventHandler(&Throwing);
    KLogMark mark;
    EXPECT_EQ(GwSendEvent(event), 1);
    // The packet id is read from the event because it is not fixed by the test. sz=0 stands for
    // the missing record, and the last brackets hold the exception's text.
    std::string expected =
        "Error on GwSendEvent ENV(p" + std::to_string(event.packetId) + ",m1,c5,g-1,i0 sz=0) (x)";
    EXPECT_EQ(mark.Count(expected), 1u);

    GwRegisterEventHandler(&ThrowingOther);
    EXPECT_EQ(GwSendEvent(event), 1);
    EXPECT_EQ(mark.Count("Unknown error on GwSendEvent ENV(p"), 1u);

    // Null empties the slot: a later event finds no handler and yields 0, neither 5 nor the 1 of a
    // handler that threw.
    GwRegisterEventHandler(nullptr);
    EXPECT_EQ(GwSendEvent(event), 0);
}

TEST_F(KGwManagerTest, EventsRaisedInAHandlerSendCommandsUnderTheSameLock) {
    Ready();
    // An event handler that answers with a command, in the thread that holds the lock.
    // The count starts again in every run of the case (--gtest_repeat).
    static int inner;
    inner = 0;
    manager.SetCommandHandler(KGwCmdId::UNLOCK_INCOMING,
                              [](comm::KEnvelope&) { return ++inner, 0; });
    manager.SetCommandHandler(KGwCmdId::LOCK_INCOMING, [](comm::KEnvelope&) {
        comm::KEnvelope event(1, voip::KGwEvtId::TRYING, 0xFFFFFFFF, 0);
        return GwSendEvent(event);
    });
    GwRegisterEventHandler([](comm::KEnvelope&) {
        comm::KEnvelope unlock(1, KGwCmdId::UNLOCK_INCOMING, 0xFFFFFFFF, 0);
        return GwSendCommand(unlock);
    });
    // One call stack runs through it all: LOCK_INCOMING's handler raises TRYING, the event handler
    // sends UNLOCK_INCOMING, and that handler raises inner to 1. The 0 it returns travels back out
    // as the result of the outer command. A lock that its holder could not take again would hang
    // at the inner command.
    comm::KEnvelope lock = Command(KGwCmdId::LOCK_INCOMING);
    EXPECT_EQ(GwSendCommand(lock), ksSuccess);
    EXPECT_EQ(inner, 1);
    GwRegisterEventHandler(nullptr);
}

}  // namespace
}  // namespace gwtest
