// The call list on its own: records found by call id and by NAI and call
// reference as they are taken, given references, re-given and released.
#include <gtest/gtest.h>

#include <vector>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Mgr.h"

namespace {

class Q931Mgr : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Q931Mgr_init()); }
    void TearDown() override { Q931Mgr_shutdown(); }

    // A call of the NAI holding the reference.
    static int CallWith(int nai, uint32_t callRef) {
        const int callId = Q931Mgr_createCall(nai);
        Q931Call* call = Q931Mgr_lookupCall(callId);
        EXPECT_NE(call, nullptr);
        if (call)
            Q931Mgr_setCallRef(*call, callRef);
        return callId;
    }
};

TEST_F(Q931Mgr, CallsAreFoundByIdAndByTheReferenceOfTheirNai) {
    const int a = CallWith(0, 0x0005);
    const int b = CallWith(0, 0x8006);
    const int c = CallWith(1, 0x0005);  // the same value on another interface
    EXPECT_EQ(Q931Mgr_lookupCall(a)->callId, a);
    EXPECT_EQ(Q931Mgr_lookupCall(c)->nai, 1);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x0005), a);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x8006), b);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(1, 0x0005), c);
    // Not the flag-inverted value, nor a value no call holds, nor another NAI.
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x8005), -1);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x0007), -1);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(2, 0x0005), -1);
    EXPECT_EQ(Q931Mgr_lookupCall(c + 1), nullptr);
    EXPECT_EQ(Q931Mgr_lookupCall(0), nullptr);
}

TEST_F(Q931Mgr, AReleasedOrRenamedCallIsNoLongerFoundByWhatItHeld) {
    const int a = CallWith(0, 0x0005);
    const int b = CallWith(0, 0x0009);
    Q931Mgr_setCallRef(*Q931Mgr_lookupCall(b), 0x000A);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x0009), -1);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x000A), b);
    const Q931Call* recordOfA = Q931Mgr_lookupCall(a);
    Q931Mgr_releaseCallId(a);
    EXPECT_EQ(Q931Mgr_lookupCall(a), nullptr);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x0005), -1);
    // The freed record serves the next call under a new id.
    const int d = CallWith(0, 0x0005);
    EXPECT_NE(d, a);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x0005), d);
    EXPECT_EQ(Q931Mgr_lookupCall(d), recordOfA);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, 0x000A), b);
}

TEST_F(Q931Mgr, NewReferencesPassOverTheHeldOnesAmongThousandsOfCalls) {
    std::vector<int> calls;
    for (int i = 0; i < 3000; ++i)
        calls.push_back(CallWith(i % 3, Q931Mgr_newCallRef(i % 3)));
    for (int i = 0; i < 3000; i += 7) {
        const Q931Call* call = Q931Mgr_lookupCall(calls[size_t(i)]);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(Q931Mgr_callIdOfCallRef(i % 3, static_cast<uint32_t>(call->callRef)), calls[size_t(i)]);
    }
    // Every value held once per NAI.
    const uint32_t next = Q931Mgr_newCallRef(0);
    EXPECT_EQ(Q931Mgr_callIdOfCallRef(0, next), -1);
}

}  // namespace
