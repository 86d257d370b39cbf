// The SDP media state of a call and the SDP it sends and reads: change
// tracking and the session version, the media requests, SDES keys and DTLS
// fingerprints, T.38 datagrams, custom codecs and their order, the media
// mode after a remote SDP, fingerprints and keys received, ICE credentials
// and candidates.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <set>

#include "ROzozi/KConfig.h"
#include "gw/KGwApi.h"
#include "gw/KGwIce.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSdpText.h"
#include "gw/KGwStun.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSdp.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "sipkit/tests/KSdpCheck.h"
#include "sipkit/tests/KShellOutput.h"
#include "voip/Config/VoIPConfig.h"

namespace gwtest {
namespace {

using namespace voip;

// One gateway event as the handler saw it. The header fields are copied out for direct comparison,
// and the envelope is kept so that a test can decode the payload later with GetPayload.
struct KEvent {
    uint8_t module;
    uint16_t code;
    uint32_t group;
    uint32_t id;
    comm::KEnvelope envelope;
};
// The handler is a plain function without a context argument, so what it records has to live
// outside the fixture. SetUp empties the list, and tests clear it again when only later events
// matter.
std::vector<KEvent> events;

int RecordEvent(comm::KEnvelope& e) {
    events.push_back({e.module, e.code, e.group, e.id, e});
    return 0;
}

// The configuration is a single instance for the whole process. What a test loads stays in force
// for the next one until the fixture loads kDefaults again.
void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}

using sipkit::test::Output;

// A handle that frees itself.
struct KMessage {
    // The member initialiser of h runs before this body, so the handle exists when it is
    // initialised. Pass a KMessage by reference: a copy would hold the same pointer and free it a
    // second time.
    KMessage() { ssc_init_handle(h, sipkit::SSC_M_ID_INVITE); }
    ~KMessage() { ssc_free_handle(h); }
    ssc_handle* h = ssc_alloc_handle();
    std::string Text(uint16_t ua = 0) const { return sipkit::WriteSdp(*h, ua); }
};

// The lines of an SDP text that begin with the prefix.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without CRLF still counts: end is npos, substr cuts the oversized length
        // down to what is left, and the step below moves to the end of the text and ends the loop.
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
}

// A reload keeps what it does not name: every test starts from these.
constexpr const char* kDefaults = "{Codecs: [G711A], EnableRtcp: true, CertificateFile: ''}";

class KGwSdpTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        LoadVoIP(kDefaults);
        Ready();
        // The list outlives a test, so it still holds the events of the previous one. The handler
        // is registered only after Ready, which keeps the start of the manager out of the record.
        events.clear();
        GwRegisterEventHandler(&RecordEvent);
        KGwRtpAddress rtp;
        rtp.Address = "192.0.2.1";
        // Default lines take their ports from this range. DefaultLineAndItsRtcpPorts narrows it to
        // provoke the failure when no port is free.
        rtp.MinRtp = rtp.NextPort = 10000, rtp.MaxRtp = 10100;
        manager.RtpAddresses.push_back(rtp);
        userAgent = manager.AddUserAgent(Address("192.0.2.1"));
        call = NewCall(0);
    }
    void TearDown() override {
        // The handler goes first, so that nothing sent during the rest of the teardown is
        // recorded.
        GwRegisterEventHandler(nullptr);
        LoadVoIP(kDefaults);
        KGwManagerTest::TearDown();
    }
    // The call is also placed on the given channel, because a relaying call finds its source by
    // channel number, as RelayedAndCopiedSdp shows.
    KGwCall* NewCall(uint32_t channel) {
        KGwCall* c = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 0xFFFF);
        c->Sdp = std::make_unique<KGwSdp>(c);
        manager.GetChannel(channel)->SetCall(c);
        return c;
    }
    // An RTP line with a port, the configured codecs and a profile.
    KGwSdpMedia& Media(KGwCall* c, uint32_t profile = kvatRtpAvp) {
        // The result is dereferenced unchecked, so a port must be free; the test for an exhausted
        // range calls CreateSdpMediaDefault itself. Tests hold several of these references at
        // once, so adding a line must not move the earlier ones.
        KGwSdpMedia* m = c->Sdp->CreateSdpMediaDefault();
        m->MediaProfile = profile;
        return *m;
    }
    // A received SDP as the kit gives it to the application.
    static void Received(const std::string& text, KMessage& into) {
        // ASSERT_TRUE needs a function that returns void, which is why the message is filled
        // through a parameter. A failure leaves this helper only and not the test that called it.
        std::string error;
        ASSERT_TRUE(sipkit::ReadSdp(text, into.h->headers, &error)) << error << "\n" << text;
    }
    // Finds a media line by its place in the SDP. The kit keeps audio and T.38 lines as separate
    // lists, so the two are merged by mediaIndex. With audio at 0 and 2 and T.38 at 1, slot 1 is
    // the T.38 line. A slot past the end gives null.
    static const ssc_header* Line(const KMessage& m, int slot) {
        const ssc_header* body = ssc_parse_header(m.h, sipkit::SSC_H_SDP_BODY, 0, 1);
        for (int audio = 0, t38 = 0, n = 0;; ++n) {
            const ssc_header* a = ssc_parse_sub_header(m.h, body, sipkit::SSC_H_SDP_AUDIO_LINE, audio);
            const ssc_header* t = ssc_parse_sub_header(m.h, body, sipkit::SSC_H_SDP_T38_LINE, t38);
            // Takes the line with the lower index. Once one list has run out the other supplies
            // the rest, and when both are empty next is null and the loop ends.
            const ssc_header* next = !t || (a && a->sdp.mediaIndex < t->sdp.mediaIndex) ? a : t;
            if (!next || n == slot)
                return next;
            next == a ? ++audio : ++t38;
        }
    }
    // The tests expect 1 from ProcessRemoteSdp for an SDP that was taken, whereas CreateSdpBody
    // reports success with 0.
    int Process(KGwCall* c, KGwSdpMedia& media, const KMessage& m, int slot = 0) {
        return manager.ProcessRemoteSdp(*c, *c->Sdp, media, m.h,
                                        ssc_parse_header(m.h, sipkit::SSC_H_SDP_BODY, 0, 1),
                                        Line(m, slot));
    }
    // Writes an answer when offer is false, in spite of the name. Each call runs CreateSdpBody on
    // the live call, which can change the line: an offer renumbers the media and sets the DTLS
    // setup, and a changed line raises the session version.
    std::string Offer(KGwCall* c, bool offer = true) {
        KMessage m;
        EXPECT_EQ(manager.CreateSdpBody(*c, m.h, offer), 0);
        return m.Text();
    }
    static std::string Version(const std::string& text) {
        const std::string o = Lines(text, "o=").at(0);
        // The search starts behind the four characters of "o=- ", so it finds the space after the
        // session id. In "o=- 77 3 IN" that is position 6, the next space is at 8, and the one
        // character between them is the version 3. This holds only while the user name is a single
        // dash.
        const size_t b = o.find(' ', 4);
        return o.substr(b + 1, o.find(' ', b + 1) - b - 1);
    }

    KGwUserAgent* userAgent = nullptr;
    KGwCall* call = nullptr;
};

