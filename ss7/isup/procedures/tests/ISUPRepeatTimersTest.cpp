// The repetition pairs of Q.764 on the process timer service in virtual
// time, with round periods (short 60 s, long 600 s): a message repeated
// every short period until the long timer runs out, then every long period
// only. When the short timer's tenth expiry falls on the long one's, the
// message leaves once.
#include "KIsupTestSupport.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"

using namespace isuptest;

namespace {

constexpr uint64_t kShortMs = 60000;
constexpr uint64_t kLongMs = 600000;

struct KRepeatCase {
    const char* name;
    // What makes the message leave the first time.
    void (*start)(ISUPManager& manager);
    SS7Message message;
    // Sent by the long timer's first expiry, and by its second.
    int atLong;
    int atSecondLong;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const KRepeatCase& c, std::ostream* os) {
    *os << c.name;
}

void Hand(ISUPManager& manager, ISUPMessage& message) {
    manager.SendMessage(SS7_MODULE_ISUP, message.GetCircuit()->GetId(), &message);
}

ISUPCircuit& CircuitOf(ISUPManager& manager, uint32_t id) {
    return *manager.GetCircuit(id);
}

// The application's message for the circuit; a group message carries its
// range (circuit 1 marked) and, given a supervision type, that type.
void Hand(ISUPManager& manager, SS7Message type, uint32_t id, int range = -1,
          int typeIndicator = -1) {
    ISUPMessage message(type, CircuitOf(manager, id));
    if (range >= 0) {
        auto status = std::make_unique<ISUPRangeAndStatus>();
        status->range = uint8_t(range);
        status->status[1] = 1;
        message.AddParameter(std::move(status));
    }
    if (typeIndicator >= 0) {
        auto indicator = std::make_unique<ISUPCircuitGroupSupervisionMsgTypeInd>();
        indicator->typeIndicator = uint8_t(typeIndicator);
        message.AddParameter(std::move(indicator));
    }
    Hand(manager, message);
}

class ISUPRepeatTimersTest : public KIsupFixture,
                             public ::testing::WithParamInterface<KRepeatCase> {
protected:
    ISUPRepeatTimersTest()
        : KIsupFixture(kTwoGroups.substr(0, kTwoGroups.find("  Timers:")) +
                           "  Timers: {T1: 60000, T5: 600000, T12: 60000, T13: 600000, "
                           "T16: 60000, T17: 600000, T18: 60000, T19: 600000, "
                           "T22: 60000, T23: 600000}\n",
                       false) {
        Group("G1").mtpResumed = true;
    }
    // The messages of that type sent after moving virtual time on by that
    // much, one short period at a time.
    int SentAfter(SS7Message message, uint64_t ms) {
        for (uint64_t spent = 0; spent < ms; spent += kShortMs) {
            EXPECT_TRUE(ss7test::AdvanceTimers(kShortMs));
            EXPECT_TRUE(Settle());
        }
        return Transfers(message);
    }
};

TEST_P(ISUPRepeatTimersTest, EachExpirySendsOneMessage) {
    const KRepeatCase& c = GetParam();
    c.start(manager);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Transfers(c.message), 1);
    // Nine short repetitions by 540 s, the long one at 600 s.
    EXPECT_EQ(SentAfter(c.message, kLongMs - kShortMs), 10);
    EXPECT_EQ(SentAfter(c.message, kShortMs), c.atLong);
    EXPECT_EQ(SentAfter(c.message, kLongMs), c.atSecondLong);
}

const KRepeatCase kCases[] = {
    {"RscT16T17", [](ISUPManager& manager) { Hand(manager, SS7Message::RSC, 7); }, SS7Message::RSC,
     11, 12},
    {"BloT12T13", [](ISUPManager& manager) { Hand(manager, SS7Message::BLO, 3); }, SS7Message::BLO,
     11, 12},
    {"GrsT22T23", [](ISUPManager& manager) { Hand(manager, SS7Message::GRS, 0, 3); },
     SS7Message::GRS, 11, 12},
    // A maintenance blocking of circuit 1 of the range.
    {"CgbT18T19", [](ISUPManager& manager) { Hand(manager, SS7Message::CGB, 0, 3, 0); },
     SS7Message::CGB, 11, 12},
    // T5 ends the release: a reset instead of a REL, and no REL after it.
    {"RelT1T5",
     [](ISUPManager& manager) {
         ISUPCircuit& circuit = CircuitOf(manager, 2);
         ISUPMessage iam(SS7Message::IAM, circuit);
         iam.AddParameter(std::make_unique<ISUPNatureOfConnectionInd>());
         iam.AddParameter(std::make_unique<ISUPForwardCallInd>());
         iam.AddParameter(std::make_unique<ISUPCallingPartyCategory>());
         iam.AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
         iam.AddParameter(std::make_unique<ISUPCalledPartyNumber>());
         Hand(manager, iam);
         ASSERT_TRUE(manager.GetSPRC().WaitIdle(kPatienceMs));
         ISUPMessage rel(SS7Message::REL, circuit);
         rel.AddParameter(std::make_unique<ISUPCauseInd>());
         Hand(manager, rel);
     },
     SS7Message::REL, 10, 10},
};

INSTANTIATE_TEST_SUITE_P(Pairs, ISUPRepeatTimersTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
