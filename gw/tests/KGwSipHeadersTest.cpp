// Shared headers of outgoing messages, URI escaping, SIP-I parts, digest
// challenges and credentials, and the session parameters handed to the
// stack.

#include <yaml-cpp/yaml.h>

#include "ROzozi/KConfig.h"
#include "gw/KGwUserApplication.h"
#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"

namespace gwtest {
namespace {

using namespace voip;
using App = KGwUserApplication;

void LoadVoIP(const char* yaml) {
    config::KConfig<config::VoIPConfig>::instance()->LoadConfig(YAML::Load(yaml));
}
constexpr const char* kDefaults = "{ReplaceEscapedChars: true, UriUserParam: 0, UriTransportParam: false}";

struct KHandle {
    KHandle() { ssc_init_handle(h, sipkit::SSC_M_ID_INVITE); }
    ~KHandle() { ssc_free_handle(h); }
    const ssc_header* Get(uint16_t id, int slot = 0) const { return ssc_parse_header(h, id, slot, 1); }
    size_t Count(uint16_t id) const {
        size_t n = 0;
        for (const ssc_header& x : h->headers)
            n += x.id == id;
        return n;
    }
    ssc_handle* h = ssc_alloc_handle();
};

class KGwSipHeadersTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        LoadVoIP(kDefaults);
        KGwInterfaceAddress a = Address("fe80::1");
        a.ScopeId = 7;
        a.TlsPort = 5061;
        userAgent = manager.AddUserAgent(a);
        profile = userAgent->AddProfile("192.0.2.1");
        call = userAgent->AddCall(profile, 0xFFFF);
    }
    void TearDown() override {
        LoadVoIP(kDefaults);
        KGwManagerTest::TearDown();
    }
    KGwUserAgent* userAgent = nullptr;
    KGwProfile* profile = nullptr;
    KGwCall* call = nullptr;
};

// A received message's headers as the kit hands them to the application.
void Received(const std::string& extra, KHandle& into) {
    const std::string text = "SIP/2.0 302 Moved\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKd1\r\n"
                             "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:b@127.0.0.1>;tag=2\r\nCall-ID: d1\r\n"
                             "CSeq: 1 INVITE\r\n" + extra + "Content-Length: 0\r\n\r\n";
    sipkit::KSipText sip;
    ASSERT_TRUE(sipkit::ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip)) << text;
    into.h->headers = sipkit::HeadersOf(sip);
}