TEST_F(KGwSdpTest, MediaRequestsOnePerStateChange) {
    KGwSdpMedia& media = Media(call);
    // The line has not been started yet, so there is nothing to stop and no event goes out.
    media.SendMediaStop();
    EXPECT_TRUE(events.empty());
    KVoipMediaStartMsg start;
    media.SendMediaStart(start);
    media.SendMediaStop();
    // The line is already stopped, so the second stop is dropped: three calls since the start was
    // prepared leave two events.
    media.SendMediaStop();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, KGwEvtId::MEDIA_START);
    const KEvent& stop = events[1];
    EXPECT_EQ(stop.module, 1);
    EXPECT_EQ(stop.code, KGwEvtId::MEDIA_STOP);
    EXPECT_EQ(stop.group, 0xFFFFFFFFu);
    EXPECT_EQ(stop.id, 0u);
    KVoipMediaStopMsg body;
    stop.envelope.GetPayload(body);
    EXPECT_EQ(body.call_id, call->UniqueCallId);
    EXPECT_EQ(body.media_context_id, media.ContextId);

    // A pre-media start after a start only when forced; it falls back to 1.
    media.SendMediaStart(start);
    // Removes the start that was sent only to bring the line into the started state.
    events.clear();
    media.SendPreMediaStart(false);
    EXPECT_TRUE(events.empty());
    media.SendPreMediaStart(true);
    // The forced request also moves the line's state back from started to pre-media. The payload's
    // pre_media flag tells it apart from an ordinary start.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(media.State, KGwSdpMedia::kPreMediaStarted);
    KVoipMediaStartMsg pre;
    events[0].envelope.GetPayload(pre);
    EXPECT_TRUE(pre.pre_media);
    EXPECT_EQ(pre.rtp.local_rtp_port, media.LocalRtpPort);
    EXPECT_EQ(pre.rtp.local_rtp_ip_version, 4);
    EXPECT_EQ(pre.rtp.local_rtp_addr, "");
}

TEST_F(KGwSdpTest, DefaultLineAndItsRtcpPorts) {
    KGwSdpMedia& with = Media(call);
    EXPECT_EQ(with.MediaMode, kgmmSendRecv);
    EXPECT_EQ(with.LocalRtcpPort, with.LocalRtpPort + 1);
    EXPECT_EQ(with.SdpRtcpPort, with.LocalRtpPort + 1);
    EXPECT_EQ(with.CustomCodecs, std::vector<KVoIPCodecIndex>{kvciG711A});
    // Only EnableRtcp is named, so the codecs stay as loaded. The setting is read when a line is
    // created: the first line keeps its RTCP port, and the offer below still has one a=rtcp line.
    LoadVoIP("{EnableRtcp: false}");
    KGwSdpMedia& without = Media(call);
    EXPECT_FALSE(without.RtcpEnabled);
    EXPECT_EQ(without.LocalRtcpPort, 0);
    EXPECT_EQ(without.SdpRtcpPort, 0);
    EXPECT_NE(without.LocalRtpPort, with.LocalRtpPort);
    EXPECT_TRUE(Lines(Offer(call), "a=rtcp:").size() == 1u);  // only the first line's
    // No free port: null, and the line stays with the SDP.
    manager.RtpAddresses.front().MaxRtp = manager.RtpAddresses.front().MinRtp;
    // The range now ends where it begins, and the two lines above have already taken their ports.
    KLogMark mark;
    EXPECT_EQ(call->Sdp->CreateSdpMediaDefault(), nullptr);
    // Two working lines and the one that got no port: the null result does not mean that nothing
    // was added.
    EXPECT_EQ(call->Sdp->Media.size(), 3u);
    EXPECT_EQ(mark.Count("Create SDP media default: Failed to get free media port (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
}

TEST_F(KGwSdpTest, SessionVersionCountsChanges) {
    KGwSdpMedia& media = Media(call);
    LoadVoIP("{Codecs: [G711A, G711U]}");
    media.CustomCodecs = {kvciG711A, kvciG711U};
    // The first body sets the version to 0, and a second one without a change keeps it.
    EXPECT_EQ(Version(Offer(call)), "0");
    EXPECT_EQ(Version(Offer(call)), "0");
    // The changes pile up on one line, so the order of the rows matters. The expected versions are
    // 1, 2, 3, 3, 4 and 4. The flag byte of an address is not counted as a change, while the key
    // text is, even though this line has the plain kvatRtpAvp profile.
    struct Case {
        const char* name;
        std::function<void(KGwSdpMedia&)> change;
        int step;
    } cases[] = {
        {"codec order", [](KGwSdpMedia& m) { m.CustomCodecs = {kvciG711U, kvciG711A}; }, 1},
        {"payload type", [](KGwSdpMedia& m) { m.TelephoneEventPayloadType = 97; }, 1},
        {"port", [](KGwSdpMedia& m) { m.SdpRtpPort = uint16_t(m.SdpRtpPort + 2); }, 1},
        {"address flag byte", [](KGwSdpMedia& m) { m.SdpRtpAddress.Flag = 7; }, 0},
        {"key text", [](KGwSdpMedia& m) { m.LocalCrypto.KeyText = "changed"; }, 1},
        {"nothing", [](KGwSdpMedia&) {}, 0},
    };
    unsigned version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(media);
        version += unsigned(c.step);
        EXPECT_EQ(Version(Offer(call)), std::to_string(version));
    }
    // The session id stays with the call.
    const std::string o1 = Lines(Offer(call), "o=")[0], o2 = Lines(Offer(call), "o=")[0];
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(o1.rfind("o=- ", 0), 0u);
    EXPECT_NE(o1.find(" IN IP4 192.0.2.1"), std::string::npos);
}

TEST_F(KGwSdpTest, OfferNumbersTheLinesAndAnAnswerKeepsThem) {
    KGwSdpMedia& first = Media(call);
    KGwSdpMedia& second = Media(call);
    const std::string offer = Offer(call);
    EXPECT_EQ(first.MediaIndex, 0);
    EXPECT_EQ(second.MediaIndex, 1);
    EXPECT_EQ(Lines(offer, "m=audio").size(), 2u);
    first.MediaIndex = 1, second.MediaIndex = 0;
    KMessage answer;
    ASSERT_EQ(manager.CreateSdpBody(*call, answer.h, false), 0);
    EXPECT_EQ(first.MediaIndex, 1);
    EXPECT_EQ(second.MediaIndex, 0);
    // The text lists the lines by index.
    EXPECT_EQ(Lines(answer.Text(), "m=audio")[0],
              "m=audio " + std::to_string(second.SdpRtpPort) + " RTP/AVP 8 100");
    // The session c= comes from the first line of the list; without an
    // address of its own, from the profile, and the line has no c=.
    EXPECT_EQ(Lines(offer, "c=")[0], "c=IN IP4 192.0.2.1");
    // With the second line gone, the only c= lines left can be the session's and that of the first
    // line.
    call->Sdp->Media.pop_back();
    first.SdpRtpAddress = {};
    const std::string bare = Offer(call);
    EXPECT_EQ(Lines(bare, "c="), std::vector<std::string>{"c=IN IP4 192.0.2.1"});
    EXPECT_EQ(Lines(bare, "o=")[0].substr(Lines(bare, "o=")[0].find(" IN ")), " IN IP4 192.0.2.1");
}

TEST_F(KGwSdpTest, SdesKeyKeptUntilTheSuiteIsReset) {
    KGwSdpMedia& media = Media(call, kvatRtpSavp);
    // The first body of an SRTP line creates its key; nothing has to be set beforehand.
    const std::vector<std::string> first = Lines(Offer(call, false), "a=crypto:");
    ASSERT_EQ(first.size(), 1u);
    const std::string prefix = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:";
    ASSERT_EQ(first[0].rfind(prefix, 0), 0u) << first[0];
    const std::string key = first[0].substr(prefix.size());
    // This suite uses a 16-byte key and a 14-byte salt. The 30 bytes make 30 / 3 * 4 = 40 base64
    // characters, without padding, so the loop below accepts no equals sign.
    ASSERT_EQ(key.size(), 40u);
    for (char c : key)
        EXPECT_TRUE(isalnum(uint8_t(c)) || c == '+' || c == '/') << key;
    unsigned char decoded[32];
    EXPECT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()), 40), 30);
    // Decodes the key a second time with the command line tool, independent of the library call
    // above. Base64 has no quote character, so the quoting in the shell command holds.
    EXPECT_EQ(std::string(Output("printf %s '" + key + "' | openssl base64 -d -A | wc -c")), "30\n");
    EXPECT_EQ(media.LocalCrypto.KeyLength, 30);
    EXPECT_EQ(Lines(Offer(call, false), "a=crypto:"), first);
    // Setting the suite to none is what makes the next body draw a new key. Until then every body
    // repeats the first one, as the line above checks.
    media.LocalCrypto.Suite = kscsNone;
    const std::vector<std::string> renewed = Lines(Offer(call, false), "a=crypto:");
    ASSERT_EQ(renewed.size(), 1u);
    EXPECT_NE(renewed, first);
    EXPECT_EQ(media.LocalCrypto.Suite, kscsAesCm128HmacSha1_80);
}

