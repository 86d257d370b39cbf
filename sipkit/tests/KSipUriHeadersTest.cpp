// The headers part of an INVITE's URI (RFC 3261 19.1.5) as headers of the
// INVITE the kit sends: each pair is kept or left out on its own, so that
// one that does not read as its header (a peer's Refer-To may carry any)
// costs that header, not the call.
#include <gtest/gtest.h>

#include "KCallDialogFixture.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

class KSipUriHeaders : public KCallDialogFixture {};

TEST_F(KSipUriHeaders, PairThatDoesNotReadAsItsHeaderIsLeftOutAndTheInviteLeaves) {
    const struct {
        const char* pairs;
        const char* kept;  // the only header of those named that the INVITE carries
        const char* dropped;
    } kRows[] = {
        // A Replaces whose Call-ID starts with a byte no word holds.
        {"Replaces=%FF9%40host%3Bto-tag%3D1&Subject=hi", "Subject", "Replaces"},
        // "x", the compact Session-Expires, without its delta.
        {"x&Subject=hi", "Subject", "x"},
        {"Expires=soon&Subject=hi", "Subject", "Expires"},
        {"Replaces=abc%3Bto-tag%3D1%3Bfrom-tag%3D2", "Replaces", "Subject"},
    };
    uint16_t conn = 10;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.pairs);
        KScriptedSipApplication::Send(++conn, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
            ssc_alloc_header_id(h, SSC_H_URI_HEADERS, 1)->text = row.pairs;
        });
        const std::string invite = peer.Next();
        ASSERT_EQ(invite.rfind("INVITE ", 0), 0u) << "the INVITE leaves: " << invite;
        EXPECT_NE(HeaderValue(invite, row.kept), "") << invite;
        EXPECT_EQ(invite.find(std::string("\r\n") + row.dropped + ":"), std::string::npos)
            << invite;
        Send(Answer(invite, "486 Busy Here", ""));
        EXPECT_EQ(peer.Next().rfind("ACK ", 0), 0u);
        EXPECT_EQ(app->WaitFor(SSC_CALL_CLOSED_IN, conn).code, SSC_CALL_CLOSED_IN);
    }
}

}  // namespace