TEST_F(KGwSipHeadersTest, EscapeEncoderKeepsTheAllowedSetAndEscapesTheRest) {
    const rozozi::kstring userSet = App::KGW_UNRESERVED + App::KGW_ESCAPED + App::KGW_USER_UNRESERVED;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b", "a%20b"},
        {"x@y", "x%40y"},
        {"~'()", "~'()"},
        {"\xE9", "%E9"},
        {"+49;x=1", "+49;x=1"},
        {"a:b", "a%3Ab"},
        // A '%' is kept only as an escape's (RFC 3261 25.1 escaped).
        {"50%", "50%25"},
        {"%4", "%254"},
        {"%zz1", "%25zz1"},
        {"a%41b", "a%41b"},
        {"%7e%", "%7e%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::ReplaceEscapedEncoder(c.in, userSet), c.out) << c.in;
    EXPECT_EQ(App::ReplaceEscapedEncoder(std::string("a\0b", 3), userSet), "a%00b");
}

TEST_F(KGwSipHeadersTest, EscapeDecoderDecodesOnceAndReportsBadEscapes) {
    const struct {
        const char* in;
        const char* out;
        const char* notice;  // the one notice it gives, or none
    } cases[] = {
        {"%41%62c", "Abc", nullptr},
        {"%2541", "%41", nullptr},
        {"%7e%7E", "~~", nullptr},
        {"%zz%41", "%zzA", "Invalid character after escaped symbol (0x7A 0x7A)"},
        {"ab%4", "ab%4", "Invalid string to replace escaped sequence (ab%4)"},
        {"ab%", "ab%", "Invalid string to replace escaped sequence (ab%)"},
    };
    for (const auto& c : cases) {
        KLogMark mark;
        EXPECT_EQ(App::ReplaceEscapedDecoder(c.in), c.out) << c.in;
        EXPECT_EQ(mark.Count("Invalid"), c.notice ? 1u : 0u) << c.in;
        if (c.notice) {
            EXPECT_EQ(mark.Count(c.notice), 1u) << c.in;
        }
    }
}

TEST_F(KGwSipHeadersTest, RInstanceIsTheParameterValue) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"transport=tcp;rinstance=ab12;x=1", "ab12"}, {"rinstance=ff", "ff"}, {"user=phone", ""}};
    for (const auto& c : cases) {
        rozozi::kstring out = "old";
        EXPECT_EQ(App::ParseParameterRInstance(c.in, out), 0);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST_F(KGwSipHeadersTest, RouteFromTheCallThenTheProfileWithLooseRouting) {
    LoadVoIP("{UriTransportParam: true}");
    call->Transport = kTransportTcp;
    profile->Proxy.Host = "192.0.2.9";
    {
        KHandle m;
        call->ProxyAddress.Host = "127.0.0.1";
        call->ProxyAddress.Port = 5070;
        ASSERT_EQ(App::SetRoute(*call, m.h), 0);
        ASSERT_TRUE(m.Get(sipkit::SSC_H_ROUTE));
        EXPECT_EQ(m.Get(sipkit::SSC_H_ROUTE)->uri.Text(), "sip:127.0.0.1:5070;transport=tcp;lr");
    }
    {
        KHandle m;
        call->ProxyAddress = KGwAddress();
        ASSERT_EQ(App::SetRoute(*call, m.h), 0);
        EXPECT_EQ(m.Get(sipkit::SSC_H_ROUTE)->uri.Text(), "sip:192.0.2.9;transport=tcp;lr");
    }
    {
        KHandle m;
        profile->Proxy.Host = "2001:db8::5";
        ASSERT_EQ(App::SetRoute(*call, m.h), 0);
        EXPECT_EQ(m.Get(sipkit::SSC_H_ROUTE)->uri.host, "[2001:db8::5]");
        EXPECT_EQ(m.Get(sipkit::SSC_H_ROUTE)->number, 7u) << "the interface's scope";
    }
    {
        KHandle m;
        profile->Proxy = KGwAddress();
        ASSERT_EQ(App::SetRoute(*call, m.h), 0);
        EXPECT_EQ(m.Count(sipkit::SSC_H_ROUTE), 0u);
    }
}

TEST_F(KGwSipHeadersTest, ExtensionHeadersGoInNameOrderAndUnsafeOnesStayOut) {
    call->HeaderExtensionsOut = {{"X-B", "2"}, {"X-A", "1"}, {"X-Bad", "v\r\nVia: x"}, {"Bad Name", "x"}};
    KHandle m;
    KLogMark mark;
    ASSERT_EQ(App::SetHeaderExtensions(*call, m.h), 0);
    ASSERT_EQ(m.Count(sipkit::SSC_H_EXTENSION), 2u);
    EXPECT_EQ(m.Get(sipkit::SSC_H_EXTENSION, 0)->name, "X-A");
    EXPECT_EQ(m.Get(sipkit::SSC_H_EXTENSION, 0)->text, "1");
    EXPECT_EQ(m.Get(sipkit::SSC_H_EXTENSION, 1)->name, "X-B");
    EXPECT_EQ(mark.Count("Invalid extension header left out"), 2u);
    EXPECT_EQ(call->HeaderExtensionsOut.size(), 4u) << "the senders empty the map";

    KHandle mf;
    call->MaxForwards = 12;
    ASSERT_EQ(App::SetMaxForwards(*call, mf.h), 0);
    EXPECT_EQ(mf.Get(sipkit::SSC_H_MAX_FORWARDS)->number, 12u);
}

TEST_F(KGwSipHeadersTest, IsupPartWithDefaultVersionAndDisposition) {
    {
        KHandle m;
        ASSERT_EQ(App::SetIsup(*call, m.h), 0);
        EXPECT_EQ(m.Count(sipkit::SSC_H_ISUP_BODY), 0u) << "no SIP-I without bytes";
    }
    ASSERT_TRUE(call->SetIsupOut({0x01, 0x00, 0x20}, ""));
    KHandle m;
    ASSERT_EQ(App::SetIsup(*call, m.h), 0);
    const ssc_header* part = m.Get(sipkit::SSC_H_ISUP_BODY);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->name, "version=itu-t92+;base=nxv3");
    EXPECT_EQ(part->params, "signal;handling=optional");
    EXPECT_EQ(part->text, std::string("\x01\x00\x20", 3));

    ASSERT_TRUE(call->SetIsupOut({0x01}, "version=ansi00"));
    KHandle given;
    ASSERT_EQ(App::SetIsup(*call, given.h), 0);
    EXPECT_EQ(given.Get(sipkit::SSC_H_ISUP_BODY)->name, "version=ansi00");

    ASSERT_TRUE(call->SetIsupOut({0x01}, "version=x\r\nVia: y"));
    KHandle unsafe;
    KLogMark mark;
    EXPECT_EQ(App::SetIsup(*call, unsafe.h), 1);
    EXPECT_TRUE(unsafe.h->headers.empty());
    EXPECT_EQ(mark.Count("Invalid SIP-I content type parameters"), 1u);
}