// Adds a freshly made self-signed certificate in a directory of its own and names it in the
// configuration. It needs the openssl command line tool on the machine.
class KGwDtlsTest : public KGwSdpTest {
protected:
    void SetUp() override {
        KGwSdpTest::SetUp();
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/gw-dtls-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        directory = dir;
        cert = directory + "/cert.pem";
        Output("openssl req -x509 -newkey rsa:2048 -sha256 -nodes -subj /CN=gw -days 2 -keyout " +
               directory + "/key.pem -out " + cert + " 2>/dev/null");
        // The error output of openssl is discarded above, so the file is checked here. A missing
        // tool then shows up as such and not as a wrong fingerprint later.
        struct stat s;
        ASSERT_EQ(stat(cert.c_str(), &s), 0) << "openssl made no certificate";
        LoadVoIP(("{CertificateFile: " + cert + "}").c_str());
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp. If no directory was
        // made the name is empty and the command removes nothing.
        Output("rm -rf " + directory);
        KGwSdpTest::TearDown();
    }
    std::string directory, cert;
};

TEST_F(KGwDtlsTest, OfferSaysActpassWithTheCertificateFingerprint) {
    KGwSdpMedia& media = Media(call, kvatUdpTlsRtpSavp);
    // Starts from a different value to show that an offer overwrites the local setup with actpass.
    media.LocalSetup = kssaActive;
    const std::string offer = Offer(call);
    EXPECT_EQ(media.LocalSetup, kssaActpass);
    EXPECT_EQ(Lines(offer, "a=setup:"), std::vector<std::string>{"a=setup:actpass"});
    const std::vector<std::string> fingerprint = Lines(offer, "a=fingerprint:");
    ASSERT_EQ(fingerprint.size(), 1u);
    const std::string prefix = "a=fingerprint:SHA-256 ";
    ASSERT_EQ(fingerprint[0].rfind(prefix, 0), 0u);
    const std::string digest = fingerprint[0].substr(prefix.size());
    // A SHA-256 digest has 32 bytes: two hex digits each and 31 colons between them make 95
    // characters.
    ASSERT_EQ(digest.size(), 32u * 3 - 1);
    // Positions 2, 5, 8 and so on hold the colons; the rest must be hex digits in upper case.
    for (size_t i = 0; i < digest.size(); ++i)
        EXPECT_TRUE(i % 3 == 2 ? digest[i] == ':' : isxdigit(uint8_t(digest[i])) && !islower(uint8_t(digest[i])));
    const std::string openssl = Output("openssl x509 -noout -fingerprint -sha256 -in " + cert);
    // Only the part after the equals sign is compared, so the label that openssl prints before it
    // does not matter.
    EXPECT_EQ(openssl.substr(openssl.find('=') + 1), digest + "\n") << openssl;
    // An answer writes the local setup as it stands.
    media.LocalSetup = kssaPassive;
    EXPECT_EQ(Lines(Offer(call, false), "a=setup:"), std::vector<std::string>{"a=setup:passive"});
    // No certificate: the body fails with the reason.
    LoadVoIP("{CertificateFile: /nonexistent/cert.pem}");
    KLogMark mark;
    KMessage m;
    // A DTLS line cannot be written without its fingerprint, so the whole body fails and not only
    // that attribute.
    EXPECT_EQ(manager.CreateSdpBody(*call, m.h, true), 1);
    EXPECT_EQ(mark.Count("Could not load certificate (callid=" + std::to_string(call->UniqueCallId) + ")"),
              1u);
}

// A certificate that cannot be read leaves no OpenSSL error behind on the
// thread, where the next failure's line would report it as its own.
TEST_F(KGwDtlsTest, AnUnreadableCertificateLeavesNoErrorOnTheThread) {
    // Creates an empty file. Together with the missing file and the key file, which is valid PEM
    // but holds no certificate, this covers three different ways of failing to load one.
    Output(": > " + directory + "/empty.pem");
    const std::string cases[] = {directory + "/missing.pem", directory + "/empty.pem",
                                 directory + "/key.pem"};
    for (const std::string& file : cases) {
        // The OpenSSL error queue belongs to the thread, so entries from earlier work have to go
        // before the check below means anything.
        ERR_clear_error();
        KLogMark mark;
        KGwFingerprint fingerprint;
        EXPECT_EQ(CertificateFingerprint(file.c_str(), call->Log, fingerprint), 1) << file;
        EXPECT_EQ(mark.Count("Could not load certificate"), 1u) << file;
        // Peeking leaves the entry in the queue, so the failure text can name the same error.
        EXPECT_EQ(ERR_peek_error(), 0u) << file << ": " << ERR_error_string(ERR_peek_error(), nullptr);
    }
}

TEST_F(KGwSdpTest, T38MaxDatagramOfOffersAndAnswers) {
    KGwSdpMedia& media = Media(call, kMediaProfileT38);
    // The known value is the line's MaxDatagram before the body is written, with -1 for unknown.
    // An offer leaves an unknown size out and an answer falls back to 150, while a known size is
    // written in both.
    struct Case {
        int32_t known;
        bool offer;
        const char* line;  // "" : none
    } cases[] = {{-1, false, "a=T38FaxMaxDatagram:150"},
                 {-1, true, ""},
                 {400, true, "a=T38FaxMaxDatagram:400"},
                 {400, false, "a=T38FaxMaxDatagram:400"}};
    for (const Case& c : cases) {
        media.T38.MaxDatagram = c.known;
        const std::vector<std::string> lines = Lines(Offer(call, c.offer), "a=T38FaxMaxDatagram");
        EXPECT_EQ(lines, *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{})
            << c.known << " " << c.offer;
    }
    KMessage remote;
    Received("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
             "m=image 6000 udptl t38\r\n", remote);
    // The line still holds 400 from the last row and the received SDP names no size. The answer
    // below says 150, so processing has replaced the old value.
    ASSERT_EQ(Process(call, media, remote), 1);
    EXPECT_EQ(media.RemoteRtpPort, 6000);
    EXPECT_EQ(Lines(Offer(call, false), "a=T38FaxMaxDatagram"),
              std::vector<std::string>{"a=T38FaxMaxDatagram:150"});
}

