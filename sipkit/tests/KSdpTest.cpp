// SDP records of the stack kit: the text the writer makes (line order,
// strict parse by Sofia-SIP, tshark), the records the reader makes of
// received text, and the handles' conversion and copies.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sipkit/KSdp.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "sipkit/tests/KSdpCheck.h"
#include "sipkit/tests/KShellOutput.h"

using namespace sipkit;

namespace {

// Takes a dotted IPv4 literal. inet_pton stores it in network byte order at the front of the
// address bytes, and its result is not looked at, so the text must be a valid address.
KSdpAddress V4(const char* text) {
    KSdpAddress a;
    a.type = KSdpAddress::IPv4;
    inet_pton(AF_INET, text, a.bytes.data());
    return a;
}

// The IPv6 counterpart of V4. Because inet_pton turns text into binary, expected and read
// addresses compare by value, not by the way they were spelled.
KSdpAddress V6(const char* text) {
    KSdpAddress a;
    a.type = KSdpAddress::IPv6;
    inet_pton(AF_INET6, text, a.bytes.data());
    return a;
}

// Adds one payload format below the media line and returns a reference into the handle, so callers
// may go on to change it. The single value 8000 is the clock rate: pt 8 with name "PCMA" is
// written as "a=rtpmap:8 PCMA/8000". An a=fmtp line appears only when fmtp is not empty.
ssc_header& Format(ssc_handle& h, ssc_header* line, uint8_t pt, uint8_t algorithm,
                   const char* name, const char* fmtp = "") {
    ssc_header& f = *ssc_alloc_sub_header(&h, line, SSC_H_AUDIO_FORMAT);
    f.number = pt, f.method = algorithm, f.name = name, f.text = fmtp, f.values = {8000};
    return f;
}

// A body of the gateway's kind: an RTP/AVP line with ICE, an RTP/SAVP line
// with a key (its crypto header between the line and its formats, as the
// gateway allocates them) and a T.38 line.
struct KOffer {
    // Builds the records whose text is kOfferText, so a change here needs the same change there.
    // The body and line pointers stay in use while more headers are allocated, which relies on the
    // handle not moving its existing headers.
    KOffer() {
        ssc_init_handle(&h, SSC_M_ID_INVITE);
        ssc_header* body = ssc_alloc_header_id(&h, SSC_H_SDP_BODY, 1);
        body->sdp.sessionId = 1234567890123ULL;
        body->sdp.version = "7";
        body->sdp.connection = body->sdp.origin = V4("192.0.2.10");
        // First audio line: mediaMode 2 is written as a=sendonly. It has no connection of its own,
        // so no c= line follows its m= line and the session's address applies.
        ssc_header* a = ssc_alloc_sub_header(&h, body, SSC_H_SDP_AUDIO_LINE);
        a->sdp.mediaIndex = 0, a->sdp.mediaProfile = kSdpRtpAvp, a->sdp.mediaMode = 2;
        a->sdp.port = 10000, a->sdp.ptime = 20, a->sdp.rtcp = true, a->sdp.rtcpPort = 10001;
        a->sdp.rtcpAddress = V4("192.0.2.10");
        a->sdp.iceUfrag = "abcd", a->sdp.icePwd = "0123456789012345678901";
        KSdpCandidate host;
        host.foundation = "1", host.transport = "udp", host.priority = 2130706431;
        host.address = V4("192.0.2.10"), host.port = 10000;
        KSdpCandidate srflx = host;
        srflx.foundation = "2", srflx.type = KSdpCandidate::Srflx, srflx.address = V4("198.51.100.1");
        srflx.related = V4("192.0.2.10"), srflx.relatedPort = 10000;
        a->sdp.candidates = {host, srflx};
        // Attributes without a field of their own are kept as finished lines, each with its CR LF.
        // The writer puts them after the attributes it makes itself.
        a->sdp.extension = "a=direction:active\r\na=rtcp-mux\r\n";
        Format(h, a, 8, kSdpPcma, "PCMA");
        Format(h, a, 101, kSdpTelephoneEvent, "telephone-event", "0-15");
        // Second audio line: mediaMode 3 is written as a=sendrecv, and its own IPv6 connection
        // gives it a c= line that overrides the session's.
        ssc_header* s = ssc_alloc_sub_header(&h, body, SSC_H_SDP_AUDIO_LINE);
        s->sdp.mediaIndex = 1, s->sdp.mediaProfile = kSdpRtpSavp, s->sdp.mediaMode = 3;
        s->sdp.port = 10002, s->sdp.connection = V6("2001:db8::1");
        // A top-level header, not a sub-header of the audio line. What ties it to that line is
        // mediaIndex 1, equal to the line's own index. Suite 1 is written as
        // AES_CM_128_HMAC_SHA1_80.
        ssc_header* crypto = ssc_alloc_header_id(&h, SSC_H_SDP_CRYPTO, 1);
        crypto->number = 1, crypto->sdp.mediaIndex = 1, crypto->sdp.cryptoSuite = 1;
        ssc_header* key = ssc_alloc_sub_header(&h, crypto, SSC_H_SDP_KEY_PARAM);
        key->text = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
        Format(h, s, 18, kSdpG729, "G729", "annexb=no");
        // No format is allocated here: the "t38" in the m= line comes from the writer. The unset
        // mode and ptime leave no line in the text.
        ssc_header* t = ssc_alloc_sub_header(&h, body, SSC_H_SDP_T38_LINE);
        t->sdp.mediaIndex = 2, t->sdp.mediaProfile = kSdpUdptl, t->sdp.port = 10004;
        t->sdp.t38MaxDatagram = 150;
    }
    ssc_handle h;
};

// The exact text WriteSdp must make of KOffer. It is compared as a whole, so the order of
// attributes within a media section counts too: formats, ptime, direction, rtcp, ICE, then the
// extension lines or the crypto line.
constexpr const char* kOfferText =
    "v=0\r\n"
    "o=- 1234567890123 7 IN IP4 192.0.2.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "t=0 0\r\n"
    "m=audio 10000 RTP/AVP 8 101\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ptime:20\r\n"
    "a=sendonly\r\n"
    "a=rtcp:10001 IN IP4 192.0.2.10\r\n"
    "a=ice-ufrag:abcd\r\n"
    "a=ice-pwd:0123456789012345678901\r\n"
    "a=candidate:1 1 udp 2130706431 192.0.2.10 10000 typ host\r\n"
    "a=candidate:2 1 udp 2130706431 198.51.100.1 10000 typ srflx raddr 192.0.2.10 rport 10000\r\n"
    "a=direction:active\r\n"
    "a=rtcp-mux\r\n"
    "m=audio 10002 RTP/SAVP 18\r\n"
    "c=IN IP6 2001:db8::1\r\n"
    "a=rtpmap:18 G729/8000\r\n"
    "a=fmtp:18 annexb=no\r\n"
    "a=sendrecv\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n"
    "m=image 10004 udptl t38\r\n"
    "a=T38FaxMaxDatagram:150\r\n";

using sipkit::test::StrictlyParsed;

// Picks the headers with this id in their stored order. The pointers lead into hs, so hs must
// outlive them and must not be a temporary. The result is empty when none matches, which is why
// tests check a size before they index.
std::vector<const ssc_header*> Of(const std::deque<ssc_header>& hs, uint16_t id) {
    std::vector<const ssc_header*> out;
    for (const ssc_header& h : hs)
        if (h.id == id)
            out.push_back(&h);
    return out;
}

// The comparison fixes the exact bytes, while the strict parse shows that an independent parser
// accepts them. Neither check implies the other.
TEST(KSdpWriter, LinesInOrderAndStrictlyParsed) {
    KOffer offer;
    const std::string text = WriteSdp(offer.h, 0);
    EXPECT_EQ(text, kOfferText);
    std::string error;
    EXPECT_TRUE(StrictlyParsed(text, error)) << error;
}

TEST(KSdpWriter, ReadBackGivesTheSameRecords) {
    KOffer offer;
    std::deque<ssc_header> read;
    ASSERT_TRUE(ReadSdp(WriteSdp(offer.h, 0), read));
    const auto lines = Of(read, SSC_H_SDP_AUDIO_LINE);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(Of(read, SSC_H_SDP_T38_LINE).size(), 1u);
    const auto written = Of(offer.h.headers, SSC_H_SDP_AUDIO_LINE);
    for (size_t i = 0; i < 2; ++i) {
        // The fixture sets only the profile number, while the reader also fills in the transport
        // name found in the m= line. The expected copy gets that name first; otherwise the
        // comparison of all fields would fail.
        KSdpFields want = written[i]->sdp;
        want.transport = SdpTransportName(want.mediaProfile);
        EXPECT_EQ(lines[i]->sdp, want) << "line " << i;
    }
    const ssc_header& body = *Of(read, SSC_H_SDP_BODY)[0];
    EXPECT_EQ(body.sdp.sessionId, 1234567890123ULL);
    EXPECT_EQ(body.sdp.version, "7");
    EXPECT_EQ(body.sdp.connection, V4("192.0.2.10"));
    EXPECT_EQ(Of(read, SSC_H_SDP_T38_LINE)[0]->sdp.t38MaxDatagram, 150);
    const auto formats = Of(read, SSC_H_AUDIO_FORMAT);
    // The formats of all lines come in one sequence: 8 and 101 from the first audio line, then 18
    // from the second. Index 1 is therefore telephone-event and index 2 is G729.
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[1]->method, kSdpTelephoneEvent);
    EXPECT_EQ(formats[1]->text, "0-15");
    EXPECT_EQ(formats[2]->method, kSdpG729);
    const auto crypto = Of(read, SSC_H_SDP_CRYPTO);
    ASSERT_EQ(crypto.size(), 1u);
    EXPECT_EQ(crypto[0]->sdp.mediaIndex, 1);
    EXPECT_EQ(crypto[0]->sdp.cryptoSuite, 1u);
    EXPECT_EQ(Of(read, SSC_H_SDP_KEY_PARAM)[0]->text, "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz");
}