TEST_F(KGwSipHeadersTest, ReceivedIsupParametersAndBytes) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"version=itu-t92+;base=etsi121", "version=itu-t92+;base=etsi121"},
        {"base=itu-t92+", "base=itu-t92+"},
        {"base=nxv3;version=itu-t92+;x=1", "version=itu-t92+;base=nxv3;x=1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ssc_header body;
        body.name = c.in;
        rozozi::kstring text = "old";
        App::GetIsupParamsBody(body, text);
        EXPECT_EQ(text, c.out) << c.in;
    }
    ssc_header body;
    body.name = "version=itu-t92+";
    body.text.assign(300, '\x5A');
    body.text[271] = '\x01';
    KLogMark mark;
    App::GetIsupBody(*call, body);
    EXPECT_EQ(call->IsupInLength, KGwCall::IsupSize);
    EXPECT_EQ(call->IsupIn[271], 0x01);
    EXPECT_EQ(call->IsupInVersion, "version=itu-t92+");
    EXPECT_EQ(mark.Count("SIP-I body cut to 272 bytes"), 1u);
}

TEST_F(KGwSipHeadersTest, ChallengeParametersFromTheCallsTexts) {
    const struct {
        const char* realm;
        const char* nonce;
        const char* opaque;
        const char* stale;
        const char* algorithm;
        const char* qop;
        const char* params;  // none: no header
    } cases[] = {
        {"R", "N", "", "", "", "", "realm=\"R\", nonce=\"N\""},
        {"R", "N", "O", "TRUE", "md5", "auth", "realm=\"R\", nonce=\"N\", opaque=\"O\", stale=true, algorithm=MD5, qop=\"auth\""},
        {"R", "N", "", "yes", "SHA-256", "", "realm=\"R\", nonce=\"N\", algorithm=SHA-256"},
        {"R", "N", "", "False", "md5-SESS", "", "realm=\"R\", nonce=\"N\", stale=false, algorithm=MD5-sess"},
        {"a\"b", "N", "", "", "", "", "realm=\"a\\\"b\", nonce=\"N\""},
        {"R", "", "O", "", "", "", nullptr},
        {"", "N", "", "", "", "", nullptr},
    };
    for (const auto& c : cases) {
        call->ChallengeRealm = c.realm;
        call->ChallengeNonce = c.nonce;
        call->ChallengeOpaque = c.opaque;
        call->ChallengeStale = c.stale;
        call->ChallengeAlgorithm = c.algorithm;
        call->ChallengeQop = c.qop;
        for (bool proxy : {false, true}) {
            KHandle m;
            ASSERT_EQ(App::SetAuthenticate(*call, m.h, proxy), 0);
            const uint16_t id = proxy ? sipkit::SSC_H_PROXY_AUTHENTICATE : sipkit::SSC_H_WWW_AUTHENTICATE;
            EXPECT_EQ(m.h->headers.size(), c.params ? 1u : 0u) << c.realm << c.nonce;
            if (!c.params)
                continue;
            ASSERT_TRUE(m.Get(id));
            EXPECT_EQ(m.Get(id)->name, "Digest");
            EXPECT_EQ(m.Get(id)->params, c.params);
        }
    }
}