TEST_F(KGwSdpTest, CustomCodecsFromTheConfiguration) {
    // Names are matched without regard to case, and unknown ones such as Bogus are skipped. The
    // G729 variants exclude each other and the first one listed wins: G729 gives kvciG729B and the
    // later G729A is dropped, whereas g729a first gives kvciG729A.
    struct Case {
        const char* codecs;
        std::vector<KVoIPCodecIndex> list;
    } cases[] = {
        {"[g729a, G729]", {kvciG729A}},
        {"[G729, G729A, gsm]", {kvciG729B, kvciGSM}},
        {"[ilbc, Bogus, AMR, g711u]", {kvciILBC, kvciAMR, kvciG711U}},
    };
    for (const Case& c : cases) {
        LoadVoIP(("{Codecs: " + std::string(c.codecs) + "}").c_str());
        // AddMedia gives a bare line, without the codecs that CreateSdpMediaDefault would already
        // have filled in, so the list comes from the call below alone.
        KGwSdpMedia& media = call->Sdp->AddMedia();
        manager.GetCustomCodecs(*call, media);
        EXPECT_EQ(media.CustomCodecs, c.list) << c.codecs;
    }
    // The first two rows each log this once. The count is a lower bound because it is not tied to
    // a mark taken in this test.
    EXPECT_GE(GwLogCount("Codec G729 already used in GetCustomCodecs"), 2u);
}

TEST_F(KGwSdpTest, CustomCodecsInTheRemoteOrder) {
    using V = std::vector<KVoIPCodecIndex>;
    // The result follows the remote order and drops local codecs that the peer lacks, such as AMR
    // in the first row. A plain remote G729 matches the local G729A, which keeps its own variant.
    // A codec the peer lists twice also comes out twice. An empty remote list is no match, yet it
    // leaves the local list alone.
    struct Case {
        V local, remote, reordered;
        bool match;
    } cases[] = {
        {{kvciG711U, kvciG711A, kvciAMR}, {kvciG711A, kvciG711U}, {kvciG711A, kvciG711U}, true},
        {{kvciG729A}, {kvciG729}, {kvciG729A}, true},
        {{kvciG711A}, {kvciGSM}, {}, false},
        {{kvciG711A}, {kvciG711A, kvciG711A}, {kvciG711A, kvciG711A}, true},
        {{}, {kvciG711A}, {}, false},
        {{kvciGSM}, {}, {kvciGSM}, false},
    };
    for (const Case& c : cases) {
        KGwSdpMedia& media = call->Sdp->AddMedia();
        media.CustomCodecs = c.local, media.RemoteCodecs = c.remote;
        // The match has to be asked first, because reordering overwrites the local list that it
        // compares.
        EXPECT_EQ(manager.MatchCustomCodecs(*call, media), c.match);
        KGwUserApplication::ReorderCustomCodecs(media);
        EXPECT_EQ(media.CustomCodecs, c.reordered);
    }
}

TEST_F(KGwSdpTest, AnswerToAnOfferWithItsOrderAndPayloadTypes) {
    KGwSdpMedia& media = Media(call);
    media.CustomCodecs = {kvciG711U, kvciG711A, kvciAMR};
    manager.SetSipStack(nullptr);  // the kit's port reorders
    KMessage remote;
    // The peer offers 8, 0, 18 and 98. The local order G711U, G711A, AMR becomes G711A, G711U: AMR
    // is not offered and G729 is not configured here. Type 98 is telephone-event and goes into a
    // field of its own, not into the codec list.
    Received("v=0\r\no=peer 5 9 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
             "m=audio 7000 RTP/AVP 8 0 18 98\r\na=fmtp:18 annexb=no\r\n"
             "a=rtpmap:98 telephone-event/8000\r\na=ptime:30\r\na=rtcp:7005\r\n",
             remote);
    ASSERT_EQ(Process(call, media, remote), 1);
    manager.SetSipStack(&stack);
    EXPECT_EQ(media.CustomCodecs, (std::vector<KVoIPCodecIndex>{kvciG711A, kvciG711U}));
    // The remote list keeps G729 although the call cannot use it, so it records what was offered
    // and not what was agreed.
    EXPECT_EQ(media.RemoteCodecs, (std::vector<KVoIPCodecIndex>{kvciG711A, kvciG711U, kvciG729}));
    EXPECT_EQ(media.TelephoneEventPayloadType, 98);
    EXPECT_EQ(media.RemoteG729Fmtp, "annexb=no");
    EXPECT_EQ(media.RemoteAddress, "198.51.100.1");
    EXPECT_EQ(media.RemoteRtpPort, 7000);
    // The port of a=rtcp is taken as given; 7005 is not the RTP port plus one.
    EXPECT_EQ(media.RemoteRtcpPort, 7005);
    EXPECT_EQ(media.RemotePacketTime, 30u);
    EXPECT_EQ(call->Sdp->RemoteVersionText, "9");
    const std::string answer = Offer(call, false);
    EXPECT_EQ(Lines(answer, "m=audio")[0].substr(Lines(answer, "m=audio")[0].find("RTP/AVP")),
              "RTP/AVP 8 0 98");
    // A later SDP without a=rtcp clears what the earlier one left.
    KMessage again;
    Received("v=0\r\no=peer 5 10 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.2\r\nt=0 0\r\n"
             "m=audio 7002 RTP/AVP 8\r\n",
             again);
    ASSERT_EQ(Process(call, media, again), 1);
    EXPECT_EQ(media.RemoteRtcpPort, 0);
    // The telephone-event type is cleared in the same way, since the later SDP offers only type 8.
    EXPECT_EQ(media.TelephoneEventPayloadType, 0);
    EXPECT_EQ(media.RemoteAddress, "198.51.100.2");
}

TEST_F(KGwSdpTest, FormatsOfTheCustomCodecs) {
    KGwSdpMedia& media = Media(call);
    // Expected order of payload types: 96 for iLBC, one 18 for both G729 variants, 97 for AMR, 127
    // for the interconnection codec and, after all codecs, 98 for telephone-event.
    media.CustomCodecs = {kvciILBC, kvciG729B, kvciG729A, kvciAMR, kvciInterconnection};
    media.TelephoneEventPayloadType = 98, media.AmrPayloadType = 97;
    media.RemoteG729Fmtp = "annexb=no";
    const std::string offer = Offer(call);
    // The iLBC type was not set by the test; it is assigned while the offer is written.
    EXPECT_EQ(media.IlbcPayloadType, 96);
    EXPECT_EQ(Lines(offer, "m=audio")[0].substr(Lines(offer, "m=audio")[0].find("RTP/AVP")),
              "RTP/AVP 96 18 97 127 98");
    // The annexb text that the peer sent is repeated in the local format line, and only once
    // although two variants are listed.
    EXPECT_EQ(Lines(offer, "a=fmtp:18"), std::vector<std::string>{"a=fmtp:18 annexb=no"});
    EXPECT_EQ(Lines(offer, "a=rtpmap:127"),
              std::vector<std::string>{"a=rtpmap:127 PELMO-INTERCONNECTION/8000"});
    EXPECT_EQ(media.LocalAmrFmtp, "mode-set=0,1,2,3,4,5,6,7; octet-align=0");
    // An interconnection call sends no telephone-event; AMR needs its type.
    call->Interconnection = true;
    // A zero type means that none is known. The codec is reported in the log, but the body is
    // still made: Offer checks for success.
    media.AmrPayloadType = 0;
    KLogMark mark;
    const std::string second = Offer(call);
    EXPECT_TRUE(Lines(second, "a=rtpmap:98").empty());
    EXPECT_EQ(mark.Count("Invalid AMR payload type (callid=" + std::to_string(call->UniqueCallId) + ")"),
              1u);
}