TEST(KSdpWriter, LineWithoutFormatsTakesTheRegisteredProfile) {
    // A profile is a list that opens with a profile header, followed by its formats. The formats
    // set no clock rate here, and the writer still has to put 8000 in their rtpmap lines.
    std::deque<ssc_header> profile(1);
    profile[0].id = SSC_H_AUDIO_MEDIA_PROFILE;
    for (auto [pt, name] : {std::pair<int, const char*>{0, "PCMU"}, {3, "GSM"}}) {
        ssc_header f;
        f.id = SSC_H_AUDIO_FORMAT, f.number = uint32_t(pt), f.method = uint8_t(pt), f.name = name;
        profile.push_back(f);
    }
    // Registered for user agent 4 and RTP/AVP only. WriteSdp looks it up by its second argument
    // and the line's profile, so the same handle gives "RTP/AVP 0 3" for 4 and an empty format
    // list for 5.
    SetMediaProfile(4, kSdpRtpAvp, profile);
    ssc_handle h;
    ssc_header* body = ssc_alloc_header_id(&h, SSC_H_SDP_BODY, 1);
    ssc_header* line = ssc_alloc_sub_header(&h, body, SSC_H_SDP_AUDIO_LINE);
    line->sdp.mediaProfile = kSdpRtpAvp, line->sdp.port = 4000;
    const std::string text = WriteSdp(h, 4);
    EXPECT_NE(text.find("m=audio 4000 RTP/AVP 0 3\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:3 GSM/8000\r\n"),
              std::string::npos)
        << text;
    // Another user agent registered nothing.
    EXPECT_NE(WriteSdp(h, 5).find("m=audio 4000 RTP/AVP\r\n"), std::string::npos);
    // The registered profiles live outside the handle and would outlast this test. The checks
    // above are EXPECTs, so this line is reached even when one of them fails.
    ClearMediaProfiles();
}