TEST_F(KGwSipHeadersTest, CredentialsFromProxyAuthorizationWinAndOtherSchemesAreIgnored) {
    KHandle m;
    ssc_header* a = ssc_alloc_header_id(m.h, sipkit::SSC_H_AUTHORIZATION, 1);
    a->name = "Digest";
    a->params = "username=\"bob\", realm=\"r1\", nonce=\"n1\", uri=\"sip:x\", response=\"abc\", nc=00000001";
    ssc_header* p = ssc_alloc_header_id(m.h, sipkit::SSC_H_PROXY_AUTHORIZATION, 1);
    p->name = "Digest";
    p->params = "username=\"carol\",realm=\"r2, b\",nonce=\"n2\",uri=\"sip:y\",response=\"def\","
                "algorithm=md5-sess,cnonce=\"c\",opaque=\"o\",qop=AUTH,nc=0000000a";
    App::GetAuthorizationHeader(*call, m.h);
    EXPECT_EQ(call->CredentialUsername, "carol");
    EXPECT_EQ(call->CredentialRealm, "r2, b");
    EXPECT_EQ(call->CredentialNonce, "n2");
    EXPECT_EQ(call->CredentialUri, "sip:y");
    EXPECT_EQ(call->CredentialResponse, "def");
    EXPECT_EQ(call->CredentialAlgorithm, "MD5-sess");
    EXPECT_EQ(call->CredentialCnonce, "c");
    EXPECT_EQ(call->CredentialOpaque, "o");
    EXPECT_EQ(call->CredentialQop, "auth");
    EXPECT_EQ(call->CredentialNonceCount, "0000000a");

    KHandle basic;
    ssc_header* b = ssc_alloc_header_id(basic.h, sipkit::SSC_H_AUTHORIZATION, 1);
    b->name = "Basic";
    b->params = "username=\"x\"";
    App::GetAuthorizationHeader(*call, basic.h);
    EXPECT_EQ(call->CredentialUsername, "");
    EXPECT_EQ(call->CredentialNonceCount, "");
}

