// The stack's side of the callback table: answers of null and throwing
// callbacks.
#include "KIsdn/System/IsdnAdapters.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "KIsdnHarness.h"
#include "ROzozi/KBaseException.h"

using isdntest::KIsdnHarness;

namespace {
// The [[noreturn]] mark lets the lambdas below that declare a return type call this without a
// return statement of their own. The number is formatted into the text, so the log is expected to
// show "boom 7".
[[noreturn]] void Boom() {
    throw KBaseException("boom %d", 7);
}

// The lambdas fill the slots in the order VX9Interface declares them, so the two orders must stay
// in step. The slot behind AdapMgr_getCallId throws a plain int, which carries no text, and its
// case therefore expects "unknown exception".
VX9Interface Throwing() {
    return {[](Q931ClientMsg*) { Boom(); },
            [](IsdnEvent*) { Boom(); },
            [](uint32_t, uint32_t, uint8_t) -> uint8_t { Boom(); },
            [](uint32_t) -> uint8_t { Boom(); },
            [](uint32_t, uint8_t) -> int32_t { throw 5; },
            [](uint32_t, uint8_t, uint32_t, uint8_t) { Boom(); },
            [](uint32_t) -> int { Boom(); },
            [](uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t) -> int { Boom(); }};
}

struct Case {
    const char* adapter;
    std::function<int()> call;  // the adapter's answer, 0 for those without one
    // 255 where the adapter answers an unsigned byte, -1 where it answers a signed call id.
    int fallback;
    const char* text;
};

std::vector<Case> Cases() {
    // Both objects are static so that the captureless lambdas can name them and they still exist
    // when a case runs after this function has returned.
    static Q931ReleaseInd indication;
    static uint8_t header[3] = {0, 1, 0x7F};
    return {
        {"AdapMgr_clientEntry",
         [] {
             AdapMgr_clientEntry(&indication);
             return 0;
         },
         0, "boom 7"},
        {"AdapMgr_managementEntry",
         [] {
             AdapMgr_managementEntry(1, ISDN_DL_LOST);
             return 0;
         },
         0, "boom 7"},
        {"AdapMgr_getFreeTimeslot", [] { return int(AdapMgr_getFreeTimeslot(1, 2, 0)); }, 255,
         "boom 7"},
        {"AdapChan_getTimeSlot", [] { return int(AdapChan_getTimeSlot(2)); }, 255, "boom 7"},
        {"AdapMgr_getCallId", [] { return int(AdapMgr_getCallId(1, 3)); }, -1, "unknown exception"},
        {"AdapMgr_setCallId",
         [] {
             AdapMgr_setCallId(1, 3, 2, 0);
             return 0;
         },
         0, "boom 7"},
        {"DevMgr_linkActivateReq",
         [] {
             DevMgr_linkActivateReq(1);
             return 0;
         },
         0, "boom 7"},
        {"DevMgr_phyDataReq",
         [] {
             DevMgr_phyDataReq(1, header, 3, nullptr, 0);
             return 0;
         },
         0, "boom 7"},
    };
}
}  // namespace

TEST(IsdnAdapters, ThrowingCallbackIsLoggedAndAnswersNothing) {
    VX9Interface table = Throwing();
    ASSERT_TRUE(IsdnAdap_register(&table));
    for (const Case& c : Cases()) {
        EXPECT_EQ(c.call(), c.fallback) << c.adapter;
        const std::string line =
            std::string("Exception in ISDN callback, ") + c.adapter + ": " + c.text;
        // The adapter's name is part of the line, so a count of one shows that each case logged
        // once and under its own name.
        EXPECT_EQ(KIsdnHarness::LogCount(line), 1u) << line;
    }
}

TEST(IsdnAdapters, NullSlotAnswersNothingSilently) {
    // The empty braces set each slot to null. The same cases then expect the same answers as after
    // a throw, but with no log line.
    VX9Interface table{};
    ASSERT_TRUE(IsdnAdap_register(&table));
    for (const Case& c : Cases())
        EXPECT_EQ(c.call(), c.fallback) << c.adapter;
    EXPECT_FALSE(KIsdnHarness::LogHas("Exception in ISDN callback"));
    EXPECT_FALSE(IsdnAdap_register(nullptr));
}

TEST(IsdnAdapters, AnswersAndRecordsPassThrough) {
    isdntest::KIsdnHarness isdn(isdntest::KIsdnApi::Linked());
    VX9Interface table = KIsdnHarness::Callbacks();
    ASSERT_TRUE(IsdnAdap_register(&table));
    // The first free channel, 5, goes to call 40, and the next two queries look that pair up from
    // either side.
    isdn.freeChannels = {5, 9};
    EXPECT_EQ(AdapMgr_getFreeTimeslot(2, 40, 1), 5);
    EXPECT_EQ(AdapMgr_getCallId(2, 5), 40);
    EXPECT_EQ(AdapChan_getTimeSlot(40), 5);
    // A call id of -1 frees the channel, and the pair is gone in both directions: -1 by channel,
    // 255 by call.
    AdapMgr_setCallId(2, 5, uint32_t(-1), 0);
    EXPECT_EQ(AdapMgr_getCallId(2, 5), -1);
    EXPECT_EQ(AdapChan_getTimeSlot(40), 255);
    uint8_t header[4] = {0x02, 0x01, 0x00, 0x00};
    uint8_t payload[2] = {0x08, 0x02};
    DevMgr_phyDataReq(2, header, 4, payload, 2);
    // A null payload counts as empty whatever its length says, so this frame is the three header
    // bytes alone.
    DevMgr_phyDataReq(3, header, 3, nullptr, 7);
    auto frame = isdn.frames.Wait(0);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->nai, 2u);
    EXPECT_EQ(frame->Bytes(), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00, 0x08, 0x02}));
    frame = isdn.frames.Wait(0);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Bytes(), (std::vector<uint8_t>{0x02, 0x01, 0x00}));
    Q931ReleaseInd indication;
    indication.callId = 12;
    Q931Cause cause(16);
    indication.cause = &cause;
    AdapMgr_clientEntry(&indication);
    // The callback has already run in this thread, so no waiting time is needed.
    auto copy = isdn.indications.Wait(0);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->source, imQ931);
    EXPECT_EQ(copy->destination, imUser);
    EXPECT_EQ(copy->causes, std::vector<uint8_t>{16});
}