TEST_F(KGwSdpTest, MediaModeAfterTheRemoteMode) {
    // Rows: local 0..4; columns: remote 0..3 (255 counts as 3, 4 keeps).
    const int mode[5][4] = {{0, 0, 1, 3}, {0, 0, 1, 3}, {0, 2, 0, 2}, {0, 2, 1, 3}, {0, 2, 1, 3}};
    // Event 11 belongs to a line that falls from mode 2 or above to 0 or 1, and event 12 to one
    // that rises from 0 or 1 to 3. Local 3 with remote 2 gives mode 1 and event 11; from there
    // remote 3 gives mode 3 and event 12. The other pairs raise no event.
    const uint32_t event[5][4] = {{0, 0, 0, 12}, {0, 0, 0, 12}, {11, 0, 11, 0}, {11, 0, 11, 0},
                                  {11, 0, 11, 0}};
    KGwSdpMedia& media = call->Sdp->AddMedia();
    for (uint32_t local = 0; local <= 4; ++local)
        for (uint32_t remote = 0; remote <= 3; ++remote) {
            // CheckMediaState changes both the mode and the pending event, so each pair has to set
            // them anew.
            media.MediaMode = local;
            call->PendingEvent = 0;
            KGwUserApplication::CheckMediaState(*call, media, remote);
            EXPECT_EQ(media.MediaMode, uint32_t(mode[local][remote])) << local << "/" << remote;
            EXPECT_EQ(call->PendingEvent, event[local][remote]) << local << "/" << remote;
            EXPECT_EQ(media.PreviousMediaMode, local);
        }
    media.MediaMode = kgmmSendRecv;
    KGwUserApplication::CheckMediaState(*call, media, kgmmNotSet);
    EXPECT_EQ(media.MediaMode, kgmmSendRecv);
    // Removes the bare line, so that the line added next is the only one in the final answer. The
    // reference media must not be used after this.
    call->Sdp->Media.clear();

    // Through received SDP: hold, then back.
    KGwSdpMedia& line = Media(call);
    // The rounds build on each other: the second starts from the receive-only mode that the first
    // one left, and only that change raises event 12.
    for (auto [text, local, pending] : {std::tuple{"a=sendonly", kgmmRecvOnly, 11u},
                                        std::tuple{"a=sendrecv", kgmmSendRecv, 12u}}) {
        KMessage remote;
        Received(std::string("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\n"
                             "t=0 0\r\nm=audio 7000 RTP/AVP 8\r\n") + text + "\r\n",
                 remote);
        call->PendingEvent = 0;
        ASSERT_EQ(Process(call, line, remote), 1);
        EXPECT_EQ(line.MediaMode, local);
        EXPECT_EQ(call->PendingEvent, pending);
    }
    EXPECT_EQ(Lines(Offer(call, false), "a=sendrecv").size(), 1u);
}

TEST_F(KGwSdpTest, SetupConnectionDirectionAndRtcpMuxAnswered) {
    KGwSdpMedia& media = Media(call, kvatTcpRtpAvp);
    KMessage remote;
    // There is no a=rtcp-mux line of its own here. The text inside the x-note attribute is enough
    // for RemoteRtcpMux to be set.
    Received("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
             "m=audio 7000 TCP/RTP/AVP 8\r\na=setup:actpass\r\na=connection:existing\r\n"
             "a=x-note:a=rtcp-mux\r\n",
             remote);
    ASSERT_EQ(Process(call, media, remote), 1);
    EXPECT_EQ(media.RemoteSetup, kssaActpass);
    // The peer leaves the role open with actpass, and without a local preference the line takes
    // the active one.
    EXPECT_EQ(media.LocalSetup, kssaActive);
    // The peer asks to reuse a connection, but the line answers with a new one.
    EXPECT_EQ(media.LocalConnection, kscaNew);
    EXPECT_TRUE(media.RemoteRtcpMux);
    const std::string answer = Offer(call, false);
    EXPECT_EQ(Lines(answer, "a=setup:"), std::vector<std::string>{"a=setup:active"});
    EXPECT_EQ(Lines(answer, "a=connection:"), std::vector<std::string>{"a=connection:new"});
    EXPECT_EQ(Lines(answer, "a=rtcp-mux").size(), 1u);
    EXPECT_TRUE(media.LocalRtcpMux);
    // Never with RTCP off.
    media.RtcpEnabled = false;
    EXPECT_TRUE(Lines(Offer(call, false), "a=rtcp-mux").empty());
    // Each row is the peer's value, the local value before and the expected answer. Active and
    // passive are answered by their opposite and holdconn by itself. Actpass keeps a local passive
    // role, and a peer that names no setup leaves the local one as it is.
    struct Case {
        uint32_t remote, local, answer;
    } setups[] = {{kssaActive, kssaNone, kssaPassive}, {kssaPassive, kssaNone, kssaActive},
                  {kssaHoldconn, kssaActive, kssaHoldconn}, {kssaActpass, kssaPassive, kssaPassive},
                  {kssaNone, kssaActive, kssaActive}};
    for (const Case& c : setups)
        EXPECT_EQ(KGwUserApplication::AnswerAttributeExtensionSetup(c.remote, c.local), c.answer);
    // The same rules hold for the older direction attribute with one difference: if the peer names
    // none, the answer is none, even when a local value is set.
    const Case directions[] = {{ksdaActive, ksdaNone, ksdaPassive}, {ksdaPassive, ksdaNone, ksdaActive},
                               {ksdaBoth, ksdaPassive, ksdaPassive}, {ksdaBoth, ksdaNone, ksdaActive},
                               {ksdaNone, ksdaActive, ksdaNone}};
    for (const Case& c : directions)
        EXPECT_EQ(KGwUserApplication::AnswerAttributeExtensionDirection(c.remote, c.local), c.answer);
}