TEST_F(KGwSipHeadersTest, ClientSideAuthorizationAndChallengeTexts) {
    call->CredentialUsername = "bob";
    call->CredentialRealm = "r";
    call->CredentialNonce = "n";
    call->CredentialUri = "sip:x";
    call->CredentialResponse = "0123";
    call->CredentialAlgorithm = "md5";
    call->CredentialQop = "auth";
    call->CredentialNonceCount = "0000000a";
    {
        KHandle m;
        ASSERT_EQ(App::SetAuthorization(*call, m.h, true), 0);
        ASSERT_TRUE(m.Get(sipkit::SSC_H_PROXY_AUTHORIZATION));
        EXPECT_EQ(m.Get(sipkit::SSC_H_PROXY_AUTHORIZATION)->params,
                  "username=\"bob\", realm=\"r\", nonce=\"n\", uri=\"sip:x\", response=\"0123\", algorithm=MD5, "
                  "qop=auth, nc=0000000a");
    }
    {
        call->CredentialNonceCount = "ten";
        KHandle m;
        ASSERT_EQ(App::SetAuthorization(*call, m.h, false), 0);
        EXPECT_EQ(m.Get(sipkit::SSC_H_AUTHORIZATION)->params.find("nc="), std::string::npos);
    }
    {
        // With the profile's own credentials the stack answers.
        profile->AuthorizationUser = "bob";
        profile->Credential = "pw";
        profile->Realm = "r";
        KHandle m;
        ASSERT_EQ(App::SetAuthorization(*call, m.h, false), 0);
        EXPECT_TRUE(m.h->headers.empty());
    }

    KHandle in;
    Received("WWW-Authenticate: Digest realm=\"w\", nonce=\"wn\", qop=\"auth\"\r\n"
             "Proxy-Authenticate: Digest realm=\"p\", domain=\"sip:d\", nonce=\"pn\", opaque=\"o\", stale=TRUE, "
             "algorithm=md5-sess\r\n",
             in);
    App::GetAuthenticateHeader(*call, in.h);
    EXPECT_EQ(call->ChallengeRealm, "p");
    EXPECT_EQ(call->ChallengeDomain, "sip:d");
    EXPECT_EQ(call->ChallengeNonce, "pn");
    EXPECT_EQ(call->ChallengeOpaque, "o");
    EXPECT_EQ(call->ChallengeStale, "true");
    EXPECT_EQ(call->ChallengeAlgorithm, "MD5-sess");
    EXPECT_EQ(call->ChallengeQop, "") << "the Proxy-Authenticate wins whole";
}

TEST_F(KGwSipHeadersTest, RegisterIdentitiesAreTheAddressOfRecordWithCredentials) {
    profile->User = "alice";
    profile->Domain.Host = "127.0.0.1";
    profile->RInstance = "9f2c";
    profile->AuthorizationUser = "alice";
    profile->Credential = "secret";
    profile->Realm = "example";
    call->Transport = kTransportUdp;
    KHandle m;
    ASSERT_EQ(App::FillSessionParams(*call, m.h, true, true), 0);
    EXPECT_EQ(m.Get(sipkit::SSC_H_FROM)->uri.Text(), "sip:alice@127.0.0.1");
    EXPECT_EQ(m.Get(sipkit::SSC_H_TO)->uri.Text(), "sip:alice@127.0.0.1");
    EXPECT_EQ(m.Get(sipkit::SSC_H_CONTACT)->uri.Text(), "sip:alice@[fe80::1]:5060;rinstance=9f2c");
    EXPECT_EQ(m.Get(sipkit::SSC_H_VIA)->name, "UDP");
    EXPECT_EQ(m.Get(sipkit::SSC_H_VIA)->uri.host, "[fe80::1]");
    EXPECT_EQ(m.Get(sipkit::SSC_H_VIA)->uri.port, 5060);
    const ssc_header* auth = m.Get(sipkit::SSC_H_USER_AUTH);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->name, "example");
    EXPECT_EQ(auth->display, "alice");
    EXPECT_EQ(auth->text, "secret");

    for (rozozi::kstring* missing : {&profile->AuthorizationUser, &profile->Credential, &profile->Realm}) {
        const rozozi::kstring kept = *missing;
        missing->clear();
        KHandle without;
        ASSERT_EQ(App::FillSessionParams(*call, without.h, true, true), 0);
        EXPECT_EQ(without.Count(sipkit::SSC_H_USER_AUTH), 0u);
        *missing = kept;
    }
}

