// links: vx9_sipkit
// A received SIP message read into the kit's record: a 900-byte INVITE with
// an SDP body, by sipkit::ParseSipText, against Sofia-SIP's own parse of
// the same bytes (msg_make and msg_destroy), which the kit's read starts
// with. The ratio of the two times is the kit's share. Beside the plain
// INVITE, the same INVITE in forms outside the plainest: an escaped quote in
// the display name, an extension method, a "?" in the
// user part of the Request-URI.
// KitParse reads as the transaction layer's receive path does: into one
// record, message after message, whose strings and vectors keep their room
// (a message of the shape of the one before allocates nothing in it).
// KitParseFreshRecord reads each message into a record of its own, for
// information: the record's allocations on top.
// KitAndSofiaInTurns times the two reads in turns of a few hundred
// microseconds within one run, so that both meet the same moments of the
// host (on a shared machine the same loop swings from one second to the
// next by more than the gap measured); its counter is Sofia's time over
// the kit's.
#include <benchmark/benchmark.h>

#include <sofia-sip/msg.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>

#include <chrono>
#include <string>

#include "sipkit/KSipText.h"

namespace {

const std::string kBody =
    "v=0\r\no=alice 2890844526 2890844526 IN IP4 198.51.100.7\r\ns=-\r\n"
    "c=IN IP4 198.51.100.7\r\nt=0 0\r\nm=audio 49170 RTP/AVP 8 0 18 101\r\n"
    "a=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:18 G729/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n"
    "a=sendrecv\r\n";

// The INVITE, with its method, Request-URI and From display as given.
std::string Invite(const std::string& method, const std::string& uri, const std::string& display) {
    return method + " " + uri + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 198.51.100.7:5060;branch=z9hG4bK-524287-1---7e8f4d2c9a1b3e5f;rport\r\n"
           "Max-Forwards: 70\r\n"
           "From: " + display + " <sip:alice@example.com>;tag=9fxced76sl\r\n"
           "To: <sip:+551132221234@gw.example.net;user=phone>\r\n"
           "Call-ID: 3848276298220188511@198.51.100.7\r\n"
           "CSeq: 314159 " + method + "\r\n"
           "Contact: <sip:alice@198.51.100.7:5060;transport=udp>\r\n"
           "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, REFER, NOTIFY, UPDATE, PRACK\r\n"
           "Supported: replaces, timer, 100rel\r\n"
           "Session-Expires: 1800;refresher=uac\r\n"
           "Min-SE: 90\r\n"
           "User-Agent: ExamplePhone/4.2.1\r\n"
           "P-Asserted-Identity: <sip:alice@example.com>\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
}

const std::string kUri = "sip:+551132221234@gw.example.net;user=phone";
const std::string kPlain = Invite("INVITE", kUri, "\"Alice Example\"");
const std::string kEscapedDisplay = Invite("INVITE", kUri, "\"Alice \\\"A\\\" Example\"");
const std::string kExtensionMethod = Invite("FOO", kUri, "\"Alice Example\"");
const std::string kQueryInUser =
    Invite("INVITE", "sip:alice?x@gw.example.net;user=phone", "\"Alice Example\"");

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

bool Parsed(benchmark::State& state, const std::string& text, sipkit::KSipText& sip) {
    if (sipkit::ParseSipText(Bytes(text), text.size(), sip)) {
        benchmark::DoNotOptimize(sip);
        return true;
    }
    state.SkipWithError("the INVITE did not parse");
    return false;
}

void KitParse(benchmark::State& state, const std::string& text) {
    sipkit::KSipText sip;
    for (auto _ : state)
        if (!Parsed(state, text, sip))
            return;
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void KitParseFreshRecord(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        sipkit::KSipText sip;
        if (!Parsed(state, text, sip))
            return;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// Sofia's own parse of the text, made and destroyed.
bool SofiaParsed(benchmark::State& state, const std::string& text) {
    msg_t* msg = msg_make(sip_default_mclass(), 0, text.data(), issize_t(text.size()));
    if (!msg || !sip_object(msg)->sip_request) {
        state.SkipWithError("Sofia did not parse the INVITE");
        if (msg)
            msg_destroy(msg);
        return false;
    }
    benchmark::DoNotOptimize(sip_object(msg));
    msg_destroy(msg);
    return true;
}

void SofiaParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state)
        if (!SofiaParsed(state, text))
            return;
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// Messages read by each side per turn: ~0.3 ms, long beside a clock read,
// short beside the host's swings.
constexpr int kTurn = 64;

void KitAndSofiaInTurns(benchmark::State& state, const std::string& text) {
    using Clock = std::chrono::steady_clock;
    sipkit::KSipText sip;
    Clock::duration kit{}, sofia{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kTurn; ++i)
            if (!Parsed(state, text, sip))
                return;
        const Clock::time_point between = Clock::now();
        for (int i = 0; i < kTurn; ++i)
            if (!SofiaParsed(state, text))
                return;
        kit += between - start;
        sofia += Clock::now() - between;
    }
    const double messages = double(state.iterations()) * kTurn;
    state.counters["kit_ns"] = std::chrono::duration<double, std::nano>(kit).count() / messages;
    state.counters["sofia_ns"] = std::chrono::duration<double, std::nano>(sofia).count() / messages;
    state.counters["sofia_over_kit"] = double(sofia.count()) / double(kit.count());
}

BENCHMARK_CAPTURE(KitAndSofiaInTurns, plain, kPlain);
BENCHMARK_CAPTURE(KitAndSofiaInTurns, escaped_display, kEscapedDisplay);
BENCHMARK_CAPTURE(KitAndSofiaInTurns, extension_method, kExtensionMethod);
BENCHMARK_CAPTURE(KitAndSofiaInTurns, query_in_user, kQueryInUser);
BENCHMARK_CAPTURE(KitParse, plain, kPlain);
BENCHMARK_CAPTURE(KitParseFreshRecord, plain, kPlain);
BENCHMARK_CAPTURE(SofiaParse, plain, kPlain);
BENCHMARK_CAPTURE(KitParse, escaped_display, kEscapedDisplay);
BENCHMARK_CAPTURE(KitParseFreshRecord, escaped_display, kEscapedDisplay);
BENCHMARK_CAPTURE(SofiaParse, escaped_display, kEscapedDisplay);
BENCHMARK_CAPTURE(KitParse, extension_method, kExtensionMethod);
BENCHMARK_CAPTURE(KitParseFreshRecord, extension_method, kExtensionMethod);
BENCHMARK_CAPTURE(SofiaParse, extension_method, kExtensionMethod);
BENCHMARK_CAPTURE(KitParse, query_in_user, kQueryInUser);
BENCHMARK_CAPTURE(KitParseFreshRecord, query_in_user, kQueryInUser);
BENCHMARK_CAPTURE(SofiaParse, query_in_user, kQueryInUser);

}  // namespace

BENCHMARK_MAIN();