TEST_F(KGwSdpTest, FingerprintsParsedWithinBounds) {
    // Builds 64 bytes whose first digit counts from 0 to F and whose second is always F. Byte 0 is
    // 0x0F, and byte 63 is 0xFF because 63 % 16 is 15.
    std::string sha512 = "a=fingerprint:SHA-512 ";
    for (int i = 0; i < 64; ++i)
        sha512 += (i ? ":" : "") + std::string(1, "0123456789ABCDEF"[i % 16]) + "F";
    sha512 += "\r\n";
    // An unknown hash name or a bad hex digit is an error. Text without a usable fingerprint,
    // which includes a line without its CRLF, gives 0 with no hash. Bytes beyond the 64 that fit
    // are ignored, so the row with two extra ones still passes. The bytes field selects which
    // digest checks run.
    struct Case {
        std::string text;
        int result;
        uint32_t hash;
        size_t bytes;  // digest bytes checked
    } cases[] = {
        {"a=fingerprint:sha-256 0A:1B:FF\r\n", 0, ksfhSha256, 3},
        {sha512, 0, ksfhSha512, 64},
        {sha512.substr(0, sha512.size() - 2) + ":11:22\r\n", 0, ksfhSha512, 64},
        {"a=fingerprint:SHA-3 0A\r\n", 1, ksfhNone, 0},
        {"a=fingerprint:SHA-1 0A:ZZ\r\n", 1, ksfhNone, 0},
        {"a=fingerprint:SHA-1 0A", 0, ksfhNone, 0},
        {"a=fingerprint:SHA-1", 0, ksfhNone, 0},
        {"a=setup:active\r\n", 0, ksfhNone, 0},
    };
    for (const Case& c : cases) {
        uint32_t hash = 0;
        uint8_t digest[64];
        // Fills the buffer with a value that no check expects, so each zero found later must have
        // been written by the parser.
        memset(digest, 0xEE, sizeof digest);
        EXPECT_EQ(KGwUserApplication::ParseAttributeExtensionFingerprint(c.text, hash, digest),
                  c.result)
            << c.text;
        EXPECT_EQ(hash, c.hash) << c.text;
        if (c.bytes == 3) {
            // 0A, 1B and FF are 10, 27 and 255. The fourth byte shows that the rest after a short
            // digest is zeroed.
            EXPECT_EQ(std::vector<uint8_t>(digest, digest + 4), (std::vector<uint8_t>{10, 27, 255, 0}));
        }
        if (c.bytes == 64) {
            EXPECT_EQ(digest[0], 0x0F);
            EXPECT_EQ(digest[63], 0xFF);
        }
        if (c.hash == ksfhNone) {
            EXPECT_EQ(digest[0], 0);
        }
    }
    // A session-level fingerprint serves a line without its own.
    KGwSdpMedia& media = Media(call, kvatUdpTlsRtpSavp);
    KMessage remote;
    // The attribute stands before the m= line and so applies to the whole session.
    Received("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
             "a=fingerprint:SHA-1 01:02\r\nm=audio 7000 UDP/TLS/RTP/SAVP 8\r\n",
             remote);
    ASSERT_EQ(Process(call, media, remote), 1);
    EXPECT_EQ(media.RemoteFingerprintHash, ksfhSha1);
    EXPECT_EQ(media.RemoteFingerprint[1], 2);
}

TEST_F(KGwSdpTest, RemoteSdesKeysTakenWithinBounds) {
    KGwSdpMedia& media = Media(call, kvatRtpSavp);
    media.MediaIndex = 0;
    const std::string good = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    const std::string other = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";
    KMessage remote;
    // The first crypto line has a suite that is not taken. The second has a key of 4 bytes where
    // 30 are needed, which is logged. The third fits and is used, and the lifetime after the bar
    // is not part of its key text. The fourth would fit too but comes later. The key of the second
    // m= line must not reach this one.
    Received("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
             "m=audio 7000 RTP/SAVP 8\r\n"
             "a=crypto:1 F8_128_HMAC_SHA1_80 inline:" + other + "\r\n"
             "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:QUJDRA==\r\n"
             "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:" + good + "|2^20\r\n"
             "a=crypto:4 AES_CM_128_HMAC_SHA1_80 inline:" + other + "\r\n"
             "m=audio 7002 RTP/SAVP 8\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + other + "\r\n",
             remote);
    KLogMark mark;
    ASSERT_EQ(Process(call, media, remote), 1);
    EXPECT_EQ(media.RemoteCrypto.Suite, kscsAesCm128HmacSha1_32);
    EXPECT_EQ(media.RemoteCrypto.KeyText, good);
    EXPECT_EQ(media.RemoteCrypto.KeyLength, 30);
    EXPECT_EQ(std::string(media.RemoteCrypto.Key.begin(), media.RemoteCrypto.Key.begin() + 3), "YS_");
    EXPECT_EQ(mark.Count("Failed to convert key/salt to base64 (callid=" +
                         std::to_string(call->UniqueCallId) + ", size=4, expected=30)"),
              1u);
    // Not for a profile without SDES.
    KGwSdpMedia& plain = Media(call);
    // The same received line is offered to a plain RTP line, which ignores the keys without
    // reporting an error.
    EXPECT_EQ(KGwUserApplication::ReceiveCryptoAttribute(*call, plain, remote.h, Line(remote, 0)), 0);
    std::array<uint8_t, 64> bytes;
    // 92 characters stand for 92 / 4 * 3 = 69 bytes, more than the 64 that the buffer holds.
    EXPECT_EQ(DecodeSdesKey(std::string(92, 'A'), bytes), -1);
    // Five characters are not a whole number of base64 groups of four.
    EXPECT_EQ(DecodeSdesKey("QUJD=", bytes), -1);
}

TEST_F(KGwSdpTest, IceCredentialsAreRandomAlphanumerics) {
    std::set<std::string> ufrags;
    // Both start outside the possible range, so the first password replaces them.
    size_t shortest = 99, longest = 0;
    for (int i = 0; i < 400; ++i) {
        // The constructor makes the credentials, so each round needs a new object. No media line
        // is needed for that.
        KGwIce ice(call, nullptr);
        // ICE requires at least 4 characters for the user fragment and 22 for the password.
        ASSERT_GE(ice.LocalUfrag.size(), 4u);
        ASSERT_LE(ice.LocalUfrag.size(), 30u);
        ASSERT_GE(ice.LocalPassword.size(), 22u);
        ASSERT_LE(ice.LocalPassword.size(), 30u);
        for (const rozozi::kstring* text : {&ice.LocalUfrag, &ice.LocalPassword})
            for (char c : *text)
                ASSERT_TRUE(isalnum(uint8_t(c))) << *text;
        ufrags.insert(ice.LocalUfrag);
        shortest = std::min(shortest, ice.LocalPassword.size());
        longest = std::max(longest, ice.LocalPassword.size());
    }
    // A few repeats among the 400 are tolerated, because the shortest fragments leave room for
    // chance matches.
    EXPECT_GT(ufrags.size(), 390u);
    // The length of the password varies as well, not only its characters.
    EXPECT_LT(shortest, longest);
}