TEST_F(KGwSipHeadersTest, CallIdentitiesWithUriParametersEscapingAndExternalAddress) {
    LoadVoIP("{UriUserParam: 1, UriTransportParam: true, ReplaceEscapedChars: true}");
    call->Transport = kTransportTcp;
    KGwAddress local;
    local.User = "a b";
    local.Host = "192.0.2.1";
    local.DisplayName = "Me";
    call->SetLocalParty(local);
    call->RemoteParty.User = "bob";
    call->RemoteParty.Host = "2001:db8::2";
    call->RemoteParty.Port = 5062;
    {
        KHandle m;
        ASSERT_EQ(App::FillSessionParams(*call, m.h, false, true), 0);
        EXPECT_EQ(m.Get(sipkit::SSC_H_FROM)->display, "\"Me\"")
            << "a quoted-string (RFC 3261 25.1)";
        EXPECT_EQ(m.Get(sipkit::SSC_H_FROM)->uri.Text(), "sip:a%20b@192.0.2.1;user=phone;transport=tcp");
        EXPECT_EQ(m.Get(sipkit::SSC_H_TO)->uri.Text(), "sip:bob@[2001:db8::2]:5062;user=phone;transport=tcp");
        EXPECT_EQ(m.Get(sipkit::SSC_H_TO)->number, 7u) << "an IPv6 To goes with the interface's scope";
        EXPECT_EQ(m.Get(sipkit::SSC_H_CONTACT)->uri.Text(), "sip:a%20b@[fe80::1]:5060;user=phone;transport=tcp");
        EXPECT_EQ(m.Get(sipkit::SSC_H_VIA)->name, "TCP");
    }
    LoadVoIP("{UriUserParam: 2, UriTransportParam: false, ReplaceEscapedChars: false}");
    call->ExternalAddress.User = "ext";
    call->ExternalAddress.Host = "198.51.100.7";
    call->ExternalAddress.Port = 15060;
    KHandle m;
    ASSERT_EQ(App::FillSessionParams(*call, m.h, false, true), 0);
    EXPECT_EQ(m.Get(sipkit::SSC_H_FROM)->uri.Text(), "sip:a b@192.0.2.1;user=ip");
    EXPECT_EQ(m.Get(sipkit::SSC_H_CONTACT)->uri.Text(), "sip:ext@198.51.100.7:15060;user=ip");
    EXPECT_EQ(m.Get(sipkit::SSC_H_VIA)->uri.host, "198.51.100.7");
    EXPECT_EQ(m.Get(sipkit::SSC_H_VIA)->uri.port, 15060);

    KHandle noContact;
    ASSERT_EQ(App::FillSessionParams(*call, noContact.h, false, false), 0);
    EXPECT_EQ(noContact.Count(sipkit::SSC_H_CONTACT) + noContact.Count(sipkit::SSC_H_VIA), 0u);
}