TEST(KSdpReader, FieldsOfReceivedText) {
    // Forty candidates are more than a line keeps. Their ports count up from 2000, so a port tells
    // which candidate survived.
    std::string candidates;
    for (int i = 0; i < 40; ++i)
        candidates += "a=candidate:" + std::to_string(i) + " 1 UDP 100 10.0.0.1 " +
                      std::to_string(2000 + i) + " typ host\r\n";
    const std::string text =
        "v=0\r\no=peer 42 99 IN IP4 198.51.100.7\r\ns=call\r\nc=IN IP4 198.51.100.7\r\nt=0 0\r\n"
        "a=ice-ufrag:sess\r\na=ice-pwd:sessionpassword0123456\r\na=group:BUNDLE 0\r\n"
        "a=fingerprint:sha-256 AB:CD\r\n"
        "m=video 5000 RTP/AVP 31\r\n"
        "m=audio 6000 RTP/AVP 0 4 96 97\r\n"
        "a=rtpmap:96 AMR/8000\r\na=fmtp:96 octet-align=1\r\na=rtpmap:97 iLBC/8000\r\n"
        "a=x-first:1\r\na=rtcp:6001\r\na=x-second\r\n" + candidates +
        "a=crypto:2 F8_128_HMAC_SHA1_80 inline:QUJD|2^20|1:4;inline:REVG\r\n"
        "m=image 7000 udptl t38\r\nc=IN IP6 2001:db8::7\r\n"
        "a=T38FaxVersion:0\r\na=T38FaxUdpEC:t38UDPRedundancy\r\na=x-t38\r\n";
    std::deque<ssc_header> read;
    std::string error;
    ASSERT_TRUE(ReadSdp(text, read, &error)) << error;
    const ssc_header& body = *Of(read, SSC_H_SDP_BODY)[0];
    EXPECT_EQ(body.sdp.version, "99");
    EXPECT_EQ(body.sdp.iceUfrag, "sess");
    EXPECT_EQ(body.sdp.extension, "a=group:BUNDLE 0\r\na=fingerprint:sha-256 AB:CD\r\n");
    const auto audio = Of(read, SSC_H_SDP_AUDIO_LINE);
    ASSERT_EQ(audio.size(), 1u);  // the video line is left out, but counted
    const KSdpFields& a = audio[0]->sdp;
    EXPECT_EQ(a.mediaIndex, 1);
    // No direction attribute and no a=ptime were received. The reader marks both as absent instead
    // of filling in a default such as sendrecv or 20.
    EXPECT_EQ(a.mediaMode, kSdpModeAbsent);
    EXPECT_EQ(a.ptime, 0xFFFF);
    EXPECT_TRUE(a.rtcp);
    EXPECT_EQ(a.rtcpPort, 6001);
    // "a=rtcp:6001" gives a port without an address, and the audio section has no c= line. Both
    // addresses stay None; the session's address is not copied into the line.
    EXPECT_EQ(a.rtcpAddress.type, KSdpAddress::None);
    EXPECT_EQ(a.connection.type, KSdpAddress::None);
    // The two unknown attributes keep their order although a=rtcp stood between them, and the
    // recognised lines do not appear in the extension.
    EXPECT_EQ(a.extension, "a=x-first:1\r\na=x-second\r\n");
    ASSERT_EQ(a.candidates.size(), kSdpMaxCandidates);
    // The first candidates are the ones kept: index 31 has port 2000 + 31 = 2031.
    EXPECT_EQ(a.candidates[31].port, 2031);
    const auto formats = Of(read, SSC_H_AUDIO_FORMAT);
    ASSERT_EQ(formats.size(), 4u);
    // Payloads 0 and 4 have no rtpmap line and are known by their number alone; 96 and 97 get
    // their algorithm from the rtpmap name. Payload 31 of the video line gives no format record.
    const uint8_t algorithms[] = {kSdpPcmu, 4, kSdpAmr, kSdpIlbc};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(formats[i]->method, algorithms[i]) << i;
    EXPECT_EQ(formats[2]->text, "octet-align=1");
    const auto crypto = Of(read, SSC_H_SDP_CRYPTO);
    ASSERT_EQ(crypto.size(), 1u);
    EXPECT_EQ(crypto[0]->number, 2u);
    // A suite the reader has no number for is not refused. It gets kSdpOtherSuite, and the
    // received name is kept beside it.
    EXPECT_EQ(crypto[0]->sdp.cryptoSuite, uint32_t(kSdpOtherSuite));
    EXPECT_EQ(crypto[0]->sdp.suiteName, "F8_128_HMAC_SHA1_80");
    const auto keys = Of(read, SSC_H_SDP_KEY_PARAM);
    // A semicolon separates the keys of one crypto line. In each, "inline:" is removed, the text
    // up to the first bar is the key and the rest goes to params: "QUJD|2^20|1:4" becomes "QUJD"
    // and "2^20|1:4".
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->text, "QUJD");
    EXPECT_EQ(keys[0]->params, "2^20|1:4");
    EXPECT_EQ(keys[1]->text, "REVG");
    const KSdpFields& t = Of(read, SSC_H_SDP_T38_LINE)[0]->sdp;
    EXPECT_EQ(t.mediaIndex, 2);
    EXPECT_EQ(t.mediaProfile, kSdpUdptl);
    EXPECT_EQ(t.connection, V6("2001:db8::7"));
    EXPECT_EQ(t.t38Version, 0);
    EXPECT_EQ(t.t38UdpEc, "t38UDPRedundancy");
    // -1 means the attribute was not there.
    EXPECT_EQ(t.t38MaxDatagram, -1);
    EXPECT_EQ(t.extension, "a=x-t38\r\n");
}

