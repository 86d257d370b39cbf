/*
 * Checks the text that KChannelQuery::QueryInformation writes for queries of the form
 * device.channel.key, without real devices. The fixture installs a lookup that notes which device
 * and channel were asked for and wraps its own two records in a fresh KQueryDevice. A test
 * therefore sets fields on those records, calls Query and compares the returned string. The lookup
 * is static state of KChannelQuery, so the fixture takes it out again when it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/tests/KChannelTestSupport.h"
#include "VX9/Channels/Commands/KChannelQuery.h"
#include "VX9/vx9api.h"

namespace vx9test {
namespace {

struct KQueriedRecord : KQueriedChannel {
    bool recording = false;
    rozozi::kstring destination, origin;
    KCallStatus status = kcsFree;
    uint32_t startTick = 0;
    uint64_t totalCallTime = 0;
    uint32_t statistics[16] = {};
    bool cadence = false;

    bool IsRecording() const override { return recording; }
    rozozi::kstring GetDestinationAddress() const override { return destination; }
    rozozi::kstring GetOriginAddress() const override { return origin; }
    KCallStatus GetCurrentCallStatus() const override { return status; }
    uint32_t GetCallStartTick() const override { return startTick; }
    uint64_t GetTotalCallTime() const override { return totalCallTime; }
    uint32_t GetStatistic(unsigned index) const override { return statistics[index]; }
    bool IsPlayingCadence() const override { return cadence; }
};

// Holds references to the fixture's records, not copies, so a field changed between two queries
// shows in the next answer. It must not outlive the fixture.
class KQueryDevice : public KQueryTarget {
public:
    KQueryDevice(int type, const KQueriedRecord& own, const KQueriedRecord* other)
        : type(type), own(own), other(other) {}
    int GetDeviceType() const override { return type; }
    const KQueriedChannel& Channel() const override { return own; }
    const KQueriedChannel* Complement() const override { return other; }

private:
    int type;
    const KQueriedRecord& own;
    const KQueriedRecord* other;
};

class KChannelQueryTest : public ::testing::Test {
protected:
    KChannelQueryTest() {
        // The lambda captures this fixture, which is why the destructor has to clear the lookup
        // before the records go away.
        KChannelQuery::SetLookup([this](uint32_t device, uint32_t number) {
            asked.push_back({device, number});
            // Only device type 3 gets a second side; with any other type the query sees a null
            // complement.
            const KQueriedRecord* complement = deviceType == 3 ? &other : nullptr;
            return std::make_unique<KQueryDevice>(deviceType, channel, complement);
        });
    }
    ~KChannelQueryTest() override { KChannelQuery::SetLookup(nullptr); }

    // The answer, or "<result>" when the query was refused.
    std::string Query(const char* query, uint32_t length = 64) {
        // Query reads up to length + 1 bytes, so length may be at most 79 here.
        char answer[80];
        memset(answer, '~', sizeof(answer));
        int result = KChannelQuery::QueryInformation(query, answer, length);
        // A refusal returns the code and the buffer's first byte: "~" there proves that nothing
        // was written.
        if (result != ksSuccess)
            return "<" + std::to_string(result) + ">" + std::string(answer, 1);
        // An answer that fills the buffer shows the byte after it.
        return std::string(answer, strnlen(answer, length + 1));
    }

    // The program's virtual clock stands still during a test.
    const uint32_t now = KHostSystem::GetTick();
    int deviceType = 0;
    KQueriedRecord channel, other;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
};

TEST_F(KChannelQueryTest, EachKeyAnswersItsText) {
    channel.recording = true;
    channel.destination = "4830";
    channel.origin = "2100";
    channel.cadence = true;
    // The last two entries also cover an idle channel: with no calls counted the average is "0",
    // not a division by zero, and with no call running the duration is "0".
    std::map<std::string, std::string> expected = {
        {"RecordingStatus", "1"},  {"DialNumber", "4830"}, {"DestinationAddress", "4830"},
        {"OriginAddress", "2100"}, {"CadenceStatus", "1"}, {"AverageCallTime", "0"},
        {"CallDuration", "0"}};
    for (const auto& [key, answer] : expected)
        EXPECT_EQ(Query(("0.3." + key).c_str()), answer) << key;
    EXPECT_EQ(asked.front(), (std::pair<uint32_t, uint32_t>{0, 3}));
}

TEST_F(KChannelQueryTest, AKeyOutsideTheTableWritesNothingAndAnswersInvalidParams) {
    EXPECT_EQ(Query("0.3.Nothing"), "<5>~");
}

TEST_F(KChannelQueryTest, CallDurationRunsFromTheCallStartWhileACallRuns) {
    channel.status = kcsOutgoing;
    channel.startTick = now - 10000;
    EXPECT_EQ(Query("1.2.CallDuration"), "10000");
    // The start tick stays set, so the "0" comes from the status alone.
    channel.status = kcsFail;
    EXPECT_EQ(Query("1.2.CallDuration"), "0");
    deviceType = 3;
    // The channel's own side is still failed, so the 1000 ms can only come from the complement.
    other.status = kcsIncoming;
    other.startTick = now - 1000;
    EXPECT_EQ(Query("1.2.CallDuration"), "1000");
}

TEST_F(KChannelQueryTest, AverageCallTimeDividesTheTotalByTheCallsAndOnRecordersAddsTheOtherSide) {
    channel.totalCallTime = 100;
    channel.statistics[0] = 3;   // incoming
    channel.statistics[2] = 2;   // answered outgoing
    channel.statistics[1] = 50;  // outgoing, not counted
    // 100 / (3 + 2) = 20; counting the 50 plain outgoing calls as well would give 100 / 55, cut to
    // 1.
    EXPECT_EQ(Query("0.1.AverageCallTime"), "20");
    deviceType = 3;
    other.totalCallTime = 60;
    other.statistics[0] = 1;
    EXPECT_EQ(Query("0.1.AverageCallTime"), "40");
}

TEST_F(KChannelQueryTest, AnswersAreCutAtTheBufferAndTheOriginAtTwentyBytes) {
    channel.destination = "0123456789";
    // Ten digits do not fit into 4 bytes: the answer fills them without a terminator, and the "~"
    // behind shows that the fifth byte was left alone. With 11 bytes the digits and their
    // terminator just fit.
    EXPECT_EQ(Query("0.3.DialNumber", 4), "0123~");
    EXPECT_EQ(Query("0.3.DialNumber", 11), "0123456789");
    channel.origin = "0123456789012345678901234";
    // The buffer has room for all 25 digits, so the cut to 20 is the origin's own limit; below it
    // the buffer length decides.
    EXPECT_EQ(Query("0.3.OriginAddress"), "01234567890123456789");
    EXPECT_EQ(Query("0.3.OriginAddress", 5), "01234~");
}

TEST_F(KChannelQueryTest, AQueryWithoutAChannelPartReadsTheChannelFromTheKey) {
    // With only two parts the first is still the device, and the lookup is asked for channel 0.
    EXPECT_EQ(Query("7.CadenceStatus"), "0");
    EXPECT_EQ(asked.back(), (std::pair<uint32_t, uint32_t>{7, 0}));
}

}  // namespace
}  // namespace vx9test