TEST_F(KGwSipHeadersTest, DiversionGoesOutWithItsParametersAndIsReadBack) {
    KVoIPDiversion busy;
    busy.display_name = "Desk";
    busy.user = "+49 30";
    busy.host = "192.0.2.7";
    busy.reason = "user-busy";
    busy.counter = 1;
    KVoIPDiversion bare;
    bare.host = "example.org";
    bare.port = 5070;
    bare.privacy = "off";
    bare.extension = "x-a=1";
    KVoIPDiversion unsafe;
    unsafe.host = "h";
    unsafe.reason = "a\r\nVia: x";
    call->DiversionsOut = {busy, unsafe, bare};
    KHandle m;
    ASSERT_EQ(App::SetDiversion(*call, m.h), 0);
    ASSERT_EQ(m.Count(sipkit::SSC_H_DIVERSION), 2u) << "the entry with CR LF stays out";
    const ssc_header* first = m.Get(sipkit::SSC_H_DIVERSION, 0);
    EXPECT_EQ(first->display, "\"Desk\"");
    EXPECT_EQ(first->uri.Text(), "sip:+49%2030@192.0.2.7");
    EXPECT_EQ(first->params, "reason=user-busy;counter=1");
    EXPECT_EQ(m.Get(sipkit::SSC_H_DIVERSION, 1)->uri.Text(), "sip:example.org:5070");
    EXPECT_EQ(m.Get(sipkit::SSC_H_DIVERSION, 1)->params, "privacy=off;x-a=1");

    KHandle in;
    Received("Diversion: \"Desk\" <sip:%2B49%2030@192.0.2.7:5062>;reason=no-answer;counter=2;privacy=off;"
             "screen=yes;x-y=z, <tel:+4930123>;reason=unconditional\r\n",
             in);
    App::GetDiversionHeader(*call, in.h);
    ASSERT_EQ(call->DiversionsIn.size(), 2u);
    const KVoIPDiversion& d = call->DiversionsIn[0];
    EXPECT_EQ(d.display_name, "Desk");
    EXPECT_EQ(d.user, "+49 30");
    EXPECT_EQ(d.host, "192.0.2.7");
    EXPECT_EQ(d.port, 5062);
    EXPECT_EQ(d.reason, "no-answer");
    EXPECT_EQ(d.counter, 2);
    EXPECT_EQ(d.limit, 255);
    EXPECT_EQ(d.privacy, "off");
    EXPECT_EQ(d.screen, "yes");
    EXPECT_EQ(d.extension, "x-y=z");
    EXPECT_EQ(call->DiversionsIn[1].user, "+4930123");
    EXPECT_EQ(call->DiversionsIn[1].port, kNoPort);
    EXPECT_EQ(call->DiversionsIn[1].reason, "unconditional");
}

TEST_F(KGwSipHeadersTest, ContactOfARedirectionTakesTheTransportsDefaultPort) {
    const struct {
        const char* contact;
        uint8_t transport;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"Contact: <sip:c@192.0.2.3>\r\n", kTransportUdp, "192.0.2.3", 5060},
        {"Contact: <sip:c@192.0.2.3>\r\n", kTransportTls, "192.0.2.3", 5061},
        {"Contact: <sip:c@[2001:db8::3]:7000>\r\n", kTransportWs, "2001:db8::3", 7000},
        {"Contact: <sip:c@h.example>\r\n", kTransportWss, "h.example", 443},
        {"", kTransportUdp, "", kNoPort},
    };
    for (const auto& c : cases) {
        KHandle in;
        Received(c.contact, in);
        const KGwAddress a = App::GetContactHeader(in.h, c.transport);
        EXPECT_EQ(a.Host, c.host) << c.contact;
        EXPECT_EQ(a.Port, c.port) << c.contact;
    }
}

TEST_F(KGwSipHeadersTest, SendToOnlyOnConnectionOrientedTransports) {
    const struct {
        uint8_t transport;
        const char* host;
        const char* sentHost;  // none: no destination
        uint16_t sentPort;
    } cases[] = {
        {kTransportUdp, "192.0.2.8", nullptr, 0},
        {kTransportTls, "2001:db8::1", "[2001:db8::1]", 5061},
        {kTransportTcp, "192.0.2.8", "192.0.2.8", 5061},
        {kTransportWs, "peer.example", "", 5061},
    };
    for (const auto& c : cases) {
        call->Transport = c.transport;
        call->SourceAddress.Host = c.host;
        call->SourceAddress.Port = 5061;
        KHandle m;
        EXPECT_EQ(App::SetSendTo(*call, m.h), 0);
        const ssc_header* to = m.Get(sipkit::SSC_H_SEND_TO);
        ASSERT_EQ(to != nullptr, c.sentHost != nullptr) << c.host;
        if (to) {
            EXPECT_EQ(to->uri.host, c.sentHost);
            EXPECT_EQ(to->uri.port, c.sentPort);
        }
    }
}

}  // namespace
}  // namespace gwtest