TEST_F(KGwSdpTest, RemoteCandidatesBoundedAndReplaced) {
    KGwSdpMedia& media = Media(call);
    // Builds a remote SDP with the given number of candidates on ports from 7000 up. The
    // credentials stand at session level, and the password can be left out.
    auto sdp = [](int count, bool pwd, const char* transport) {
        std::string text = "v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\n"
                           "t=0 0\r\na=ice-ufrag:remoteuf\r\n";
        if (pwd)
            text += "a=ice-pwd:remotepassword0123456789\r\n";
        text += "m=audio 7000 RTP/AVP 8\r\n";
        for (int i = 0; i < count; ++i)
            text += "a=candidate:" + std::to_string(i) + " 1 " + transport + " 100 198.51.100.1 " +
                    std::to_string(7000 + i) + " typ srflx raddr 10.0.0.1 rport 9\r\n";
        return text;
    };
    KMessage withoutPwd;
    Received(sdp(3, false, "UDP"), withoutPwd);
    ASSERT_EQ(Process(call, media, withoutPwd), 1);
    // A user fragment and candidates alone are not enough: without the password no ICE state is
    // created.
    EXPECT_EQ(media.Ice, nullptr);
    KMessage twenty;
    Received(sdp(20, true, "UDP"), twenty);
    ASSERT_EQ(Process(call, media, twenty), 1);
    ASSERT_NE(media.Ice, nullptr);
    EXPECT_EQ(media.Ice->RemoteUfrag, "remoteuf");
    // Twenty candidates were sent and the first 16 are kept; the surplus does not make the SDP
    // fail.
    ASSERT_EQ(media.Ice->ProposedRemoteCandidates.size(), 16u);
    const KIceCandidate& c = media.Ice->ProposedRemoteCandidates.front();
    EXPECT_EQ(c.Type, KIceCandidate::ServerReflexive);
    EXPECT_EQ(c.Address.Host, "198.51.100.1");
    EXPECT_EQ(c.RelatedAddress.Host, "10.0.0.1");
    EXPECT_EQ(c.RelatedAddress.Port, 9);
    KMessage again;
    Received(sdp(2, true, "UDP"), again);
    ASSERT_EQ(Process(call, media, again), 1);
    // A new SDP replaces the list and does not add to it, which would have given 16 or 18.
    EXPECT_EQ(media.Ice->ProposedRemoteCandidates.size(), 2u);
    KMessage tcp;
    Received(sdp(2, true, "TCP"), tcp);
    ASSERT_EQ(Process(call, media, tcp), 1);
    // TCP candidates are not taken, but the earlier UDP ones are still dropped.
    EXPECT_TRUE(media.Ice->ProposedRemoteCandidates.empty());
}

TEST_F(KGwSdpTest, LocalCandidatesAndDefaultAddressInTheSdp) {
    KGwPJManager::Instance().Start();  // ICE sessions run on the host
    KGwSdpMedia& media = Media(call);
    KGwIce& ice = *media.CreateIce();
    // A media STUN server mapped the RTP port: a server-reflexive candidate
    // follows the host ones, and it is the default address.
    ice.RtpMappedAddress.Host = "203.0.113.5";
    ice.RtpMappedAddress.Port = 5000;
    // Two components ask for host candidates for RTP and RTCP. Only RTP has a mapped address, so
    // only one server-reflexive candidate is expected.
    ice.Controlling = 1;
    ice.ComponentCount = 2;
    ASSERT_EQ(ice.Init(0), 0);
    const std::string rtp = std::to_string(media.LocalRtpPort), rtcp = std::to_string(media.LocalRtcpPort);
    const std::string offer = Offer(call);
    EXPECT_EQ(media.SdpRtpAddress.Text, "203.0.113.5");
    EXPECT_EQ(media.SdpRtpPort, 5000);
    // RTCP has no mapped address, so its own local port stays advertised.
    EXPECT_EQ(media.SdpRtcpPort, media.LocalRtcpPort);
    EXPECT_EQ(Lines(offer, "a=ice-ufrag:"), std::vector<std::string>{"a=ice-ufrag:" + ice.LocalUfrag});
    // Host candidates at local preference 65535 (RFC 5245 4.1.2.1), one
    // foundation per type and address.
    EXPECT_EQ(Lines(offer, "a=candidate:"),
              (std::vector<std::string>{
                  "a=candidate:Hc0000201 1 udp 2130706431 192.0.2.1 " + rtp + " typ host",
                  "a=candidate:Hc0000201 2 udp 2130706430 192.0.2.1 " + rtcp + " typ host",
                  "a=candidate:Scb007105 1 udp 1694498815 203.0.113.5 5000 typ srflx raddr 192.0.2.1 rport " +
                      rtp}));
    EXPECT_EQ(Lines(offer, "c=")[0], "c=IN IP4 203.0.113.5");
    // One component: no RTCP address.
    ice.ComponentCount = 1;
    // Called directly this time to set the default address again after the change; it also has to
    // clear the RTCP values that the offer left.
    EXPECT_TRUE(KGwUserApplication::GetIceAddress(*call, media));
    EXPECT_EQ(media.SdpRtcpPort, 0);
    EXPECT_EQ(media.SdpRtcpAddress.Text, "");
    KGwPJManager::Instance().Shutdown();
}

TEST_F(KGwSdpTest, StunAndIceNotAvailableYet) {
    KGwPJManager::Instance().Shutdown();  // without the host every STUN start fails
    KGwSdpMedia& media = Media(call);
    KGwAddress server;
    KLogMark mark;
    // The server has no host yet. This is refused before a client is created, or the next call
    // would be the one to fail as already created.
    EXPECT_EQ(media.InitStunMedia(server, false), 1);
    EXPECT_EQ(mark.Count("Failed to init STUN media - Invalid stun server (callid="), 1u);
    server.Host = "198.51.100.9", server.Port = 3478;
    events.clear();
    // Here the client is created before its start fails, and it stays with the line. That is why
    // the third call is refused although nothing is running.
    EXPECT_EQ(media.InitStunMedia(server, false), 1);
    // The pre-media start, then the stop of the failure.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, KGwEvtId::MEDIA_START);
    EXPECT_EQ(events[1].code, KGwEvtId::MEDIA_STOP);
    EXPECT_EQ(media.InitStunMedia(server, false), 1);
    EXPECT_EQ(mark.Count("Failed to init STUN media - Already created (callid="), 1u);
    KGwSdpMedia& other = Media(call);
    events.clear();
    EXPECT_EQ(other.InitIce(), 1);
    // The ICE object also stays after a failed start. The two events are again the pre-media start
    // and the stop that takes it back.
    EXPECT_NE(other.Ice, nullptr);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(other.State, KGwSdpMedia::kStopped);
}

