// The routines that several command handlers share: the call's header
// extensions and a media line's codec list.

#include "gw/KGwSdp.h"
#include "gw/tests/KGwTestSupport.h"
#include "vx9results.h"

namespace gwtest {
namespace {

using Map = std::map<rozozi::kstring, rozozi::kstring>;

// Gives each test a fresh user agent with one call on it, so both routines can be run directly on
// the call without any signalling.
class KGwSharedRoutines : public KGwManagerTest {
protected:
    // The base set-up comes first, since the user agent is added to its manager.
    void SetUp() override {
        KGwManagerTest::SetUp();
        userAgent = manager.AddUserAgent(Address("192.0.2.1"));
        call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 0xFFFF);
        // CodecLists adds its media lines through this description, so the call needs one before a
        // test body runs.
        call->Sdp = std::make_unique<voip::KGwSdp>(call);
    }
    voip::KGwUserAgent* userAgent = nullptr;
    voip::KGwCall* call = nullptr;
};

TEST_F(KGwSharedRoutines, HeaderExtensions) {
    struct Case {
        const char* name;
        // Each text splits at its first colon and the value stays verbatim: "X-A: 1" gives " 1"
        // with its blank. The NUL case passes its length, 7, because the literal would otherwise
        // end at the NUL.
        std::vector<rozozi::kstring> headers;
        int result;
        // The whole map expected afterwards, not just the additions.
        Map map;
    } cases[] = {
        {"stops at the first empty text",
         {"X-A: 1", "X-B:2", "", "X-C:3"},
         ksSuccess,
         {{"X-A", " 1"}, {"X-B", "2"}}},
        {"the later value wins", {"X-A:1", "X-A:2"}, ksSuccess, {{"X-A", "2"}}},
        {"texts without a name are skipped", {":1", "X-B", "X-C:"}, ksSuccess, {{"X-C", ""}}},
        {"a value keeps its colons", {"X-Url:sip:a@b"}, ksSuccess, {{"X-Url", "sip:a@b"}}},
        {"no texts empty the map", {}, ksSuccess, {}},
        {"a CR LF in a value",
         {"X-A:1", "X-B:2\r\nBYE sip:x SIP/2.0"},
         ksInvalidParams,
         {{"X-Old", "o"}}},
        {"a NUL in a value", {rozozi::kstring("X-A:1\0X", 7)}, ksInvalidParams, {{"X-Old", "o"}}},
        {"a blank in a name", {"X A:1"}, ksInvalidParams, {{"X-Old", "o"}}},
        {"a name ending in a blank", {"X-A :1"}, ksInvalidParams, {{"X-Old", "o"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case: success must replace the old entry, even with no texts, while
        // a refusal must leave it untouched.
        call->HeaderExtensionsOut = {{"X-Old", "o"}};
        EXPECT_EQ(manager.GetHeaderExtensionParams(*call, c.headers), c.result);
        EXPECT_EQ(call->HeaderExtensionsOut, c.map);
    }
    // Positions count from 1. Only the CR LF case has its bad text second, after a valid "X-A:1";
    // the other refusals fail on their first text.
    EXPECT_EQ(GwLogCount("Invalid header extension (callid=" + std::to_string(call->UniqueCallId) +
                         ", position=2)"),
              1u);
}

TEST_F(KGwSharedRoutines, CodecLists) {
    voip::KGwSdpMedia& media = call->Sdp->AddMedia();
    // 3 and 12 become G729 and G711A in the order given; the 0 adds no codec.
    EXPECT_EQ(manager.GetCodecParams(*call, media, {3, 12, 0}, false), 0);
    EXPECT_EQ(media.CustomCodecs,
              (std::vector<voip::KVoIPCodecIndex>{voip::kvciG729, voip::kvciG711A}));
    // Checked before the next call, which does reach the stack.
    EXPECT_TRUE(stack.entries.empty());

    voip::KGwSdpMedia& fallback = call->Sdp->AddMedia();
    EXPECT_EQ(manager.GetCodecParams(*call, fallback, {12, 15}, true), 0);
    // The configured list (G711A by default), then the application's order.
    EXPECT_EQ(fallback.CustomCodecs, std::vector<voip::KVoIPCodecIndex>{voip::kvciG711A});
    EXPECT_EQ(stack.Operations(), std::vector<std::string>{"ReorderCodecs"});

    // A new media line keeps the earlier lists out of the result: 9 and 10 together leave a single
    // interconnection entry.
    voip::KGwSdpMedia& interconnection = call->Sdp->AddMedia();
    manager.GetCodecParams(*call, interconnection, {9, 10}, false);
    EXPECT_EQ(interconnection.CustomCodecs,
              std::vector<voip::KVoIPCodecIndex>{voip::kvciInterconnection});
}

}  // namespace
}  // namespace gwtest