TEST(KSdpReader, RefusedTextAppendsNothing) {
    // A session part that is accepted with a good media line, as the T.38 test below shows. A
    // refusal of the texts built on it is therefore due to the line added to it.
    const std::string session = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";
    for (const std::string& text : {std::string("v=0\r\nthis is no sdp\r\n"),
                                   // Sofia would loop without end on these.
                                   session + "m=audio 7002 UDP/TLS/RTP /SAVPF 8\r\n",
                                   session + "m=image 7002 udptl /t38\r\n",
                                   session + "m=image 10004 u1:db8::1\r\n",
                                   session + "m=audio 1 RTP//AVP 0\r\n",
                                   session + "m=audio x RTP/AVP 0\r\n",
                                   session + std::string("m=audio 1 RTP/\0AVP 0\r\n", 22),
                                   // A bare CR ends a line for Sofia too.
                                   session + "a=x\rm=audio 7002 UDP/TLS/\xd1RTP/SAVPF 8\r\n",
                                   // Sofia drops the blanks that start a line.
                                   session + "  m=audio 7002 UDP/TLS/RTP /SAVPF 8\r\n",
                                   session + "\tm=image 7002 udptl /t38\r\n",
                                   // No address for the media to go to.
                                   std::string("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n"
                                               "m=audio 7002 RTP/AVP 8\r\nc=IN IP6 /0\r\n")}) {
        // Starts with one header, so that the size check catches both records left behind by a
        // failed read and a list that was cleared.
        std::deque<ssc_header> read(1);
        EXPECT_FALSE(ReadSdp(text, read)) << text;
        EXPECT_EQ(read.size(), 1u);
    }
}