TEST_F(KGwSdpTest, StunPacketsOfTheLine) {
    KGwSdpMedia& media = Media(call);
    // The clients are made by hand and marked open and running, so the paths for sending and
    // receiving can be tested without a STUN host.
    media.RtpStun = std::make_unique<KGwStun>(call);
    media.RtcpStun = std::make_unique<KGwStun>(call);
    KGwPJManager::Instance().StunCreated(media.RtpStun.get());
    KGwPJManager::Instance().StunCreated(media.RtcpStun.get());
    media.RtpStun->Open = media.RtcpStun->Open = true;
    media.RtpStun->StunState = KGwStun::Running;
    media.RtcpStun->RefreshRunning = true;
    const uint8_t packet[] = {0, 1, 0, 0};
    KLogMark mark;
    // The line has an IPv4 address and the server an IPv6 one, so the packet cannot leave from its
    // socket.
    EXPECT_EQ(media.OnStunSendMsg(media.RtpStun->Id, "2001:db8::1", 3478, packet, 4), 1);
    EXPECT_EQ(mark.Count("Failed to send STUN message - Address family is incompatible - RTP (callid=" +
                         std::to_string(call->UniqueCallId) + ")"),
              1u);
    EXPECT_EQ(media.RtpStun->StunState, KGwStun::Failed)
        << "a request that cannot leave fails the run now";
    {
        // The wildcard media address (no RtpInterface) is the IPv4 socket
        // the client was started for: an IPv4 server is reached from it.
        KGwSdpMedia& wildcard = Media(call);
        wildcard.LocalRtpAddress = {};
        wildcard.RtpStun = std::make_unique<KGwStun>(call);
        KGwPJManager::Instance().StunCreated(wildcard.RtpStun.get());
        wildcard.RtpStun->Open = true;
        EXPECT_EQ(wildcard.OnStunSendMsg(wildcard.RtpStun->Id, "198.51.100.9", 3478, packet, 4), 0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, KGwEvtId::STUN_MESSAGE_TX);
        events.clear();
    }
    // The client's id decides which socket is used: the RTCP client's packet carries the rtcp flag
    // and the RTCP port.
    EXPECT_EQ(media.OnStunSendMsg(media.RtcpStun->Id, "198.51.100.9", 3478, packet, 4), 0);
    ASSERT_EQ(events.size(), 1u);
    KVoipStunMessageMsg sent;
    events[0].envelope.GetPayload(sent);
    EXPECT_EQ(events[0].code, KGwEvtId::STUN_MESSAGE_TX);
    EXPECT_TRUE(sent.rtcp);
    EXPECT_EQ(sent.local_port, media.LocalRtcpPort);
    EXPECT_EQ(sent.packet, KBytes(packet, packet + 4));
    // rtcp-mux on both sides: the RTCP client's refresh stops, its packets stay.
    media.SetLocalRtcpMux(true);
    // One side alone does not multiplex, so the refresh goes on until the remote flag is set too.
    EXPECT_TRUE(media.RtcpStun->RefreshRunning);
    media.SetRemoteRtcpMux(true);
    EXPECT_FALSE(media.RtcpStun->RefreshRunning);
    events.clear();
    // The call still reports success although the packet is dropped, so the client does not take
    // it for a failed send.
    EXPECT_EQ(media.OnStunSendMsg(media.RtcpStun->Id, "198.51.100.9", 3478, packet, 4), 0);
    EXPECT_TRUE(events.empty());
    // No client of the line has this id.
    EXPECT_EQ(media.OnStunSendMsg(9999, "198.51.100.9", 3478, packet, 4), 1);
    // Received: only from the server's port while a request is outstanding.
    media.RtpStun->ServerAddress.Port = 3478;
    // No request is waiting for a reply yet, so the packet is ignored even though the server's
    // address and port fit.
    media.StunMessageReceived("192.0.2.1%3", media.LocalRtpPort, "198.51.100.9", 3478, STUN_RTP,
                              packet, 4);
    EXPECT_EQ(media.RtpStun->Received, 0u);
    // With a request waiting, the packet from port 3479 is still refused and the one from 3478 is
    // counted, which makes one in all.
    media.RtpStun->RequestOutstanding = true;
    media.StunMessageReceived("192.0.2.1", media.LocalRtpPort, "198.51.100.9", 3479, STUN_RTP,
                              packet, 4);
    media.StunMessageReceived("192.0.2.1", media.LocalRtpPort, "198.51.100.9", 3478, STUN_RTP,
                              packet, 4);
    EXPECT_EQ(media.RtpStun->Received, 1u);
    // STUN success sets the advertised address unless ICE follows.
    media.RtpStun->MappedAddress.Host = "203.0.113.7", media.RtpStun->MappedAddress.Port = 6000;
    EXPECT_EQ(media.OnStunCompleted(media.RtpStun->Id, true), 0);
    EXPECT_EQ(media.SdpRtpAddress.Text, "203.0.113.7");
    EXPECT_EQ(media.SdpRtpPort, 6000);
    EXPECT_EQ(media.OnStunCompleted(media.RtpStun->Id, true), 1);  // done already
    media.IceAfterStun = true;
    media.RtcpStun->MappedAddress.Host = "203.0.113.7";
    // The advertised port has to stay as it was, because ICE will choose the address. The client
    // is marked as done all the same.
    const uint16_t before = media.SdpRtcpPort;
    EXPECT_EQ(media.OnStunCompleted(media.RtcpStun->Id, true), 0);
    EXPECT_EQ(media.SdpRtcpPort, before);
    EXPECT_TRUE(media.RtcpStunDone);
}

TEST_F(KGwSdpTest, RelayedAndCopiedSdp) {
    // The SRTP profile puts a key into the body. Equal texts below then also prove that the
    // relayed SDP carries the same key and not a newly drawn one.
    KGwSdpMedia& media = Media(call, kvatRtpSavp);
    (void)media;
    KMessage received;
    ASSERT_EQ(manager.CreateSdpBody(*call, received.h, true), 0);
    const std::string original = received.Text();
    // Keeps the body in the call's SdpHandle, from where the relaying call takes it.
    manager.CopySdpHeader(*call, *call->Sdp, received.h);
    ASSERT_NE(call->Sdp->SdpHandle, nullptr);
    KGwCall* relaying = NewCall(1);
    // This call has no media lines of its own, so its body can come only from the call on channel
    // 0.
    relaying->Sdp->RelayChannel = 0;
    KMessage relayed;
    ASSERT_EQ(manager.CreateSdpBody(*relaying, relayed.h, true), 0);
    EXPECT_EQ(relayed.Text(), original);
    EXPECT_EQ(Lines(original, "a=crypto:").size(), 1u);
    // A broken link is named.
    relaying->Sdp->RelayChannel = 2;
    // The test has put calls on channels 0 and 1 only, so the link to channel 2 leads to none.
    KLogMark mark;
    KMessage none;
    EXPECT_EQ(manager.CreateSdpBody(*relaying, none.h, true), 1);
    EXPECT_EQ(mark.Count("Failed to get relay SDP call (callid=" +
                         std::to_string(relaying->UniqueCallId) + ", relay=2)"),
              1u);
    // Audio and T.38 together are not kept.
    KMessage both;
    Received("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
             "m=audio 7000 RTP/AVP 8\r\nm=image 7002 udptl t38\r\n",
             both);
    // The pointer is compared afterwards: a refused copy must leave the body kept earlier in
    // place.
    ssc_handle* kept = call->Sdp->SdpHandle;
    manager.CopySdpHeader(*call, *call->Sdp, both.h);
    EXPECT_EQ(call->Sdp->SdpHandle, kept);
    EXPECT_EQ(mark.Count("It is not possible to copy SDP handle with audio and T.38 medias"), 1u);
}

TEST_F(KGwSdpTest, EveryBodyParsesStrictly) {
    LoadVoIP("{Codecs: [G711A, G711U, G729, iLBC, AMR, GSM, DVI4]}");
    Media(call, kvatRtpSavp);
    // A connection-oriented line with a setup role adds the setup and connection attributes to the
    // check, next to the keys of the first line and the T.38 line that follows.
    Media(call, kvatTcpRtpAvp).LocalSetup = kssaPassive;
    Media(call, kMediaProfileT38);
    // The answer is written from the state that the offer has just left on the same lines.
    for (bool offer : {true, false}) {
        const std::string text = Offer(call, offer);
        std::string error;
        EXPECT_TRUE(sipkit::test::StrictlyParsed(text, error)) << error << "\n" << text;
        KMessage back;
        Received(text, back);
        // Reads the text back and writes it again; from the s= line on, both must be equal. The
        // offset of the first text is used for both, so the lines before it must at least have the
        // same length.
        EXPECT_EQ(sipkit::WriteSdp(*back.h, 0).substr(text.find("s=")), text.substr(text.find("s=")));
    }
}

}  // namespace
}  // namespace gwtest
