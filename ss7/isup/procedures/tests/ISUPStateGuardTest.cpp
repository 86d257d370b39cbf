// The call procedures' state guard: an event that a procedure leaves alone
// by design writes its "received" line and nothing more, while an event
// that the protocol does not expect keeps its invalid-state line.
#include <cstdio>

#include "KIsupTestSupport.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/CallProcessingControl.h"

using namespace isuptest;

namespace {

using In = CallProcessingControlIncoming;
using Out = CallProcessingControlOutgoing;

class ISUPStateGuardTest : public KIsupFixture {
protected:
    ISUPStateGuardTest() { Group("G1").mtpResumed = true; }
    // The text after the circuit's "0x.. | " prefix, counted for that circuit.
    int CircuitLines(uint32_t id, const std::string& text) const {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "0x%02x | ", unsigned(id));
        return Lines(prefix + text);
    }
};

struct GuardCase {
    const char* what;
    int outgoing;  // the call procedures' states before the event
    int incoming;
    uint32_t direction;
    bool fromFarEnd;  // else handed over by the application side
    SS7Message type;
    const char* received;  // the line the event writes on entry
    int invalidLines;      // and how many invalid-state lines follow it
};

TEST_F(ISUPStateGuardTest, DesignedSkipsAreSilentAndProtocolErrorsAreNot) {
    const GuardCase cases[] = {
        {"a BLO on an idle circuit", Out::Idle, In::Idle, ISUPCircuit::kNoCall, true,
         SS7Message::BLO, "Blocking received: State(Idle)", 0},
        {"a BLO during an answered outgoing call", Out::Answered, In::Idle,
         ISUPCircuit::kOutgoingCall, true, SS7Message::BLO,
         "Blocking received: State(OGC Answered)", 0},
        {"a BLO during an incoming call", Out::Idle, In::WaitForANM, ISUPCircuit::kIncomingCall,
         true, SS7Message::BLO, "Blocking received: State(Idle)", 0},
        {"a local blocking of an answered incoming call", Out::Idle, In::Answered,
         ISUPCircuit::kIncomingCall, false, SS7Message::BLO,
         "Blocking received: State(ICC Answered)", 0},
        {"a local blocking during an outgoing set-up", Out::WaitForACM, In::Idle,
         ISUPCircuit::kOutgoingCall, false, SS7Message::BLO,
         "Blocking received: State(Wait For ACM)", 0},
        {"a second reset while the first awaits its answer", Out::WaitForResetComplete, In::Idle,
         ISUPCircuit::kOutgoingCall, false, SS7Message::RSC,
         "Reset received: State(Wait For OGC Reset Complete)", 1},
    };
    uint32_t id = 2;
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        ISUPCircuit& circuit = Circuit(id);
        CallProcessingControl& cpc = *circuit.GetCPC();
        circuit.callDirection = c.direction;
        cpc.outgoing->state = c.outgoing;
        cpc.incoming->state = c.incoming;
        ISUPMessage message(c.type, circuit);
        if (c.fromFarEnd)
            FromFarEnd(message);
        else
            manager.SendMessage(SS7_MODULE_ISUP, id, &message);
        ASSERT_TRUE(Settle());
        const std::string event =
            std::string(c.received).substr(0, std::string(c.received).find(':'));
        EXPECT_EQ(CircuitLines(id, c.received), 1);
        EXPECT_EQ(CircuitLines(id, event + " in invalid state"), c.invalidLines);
        // Neither side moved.
        EXPECT_EQ(cpc.outgoing->state, c.outgoing);
        EXPECT_EQ(cpc.incoming->state, c.incoming);
    }
}

}  // namespace