TEST(KSdpWriter, AT38LineOfAnRtpProfileIsWrittenOverUdptl) {
    // "t38" is no payload number: written under RTP/AVP the line would not
    // read again.
    const std::string text =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
        "m=image 1000 RTP/AVP 0\r\n";
    // The received text is read straight into the handle's headers, written, and read once more,
    // because a gateway passing a body on has to produce something its own reader accepts.
    ssc_handle first;
    ASSERT_TRUE(ReadSdp(text, first.headers));
    const std::string written = WriteSdp(first, 0);
    EXPECT_NE(written.find("m=image 1000 udptl t38\r\n"), std::string::npos) << written;
    std::deque<ssc_header> again;
    EXPECT_TRUE(ReadSdp(written, again)) << written;
}

TEST(KSdpHandles, SdpGoesAsBodyAndComesBackAsRecords) {
    KOffer offer;
    ssc_header* callId = ssc_alloc_header_id(&offer.h, SSC_H_CALL_ID, 1);
    callId->text = "abc";
    message* msg = ssc_format_rq(0, 7, 0, &offer.h);
    ASSERT_NE(msg, nullptr);
    ssc_handle sent;
    ASSERT_EQ(ssc_unformat_msg(&sent, msg), 2);
    // Freed before the checks, so everything read below must be held by the handle and not by the
    // message.
    free_msg(msg);
    const ssc_header* body = ssc_parse_header(&sent, SSC_H_MESSAGE_BODY, 0, 1);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "application/sdp");
    EXPECT_EQ(body->text, kOfferText);
    EXPECT_EQ(ssc_parse_header(&sent, SSC_H_CALL_ID, 0, 1)->text, "abc");
    // The text is read back into records for the application.
    const ssc_header* sdp = ssc_parse_header(&sent, SSC_H_SDP_BODY, 0, 1);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(sdp->sdp.version, "7");
    EXPECT_NE(ssc_parse_sub_header(&sent, sdp, SSC_H_SDP_T38_LINE, 0), nullptr);
}

