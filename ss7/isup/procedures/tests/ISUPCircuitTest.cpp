// Circuits and circuit groups: identifiers, CICs and timeslots, the circuit
// timers, the group messages and the text queries.
#include <cstring>

#include "KIsupTestSupport.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

using namespace isuptest;
using ss7test::CountLines;

namespace {

// Checks circuits and their groups mostly through direct calls on the manager, a group or a
// circuit, on the two-group fixture. Circuit ids count on from group to group while CICs start at
// each group's base, so many expected values are an id converted to a CIC or to an index in the
// group. Blocking states are set straight on the supervision objects where a test needs them, and
// status texts, usability and group messages are then read back from the same circuits. Timers are
// fired by hand, and what an expiry causes on the message thread can be checked only after Settle.
class ISUPCircuitTest : public KIsupFixture {};

// G1 holds ids 0 to 30 for CICs 1 to 31 and G2 holds ids 31 to 61 for CICs 33 to 63. CIC 32
// belongs to neither, so the CIC is id + 1 in G1 but id + 2 in G2; id 31, for example, is CIC 33.
TEST_F(ISUPCircuitTest, GroupsNumberTheirCircuitsOnFromTheFirstGroup) {
    ASSERT_EQ(manager.Groups().size(), 2u);
    struct {
        uint32_t id;
        uint16_t cic;
        const char* group;
    } rows[] = {{0, 1, "G1"}, {15, 16, "G1"}, {30, 31, "G1"}, {31, 33, "G2"}, {61, 63, "G2"}};
    for (const auto& row : rows) {
        ISUPCircuit* circuit = manager.GetCircuit(row.id);
        ASSERT_NE(circuit, nullptr) << row.id;
        EXPECT_EQ(circuit->GetCic(), row.cic) << row.id;
        EXPECT_EQ(circuit->GetGroup(), &Group(row.group)) << row.id;
    }
    // Two groups of 31 circuits use up ids 0 to 61, so 62 is the first id past the end, and the
    // lookup answers null instead of failing.
    EXPECT_EQ(manager.GetCircuit(62), nullptr);
    // The label runs towards the group's destination, SLS from the CIC.
    const ISUPRoutingLabel label = Circuit(33).GetLabel();
    EXPECT_EQ(KPointCode::FromIsup(label.dpc), pointB);
    EXPECT_EQ(label.opc.Value(), (KPointCode{"A", 1, 2, 3}.ToIsup().Value()));
    // Id 33 is the third circuit of G2, 33 + 2 = CIC 35. The label carries that value whole, not
    // cut to four bits, which would give 3.
    EXPECT_EQ(label.sls, 35);
}

// A blocked timeslot still has its circuit, id and CIC; only its use is refused. In G2 the CIC is
// 33 + 15 = 48 for timeslot 16, and the block shows as a local hardware blocking, the state CanUse
// has to agree with.
TEST_F(ISUPCircuitTest, TimeslotSixteenAndUnmappedTimeslotsStayLocallyBlocked) {
    ISUPCircuitGroup& g2 = Group("G2");
    for (ISUPCircuit* circuit : g2.circuits) {
        const bool onSixteen = circuit->GetCic() == 48;
        EXPECT_EQ(g2.CanUse(circuit), !onSixteen) << circuit->GetCic();
        EXPECT_EQ(circuit->GetCSC()->hlb.IsLocallyHBlocked(), onSixteen) << circuit->GetCic();
    }
    EXPECT_FALSE(g2.CanUse(&Circuit(0)));  // another group's circuit
    EXPECT_FALSE(g2.CanUse(nullptr));
}

// Each row is a dotted path and its full answer. CICs are read in decimal or hex, so 0x10 finds
// CIC 16 with id 15, and a part after a complete query is ignored, as cid.more shows. An
// incomplete path, an unknown name or a CIC outside the group gives (none).
TEST_F(ISUPCircuitTest, QueriesOfGroupsAndCircuits) {
    struct {
        const char* query;
        const char* answer;
    } rows[] = {
        {"isup.circuitGroup", "G1, G2"},
        {"isup.circuitGroup.G1.cic.16.callStatus", "Free, Incoming lock"},
        {"isup.circuitGroup.G1.cic.3.cid", "2"},
        {"isup.circuitGroup.G1.cic.3.cid.more", "2"},
        {"isup.circuitGroup.G1.cic.0x10.cid", "15"},
        {"isup.circuitGroup.G2.cic.48.callStatus", "Free, Incoming lock"},
        {"isup.circuitGroup.G2.cic.40.callStatus", "Free"},
        {"isup.circuitGroup.G1.timeslotMap", "0xFFFEFFFE"},
        {"isup.circuitGroup.G2.baseCIC", "33"},
        {"isup.circuitGroup.G2.opc", "1-2-3"},
        {"isup.circuitGroup.G2.dpc", "2-100-5"},
        {"isup.circuitGroup.G2.passive", "false"},
        {"isup.circuitGroup.G2.circuitCount", "31"},
        {"isup.circuitGroup.G2.address", "127.0.0.1"},
        {"isup.circuitGroup.G2.link", "1"},
        {"isup.circuitGroup.G2.MTPResumed", "false"},
        {"isup.circuitGroup.G2.TPause", "60000"},
        {"isup.circuitGroup.G1.cic.1.T7", "30000"},
        {"isup.circuitGroup.G1.cic.1.T8", "13000"},
        {"isup.circuitGroup.G1.cic.1.T38", "120000"},
        // Not answered.
        {"isup.circuitGroup.G1.cic.1.T2", "(none)"},
        {"isup.circuitGroup.G1.cic.99.cid", "(none)"},
        {"isup.circuitGroup.G1.cic.x.cid", "(none)"},
        {"isup.circuitGroup.G1.cic.1", "(none)"},
        {"isup.circuitGroup.G1.speed", "(none)"},
        {"isup.circuitGroup.G1", "(none)"},
        {"isup.circuitGroup.G3.baseCIC", "(none)"},
        {"isup.mtp3", "(none)"},
        {"isup", "(none)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Query(row.query), row.answer) << row.query;
    // The list names every CIC of the group, 48 included, although that circuit is locally
    // blocked.
    std::string cics;
    for (int cic = 33; cic <= 63; ++cic)
        cics += (cic == 33 ? "" : ", ") + std::to_string(cic);
    EXPECT_EQ(Query("isup.circuitGroup.G2.cic"), cics);
    // Unlike TPause, this timer has no single expected value; the test holds it only to the range
    // 0 to 5000, both ends included.
    const int resume = std::stoi(Query("isup.circuitGroup.G1.TResume"));
    EXPECT_GE(resume, 0);
    EXPECT_LE(resume, 5000);
}

// The size counts the terminating null, so five bytes leave four characters of text. A cut answer
// still returns 0, so the return value does not tell a caller that text was lost.
TEST_F(ISUPCircuitTest, AnswersAreCutToTheCallersBuffer) {
    // A buffer of exactly five bytes: the sanitizer sees any write past it.
    auto answer = std::make_unique<char[]>(5);
    EXPECT_EQ(Circuit(15).QueryCircuit("callStatus", answer.get(), 5), 0);
    EXPECT_STREQ(answer.get(), "Free");
    EXPECT_EQ(Group("G2").QueryCircuitGroup("cic", answer.get(), 5), 0);
    EXPECT_STREQ(answer.get(), "33, ");
    EXPECT_EQ(manager.QueryIsup("circuitGroup", answer.get(), 5), 0);
    EXPECT_STREQ(answer.get(), "G1, ");
}

TEST_F(ISUPCircuitTest, CallStatusNamesTheCallApartFromTheBlocking) {
    ISUPCircuit& circuit = Circuit(2);
    CallProcessingControl& cpc = *circuit.GetCPC();
    CircuitSupervisionControl& csc = *circuit.GetCSC();
    char answer[64];
    // Each call asks the circuit again and overwrites the shared buffer, so the returned string
    // has to be a copy to outlive the next query.
    auto status = [&] {
        circuit.QueryCircuit("callStatus", answer, sizeof answer);
        return std::string(answer);
    };
    cpc.incoming->state = 1;
    csc.blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    // The two parts overlap: 5 | 0x16 is 0x17, because both contain the value 4. The call
    // direction therefore cannot be read back by testing that one bit in the combined status.
    EXPECT_EQ(circuit.GetStatus(), 5 | 0x16);
    EXPECT_EQ(status(), "Incoming call, Outgoing lock");
    // The incoming side goes back to idle first, so that the outgoing state is the only call left
    // for the status text to name.
    cpc.incoming->state = KCallProcedure::Idle;
    cpc.outgoing->state = 2;
    csc.bls.SetState(BlockingUnblockingMessageSending::WaitForBLA);
    // The blocking bits hold the incoming bit: the call is still outgoing.
    EXPECT_EQ(status(), "Outgoing call, Incoming lock, Outgoing lock");
    // These fields are moved off their idle values so that Clean has something to undo; otherwise
    // the checks after it would pass without it doing any work.
    circuit.callDirection = ISUPCircuit::kOutgoingCall;
    circuit.seizureMark = false;
    circuit.natureOfConnection.continuityCheck = 1;
    cpc.continuityOutgoing->state = 3;
    // Clean ends the call but not the supervision: directions, marks and procedure states go back
    // to idle, while the blocking set above stays and still appears in the status.
    circuit.Clean();
    EXPECT_EQ(circuit.callDirection, ISUPCircuit::kNoCall);
    EXPECT_TRUE(circuit.seizureMark);
    EXPECT_EQ(circuit.natureOfConnection.continuityCheck, 0);
    EXPECT_EQ(cpc.outgoing->state, KCallProcedure::Idle);
    EXPECT_EQ(cpc.continuityOutgoing->state, KCallProcedure::Idle);
    EXPECT_EQ(status(), "Free, Incoming lock, Outgoing lock");
}

TEST_F(ISUPCircuitTest, TimersRunTheirConfiguredDurationOnceAtATime) {
    Isup& isup = *Circuit(0).GetTimers();
    isup.StartTimer(isupT7);
    EXPECT_EQ(Lines("0x00 | StartTimer   T7 (30000ms)"), 1);
    // The handle identifies one run, not the timer, so it must be read before the restart replaces
    // it.
    const unsigned first = isup.Handle(isupT7);
    EXPECT_EQ(timers->Duration(first), 30000u);
    isup.StartTimer(isupT7);
    // The first run was stopped: only the second can expire.
    EXPECT_FALSE(Fire(first));
    EXPECT_EQ(timers->Pending(), 1u);
    EXPECT_TRUE(isup.IsRunning(isupT7));
    // The direction is set before the expiry because it decides which side of call processing
    // hears of T7.
    Circuit(0).callDirection = ISUPCircuit::kOutgoingCall;
    EXPECT_TRUE(Fire(isup.Handle(isupT7)));
    EXPECT_FALSE(isup.IsRunning(isupT7));
    EXPECT_FALSE(isup.NotExpired(isupT7));
    EXPECT_EQ(Lines("0x00 | TimerExpired T7"), 1);
    // The TimerExpired line is there as soon as the timer fires, but the handling is queued to the
    // message thread, so its line can be looked for only after this wait.
    ASSERT_TRUE(Settle());
    // The expiry reached outgoing call processing, which has no call here.
    EXPECT_EQ(Lines("0x00 | T7Expired received in invalid state(Idle)"), 1);
    // A stop of a timer that does not run still writes its line.
    isup.StopTimer(isupT9);
    EXPECT_EQ(Lines("0x00 | StopTimer    T9"), 1);
    isup.StartTimer(isupT5);
    isup.StartTimer(isupT12);
    isup.ReleaseCall();
    EXPECT_FALSE(isup.IsRunning(isupT5));
    // T7 counted as expired since it was fired above; releasing the call clears that mark as well
    // as stopping T5.
    EXPECT_TRUE(isup.NotExpired(isupT7));
    EXPECT_TRUE(isup.IsRunning(isupT12));  // not a call timer
    EXPECT_EQ(timers->Pending(), 1u);
}

// The count values 27 and 2 have names of their own, and values beyond them give a fixed text
// instead of reading past a table.
TEST(ISUPTimerNames, NamesAndCounts) {
    EXPECT_STREQ(GetStringIsupTimer(isupT1), "T1");
    EXPECT_STREQ(GetStringIsupTimer(isupT34), "T34");
    EXPECT_STREQ(GetStringIsupTimer(27), "isup_timer_count");
    EXPECT_STREQ(GetStringIsupTimer(30), "Unknown value");
    EXPECT_STREQ(GetStringIsupCircuitGroupTimer(0), "Resume");
    EXPECT_STREQ(GetStringIsupCircuitGroupTimer(1), "Pause");
    EXPECT_STREQ(GetStringIsupCircuitGroupTimer(2), "isupcg_timer_count");
    EXPECT_STREQ(GetStringIsupCircuitGroupTimer(3), "Unknown value");
}

// The third argument is the type indicator. With 0 the hardware-blocked CIC 48, index 15, is left
// out; with 1 all 31 circuits are marked. The fourth argument makes the remote blocking state
// count as well, and the last one, when not null, limits the marking to a selection.
TEST_F(ISUPCircuitTest, GroupMessagesMarkTheUsableCircuits) {
    ISUPCircuitGroup& g2 = Group("G2");
    auto statusOf = [](const ISUPMessage& message) {
        const auto* range = message.Get<ISUPRangeAndStatus>();
        // The range is one less than the number of circuits it covers, so 31 circuits have range
        // 30 and the status entries 0 to 30 are compared.
        return std::vector<uint8_t>(range->status.begin(), range->status.begin() + range->range + 1);
    };
    std::vector<uint8_t> usable(31, 1);
    usable[15] = 0;
    auto cgb = g2.CreateGroupMessage(SS7Message::CGB, 1, 0, false, nullptr);
    EXPECT_EQ(cgb->GetCircuit(), &Circuit(31));
    EXPECT_EQ(statusOf(*cgb), usable);
    EXPECT_EQ(cgb->Get<ISUPCircuitGroupSupervisionMsgTypeInd>()->typeIndicator, 0);
    auto hardware = g2.CreateGroupMessage(SS7Message::CGB, 1, 1, false, nullptr);
    EXPECT_EQ(statusOf(*hardware), std::vector<uint8_t>(31, 1));
    auto grs = g2.CreateGroupMessage(SS7Message::GRS, 1, 0, false, nullptr);
    EXPECT_EQ(grs->Get<ISUPCircuitGroupSupervisionMsgTypeInd>(), nullptr);
    // Only blocked circuits, within a selection.
    Circuit(33).GetCSC()->blr.SetState(BlockingUnblockingMessageReception::RemotelyBlocked);
    Circuit(34).GetCSC()->hrb.SetState(HardwareFailureOrientedRemotelyBlocking::RemotelyBlocked);
    std::list<ISUPCircuit*> selection = {&Circuit(34), &Circuit(35)};
    auto blocked = g2.CreateGroupMessage(SS7Message::CGB, 1, 1, true, &selection);
    std::vector<uint8_t> expected(31, 0);
    // Id 34 lies 34 - 31 = 3 places into the group. Id 35 is selected but not blocked, and id 33
    // is blocked but not selected, so both stay 0.
    expected[3] = 1;
    EXPECT_EQ(statusOf(*blocked), expected);
    auto unblocked = g2.CreateGroupMessage(SS7Message::CGU, 1, 0, true, nullptr);
    expected = usable;
    // For a CGU the flag leaves out the circuits that are remotely blocked, for either reason: ids
    // 33 and 34 at indexes 2 and 3. Index 15 was already 0.
    expected[2] = expected[3] = 0;
    EXPECT_EQ(statusOf(*unblocked), expected);
}

// A message addresses the circuits from its own CIC onwards. From CIC 40 with range 3 these are
// CICs 40 to 43, and the status 1, 0, 1, 1 picks 40, 42 and 43 for value 1 and only 41 for value
// 0.
TEST_F(ISUPCircuitTest, GroupResponsesAndAddressedCircuits) {
    ISUPCircuitGroup& g2 = Group("G2");
    ISUPMessage cgb(SS7Message::CGB, Circuit(38));  // CIC 40
    auto range = std::make_unique<ISUPRangeAndStatus>();
    range->range = 3;
    range->status[0] = range->status[2] = range->status[3] = 1;
    cgb.AddParameter(std::move(range));
    std::list<ISUPCircuit*> marked = g2.GetCircuits(&cgb, 1);
    std::vector<int> cics;
    for (ISUPCircuit* circuit : marked)
        cics.push_back(circuit->GetCic());
    EXPECT_EQ(cics, (std::vector<int>{40, 42, 43}));
    EXPECT_EQ(g2.GetCircuits(&cgb, 0).size(), 1u);
    // A range past the group's last circuit stops at the list's end.
    ISUPMessage late(SS7Message::CGU, Circuit(60));
    auto wide = std::make_unique<ISUPRangeAndStatus>();
    wide->range = 10;
    wide->status.fill(1);
    late.AddParameter(std::move(wide));
    // From id 60, CIC 62, range 10 would run to CIC 72, but G2 ends at 63, so only two circuits
    // are found. G1 finds none, since the message's circuit is not its own.
    EXPECT_EQ(g2.GetCircuits(&late, 1).size(), 2u);
    EXPECT_TRUE(Group("G1").GetCircuits(&late, 1).empty());
    EXPECT_TRUE(g2.GetCircuits(nullptr, 1).empty());

    // The response takes its type from the request, CGBA for CGB and CGUA for CGU, and keeps the
    // request's circuit and range. An RSC concerns a single circuit and gets no group response.
    auto cgba = g2.CreateGroupResponse(&cgb);
    ASSERT_NE(cgba, nullptr);
    EXPECT_EQ(cgba->GetType(), SS7Message::CGBA);
    EXPECT_EQ(cgba->GetCircuit(), &Circuit(38));
    EXPECT_EQ(cgba->Get<ISUPRangeAndStatus>()->range, 3);
    EXPECT_EQ(g2.CreateGroupResponse(&late)->GetType(), SS7Message::CGUA);
    ISUPMessage rsc(SS7Message::RSC, Circuit(38));
    EXPECT_EQ(g2.CreateGroupResponse(&rsc), nullptr);
}

// Refusal is reported by the return value and an error line in both directions. A failed receive
// must not leave a half-built current message, which is why it is still null after the INF.
TEST_F(ISUPCircuitTest, MessagesWithoutCodecAreRefused) {
    ISUPCircuit& circuit = Circuit(4);
    EXPECT_FALSE(circuit.TransmitMessage(nullptr));
    const uint8_t inf[] = {5, 0, 0x04, 0};
    RxProtocolMsg rx(circuit.GetLabel(), inf);
    EXPECT_FALSE(circuit.ReceiveMessage(SS7Message::INF, rx));
    EXPECT_EQ(Lines("Error receiving message: MsgId=4 (INF)"), 1);
    EXPECT_EQ(circuit.GetCurrentMessage(), nullptr);
    ISUPMessage pam(SS7Message::PAM, circuit);
    EXPECT_FALSE(circuit.TransmitMessage(&pam));
    EXPECT_EQ(Lines("Error transmitting message: MsgId=28 (PAM)"), 1);
    // A BLO decodes into the current message; a refused one keeps it.
    const uint8_t blo[] = {5, 0, 0x13};
    RxProtocolMsg rxBlo(circuit.GetLabel(), blo);
    EXPECT_TRUE(circuit.ReceiveMessage(SS7Message::BLO, rxBlo));
    ASSERT_NE(circuit.GetCurrentMessage(), nullptr);
    EXPECT_EQ(circuit.GetCurrentMessage()->GetType(), SS7Message::BLO);
}

}  // namespace