TEST(KSdpHandles, CopyTakesTheSubHeadersAlong) {
    KOffer offer;
    ssc_handle stored;
    ssc_init_handle(&stored, SSC_M_ID_STORE);
    const ssc_header* body = ssc_parse_header(&offer.h, SSC_H_SDP_BODY, 0, 1);
    const ssc_header* crypto = ssc_parse_header(&offer.h, SSC_H_SDP_CRYPTO, 0, 1);
    // The body brings its lines and formats, but the crypto header stands at the top level and
    // needs a copy of its own, which brings the key. Together that is 1 body, 3 lines, 3 formats,
    // 1 crypto and 1 key: all 9 headers of the offer.
    ASSERT_NE(ssc_copy_header(&stored, &offer.h, body), nullptr);
    ASSERT_NE(ssc_copy_header(&stored, &offer.h, crypto), nullptr);
    EXPECT_EQ(stored.headers.size(), offer.h.headers.size());
    EXPECT_EQ(WriteSdp(stored, 0), kOfferText);
    // The formats of a line end with the next line.
    const ssc_header* first = ssc_parse_sub_header(&stored, ssc_parse_header(&stored, SSC_H_SDP_BODY, 0, 1),
                                                   SSC_H_SDP_AUDIO_LINE, 0);
    // The first line has formats 8 and 101 at index 0 and 1. Index 2 must give null and not run on
    // to payload 18 of the second line.
    EXPECT_NE(ssc_parse_sub_header(&stored, first, SSC_H_AUDIO_FORMAT, 1), nullptr);
    EXPECT_EQ(ssc_parse_sub_header(&stored, first, SSC_H_AUDIO_FORMAT, 2), nullptr);
    // The header passed here belongs to stored and not to the source handle offer.h, so the copy
    // is refused with null.
    EXPECT_EQ(ssc_copy_header(&stored, &offer.h, &stored.headers[0]), nullptr);
}

// ---- tshark ---------------------------------------------------------------

void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
// Like Put32, writes in the machine's own byte order. That suits the pcap headers only, whose
// magic number tells the reader which order was used; the packet's fields are put high byte first
// by hand.
void Put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }

// One IPv4/UDP packet on a raw-IP link (DLT 101) to port 5060.
std::string Pcap(const std::string& payload) {
    std::string ip;
    // IP header, UDP header and payload together. The field has 16 bits, so the payload may be at
    // most 65535 - 28 = 65507 bytes.
    const uint16_t total = uint16_t(20 + 8 + payload.size());
    // Version 4 and a header length of 5 words, which are the 20 bytes the checksum loop below
    // runs over.
    ip += char(0x45), ip += char(0);
    ip += char(total >> 8), ip += char(total & 0xFF);
    ip.append("\0\0\0\0", 4);
    ip += char(64), ip += char(17);
    // The checksum field must be zero while the sum is taken; the result is put in at bytes 10 and
    // 11 afterwards. The length is given explicitly since a plain C string would end at the first
    // zero byte.
    ip.append("\0\0", 2);
    ip.append("\x7f\0\0\x01\x7f\0\0\x01", 8);
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum += uint32_t(uint8_t(ip[i]) << 8 | uint8_t(ip[i + 1]));
    // Folds the carries back into 16 bits before the complement. With a payload of 100 bytes the
    // words add up to 0x18393, which folds to 0x8394, and the checksum is 0x7C6B.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = char(~sum >> 8), ip[11] = char(~sum & 0xFF);
    const uint16_t udp = uint16_t(8 + payload.size());
    // Source and destination port, both 0x13C4 = 5060, the port by which tshark recognises SIP.
    ip += "\x13\xc4\x13\xc4";
    ip += char(udp >> 8), ip += char(udp & 0xFF);
    // A zero UDP checksum means "not computed" in IPv4, so none is needed here.
    ip.append("\0\0", 2);
    ip += payload;
    std::string file;
    // The file header: magic, format version 2.4, time zone and accuracy. The snapshot length and
    // the link type that makes a packet start directly at its IP header follow.
    Put32(file, 0xa1b2c3d4), Put16(file, 2), Put16(file, 4), Put32(file, 0), Put32(file, 0);
    Put32(file, 65535), Put32(file, 101);
    // The record header: a time stamp of one second, then the captured and the original length.
    // They are equal, so the packet counts as complete.
    Put32(file, 1), Put32(file, 0), Put32(file, uint32_t(ip.size())), Put32(file, uint32_t(ip.size()));
    return file + ip;
}

using sipkit::test::Output;

TEST(KSdpWriter, TsharkFindsNoMalformedField) {
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "tshark not installed";
    KOffer offer;
    const std::string sdp = WriteSdp(offer.h, 0);
    const std::string sip =
        "INVITE sip:b@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
        "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:b@127.0.0.1>\r\nCall-ID: 1@127.0.0.1\r\n"
        "CSeq: 1 INVITE\r\nContact: <sip:a@127.0.0.1>\r\nMax-Forwards: 70\r\n"
        "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
        "\r\n\r\n" + sdp;
    // mkstemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/sdp-tshark-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string file = Pcap(sip);
    ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
    close(fd);
    const std::string prefix = std::string("tshark -n -r ") + path;
    // Error output is merged in, so that a failing tshark shows its reason in the message of the
    // checks below.
    const std::string media = Output(prefix + " -Y sdp -T fields -e sdp.media 2>&1");
    // Here error output is dropped, because the result has to be empty and any notice from tshark
    // would fail the test. Empty output alone would also come from a run that decoded nothing; the
    // two media checks rule that out.
    const std::string malformed = Output(prefix + " -Y '_ws.malformed || _ws.expert.severity >= warning' 2>/dev/null");
    unlink(path);
    EXPECT_NE(media.find("audio 10000 RTP/AVP 8 101"), std::string::npos) << media;
    EXPECT_NE(media.find("image 10004 udptl t38"), std::string::npos) << media;
    EXPECT_EQ(malformed, "") << malformed;
}

}  // namespace
