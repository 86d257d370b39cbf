/*
 * Plays both ends of the service protocol in one process: what one side's ProcessData returns is
 * handed to the other side's, so a test can hold back, alter, repeat or replace a datagram between
 * two steps. An empty input starts the requester with message 1, and its empty answer to message 6
 * ends the exchange. The second argument names the sender, hence module on the requester's calls
 * and host on the provider's. Tests move time on by adding to now, and the counting handler
 * reports through two globals. Refusals are compared as exact text through ErrorOf, so a changed
 * wording fails here too.
 */
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <algorithm>

#include "ServiceChannelFixture.h"
#include "Tools/ServiceChannel/KServiceSignature.h"

using namespace servicetest;

namespace {

// Handlers are registered as plain function pointers, which can carry no state of their own, so
// the count and the last number have to live in globals.
int gCalls = 0;
unsigned gLastNumber = 0;
void CountingHandler(unsigned number) {
    ++gCalls;
    gLastNumber = number;
}
// Stands for a command that reaches its handler and fails there. The exception must not leave the
// provider's ProcessData: the requester is expected to receive a failure answer instead of this
// text.
void ThrowingHandler(unsigned) {
    throw std::runtime_error("reboot refused");
}

// A SecByteBlock built from a length alone has unspecified contents, so the zeros are written
// explicitly.
SecByteBlock Zeros(size_t length) {
    SecByteBlock bytes(length);
    std::fill(bytes.begin(), bytes.end(), CryptoPP::byte(0));
    return bytes;
}

// Bits count from the lowest bit of byte 0: bit 250 is byte 31 with mask 1 << 2, or 0x04. The
// block is taken by value, so the caller's genuine message stays intact for later use. The bit
// must be below eight times the size, as nothing checks it here.
SecByteBlock FlipBit(SecByteBlock bytes, size_t bit) {
    bytes[bit / 8] ^= CryptoPP::byte(1u << (bit % 8));
    return bytes;
}

}  // namespace

// Holds one requester and one provider, and offers helpers that stop the exchange at the points
// where tests interfere. The helpers work on the members as they are at the call, so a test may
// replace requester and run KeyTransport() again for a second exchange.
class ServiceExchangeTest : public ServiceChannelTest {
protected:
    void SetUp() override {
        ServiceChannelTest::SetUp();
        // The globals outlive a test object; without this, a count left by an earlier test in the
        // same process would spoil the comparisons.
        gCalls = 0;
        gLastNumber = 0;
        requester = NewRequester();
        provider = NewProvider();
    }
    // Runs messages 1 and 2; returns message 3 without giving it to the provider.
    SecByteBlock KeyTransport() {
        // The empty block is no datagram but the signal to begin. Afterwards the provider has
        // answered and is in state 1, waiting for message 3.
        SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
        SecByteBlock m2 = provider->ProcessData(m1, host);
        return requester->ProcessData(m2, module);
    }
    // Runs messages 1 to 4; returns message 5 without giving it to the provider.
    SecByteBlock Command() {
        // Taking message 3 moves the provider to state 2, where it accepts nothing but the 32-byte
        // command.
        SecByteBlock m4 = provider->ProcessData(KeyTransport(), host);
        return requester->ProcessData(m4, module);
    }

    // Messages 5 to 7 after the provider's confirmation m4.
    void Finish(const SecByteBlock& m4) {
        SecByteBlock m5 = requester->ProcessData(m4, module);
        // The handler runs inside this call, before message 6 is delivered, so gCalls has its
        // final value even if the answer gets lost.
        SecByteBlock m6 = provider->ProcessData(m5, host);
        EXPECT_TRUE(requester->ProcessData(m6, module).empty());
    }

    std::unique_ptr<ServiceProtocolRequester> requester;
    std::unique_ptr<ServiceProtocolProvider> provider;
};

// The undisturbed run that the other tests deviate from. The error output is captured only around
// the exchange itself.
TEST_F(ServiceExchangeTest, FullExchangeRunsTheRebootHandler) {
    EXPECT_EQ(provider->RegisterCallback(1000, CountingHandler), nullptr);
    testing::internal::CaptureStderr();
    const auto datagrams = Exchange(*requester, *provider);
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<size_t> sizes;
    for (const auto& d : datagrams)
        sizes.push_back(d.size());
    // Two public values of 128 bytes, the 96-byte key transport, then three value messages of 32
    // bytes. The closing 0 is the requester's empty answer to message 6.
    EXPECT_EQ(sizes, (std::vector<size_t>{128, 128, 96, 32, 32, 32, 0}));
    EXPECT_EQ(err, "") << "the module's console is no log";
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gLastNumber, 1000u);
    EXPECT_EQ(requester->GetState(), 0);
    EXPECT_EQ(provider->GetState(), 0);
    // Ending the exchange also clears the command the requester carried, which was 1000 as
    // gLastNumber shows.
    EXPECT_EQ(requester->GetCommand(), 0u);
}

// The requester can't tell the failures apart: a missing handler, a throwing one and a number that
// is not served all come back as -1. In each case the provider still ends the exchange and returns
// to state 0.
TEST_F(ServiceExchangeTest, AnswersFailureUnlessTheCommandHasAHandlerThatSucceeds) {
    struct Case {
        const char* what;
        uint32_t command;
        ServiceProtocolProvider::Callback handler1000;
        ServiceProtocolProvider::Callback handlerOther;
        const char* requesterError;
        int calls;
    };
    // In the third row CountingHandler is registered for 1000 and for 2000, and 2000 is sent. The
    // expected count is still 0, so registering a number is not enough to have it served.
    const Case cases[] = {
        {"no handler", 1000, nullptr, nullptr, "Command error: -1", 0},
        {"handler throws", 1000, ThrowingHandler, nullptr, "Command error: -1", 0},
        {"unserved number", 2000, CountingHandler, CountingHandler, "Command error: -1", 0},
        {"reboot", 1000, CountingHandler, nullptr, "(no error)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gCalls = 0;
        // A new pair for each row, because a handler registered on the provider would otherwise
        // carry over into the next one.
        auto r = NewRequester(c.command);
        auto p = NewProvider();
        if (c.handler1000)
            p->RegisterCallback(1000, c.handler1000);
        if (c.handlerOther)
            p->RegisterCallback(c.command, c.handlerOther);
        EXPECT_EQ(ErrorOf([&] { Exchange(*r, *p); }), c.requesterError);
        EXPECT_EQ(gCalls, c.calls);
        EXPECT_EQ(p->GetState(), 0);
    }
}

// Each call hands back what the one before it stored, so a caller can put the old handler back.
// Passing nullptr is accepted and returns the last handler like the other calls.
TEST_F(ServiceExchangeTest, RegisterCallbackReturnsThePreviousOne) {
    EXPECT_EQ(provider->RegisterCallback(1000, CountingHandler), nullptr);
    EXPECT_EQ(provider->RegisterCallback(1000, ThrowingHandler), &CountingHandler);
    EXPECT_EQ(provider->RegisterCallback(1000, nullptr), &ThrowingHandler);
}

// A damaged message 3 must cost nothing but itself. If the provider dropped the handshake on the
// first bad tag, a single forged datagram would be enough to stop a genuine requester.
TEST_F(ServiceExchangeTest, FlippedBitInKeyTransportIsRefusedAndTheExchangeSurvives) {
    provider->RegisterCallback(1000, CountingHandler);
    const SecByteBlock m3 = KeyTransport();
    // The wrapped key, the signature and the tag.
    for (size_t bit : {0u, 7u, 127u, 128u, 200u, 639u, 640u, 767u}) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(ErrorOf([&] { provider->ProcessData(FlipBit(m3, bit), host); }),
                  "Encryption keys mismatch.\n");
        EXPECT_EQ(provider->GetState(), 1);
    }
    // The genuine message still completes the exchange.
    Finish(provider->ProcessData(m3, host));
    EXPECT_EQ(gCalls, 1);
}

// Probes the limit from both sides: at 4999 ms the handshake still waits, at 5000 ms it is gone.
// GetState() alone notices the expiry; no datagram has to arrive first.
TEST_F(ServiceExchangeTest, ProviderReturnsToIdleAfterInactivity) {
    const SecByteBlock m3 = KeyTransport();
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(FlipBit(m3, 9), host); }),
              "Encryption keys mismatch.\n");
    now += 4999;
    EXPECT_EQ(provider->GetState(), 1);
    now += 1;
    EXPECT_EQ(provider->GetState(), 0);
    // Idle again: a new requester's message 1 is served.
    auto other = NewRequester();
    SecByteBlock m1 = other->ProcessData(SecByteBlock(), module);
    // Served although it comes from another address than the first handshake.
    EXPECT_EQ(provider->ProcessData(m1, KServicePeer{"10.0.0.9", 14900}).size(), 128u);
    EXPECT_EQ(provider->GetState(), 1);
}

// After message 3 the 5000 ms count for the bound state as well: 4000 leaves state 2 standing, and
// the further 1000 reach the limit.
TEST_F(ServiceExchangeTest, EveryStepRestartsTheInactivityTimer) {
    SecByteBlock m4 = provider->ProcessData(KeyTransport(), host);
    now += 4000;
    EXPECT_EQ(provider->GetState(), 2);  // armed anew by the key transport
    now += 1000;
    EXPECT_EQ(provider->GetState(), 0);
    // The requester's own timer expired too.
    EXPECT_EQ(requester->GetState(), 0);
    // The provider is idle again and expects a message 1 of 128 bytes, so the 32 bytes of message
    // 4 fail on length before their content matters.
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(m4, host); }), "Handshake error (32 != 128)\n");
}

// Message 1 carries no proof of who sent it, so its replay is answered like a new one. The
// protection lies in the provider's new value: the recorded message 3 was made for the old message
// 2 and no longer fits.
TEST_F(ServiceExchangeTest, RecordedExchangeCannotBeReplayed) {
    provider->RegisterCallback(1000, CountingHandler);
    SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
    SecByteBlock m2 = provider->ProcessData(m1, host);
    SecByteBlock m3 = requester->ProcessData(m2, module);
    SecByteBlock m4 = provider->ProcessData(m3, host);
    SecByteBlock m5 = requester->ProcessData(m4, module);
    provider->ProcessData(m5, host);
    // ASSERT rather than EXPECT, since the comparison after the replay means nothing unless the
    // handler ran exactly once before it.
    ASSERT_EQ(gCalls, 1);

    // An eavesdropper sends the recorded datagrams again from the same address.
    SecByteBlock again = provider->ProcessData(m1, host);
    EXPECT_NE(again, m2);  // a fresh ephemeral value per exchange
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(m3, host); }), "Encryption keys mismatch.\n");
    EXPECT_EQ(gCalls, 1);
}

// A value message counts only in its own exchange, from its own sender and unaltered. The wrong
// datagrams here have the right length of 32 bytes, so it is the tag that has to refuse them.
TEST_F(ServiceExchangeTest, ValueMessagesAreBoundToTheirExchangeAndPlace) {
    provider->RegisterCallback(1000, CountingHandler);
    // A genuine message 5 of the first exchange, never delivered there.
    const SecByteBlock oldCommand = Command();
    SecByteBlock m4;
    {
        // A second exchange, up to the point where the provider awaits the command.
        requester = NewRequester();
        // Command() left the provider in state 2, bound to the first exchange; it would not take
        // another message 1 without the reset.
        provider->Reset();
        SecByteBlock m3 = KeyTransport();
        m4 = provider->ProcessData(m3, host);
    }
    struct Case {
        const char* what;
        SecByteBlock datagram;
    };
    // EncryptMsg makes a command with the second exchange's own keys, so in the last row the one
    // flipped bit, in the last of the 32 bytes, is the only thing wrong.
    const Case cases[] = {
        {"command of another exchange", oldCommand},
        {"provider's own confirmation reflected", m4},
        {"flipped tag bit", FlipBit(requester->EncryptMsg(1000, ServiceProtocol::msgCommand), 250)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf([&] { provider->ProcessData(c.datagram, host); }),
                  "Message authentication failed.\n");
        EXPECT_EQ(provider->GetState(), 2);
    }
    // Length is checked ahead of the tag, so the unspecified contents of this block play no part.
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(SecByteBlock(16), host); }),
              "Message length error (16 != 32)\n");
    EXPECT_EQ(gCalls, 0);
}

// Anyone can send a valid message 1, from any source: until message 3
// verifies, each peer's handshake waits on its own, and only the verified
// exchange is bound to its peer.
TEST_F(ServiceExchangeTest, FirstMessagesOfOthersDoNotKeepTheRequesterOut) {
    provider->RegisterCallback(1000, CountingHandler);
    const KServicePeer stranger{"10.0.0.66", 14900};
    // Same address as the requester but another port: a peer is the pair of both, and this one
    // must count as somebody else.
    const KServicePeer otherPort{host.address, 14901};
    auto intruder = NewRequester();
    const auto spoof = [&](const KServicePeer& from) {
        // The reset lets the intruder produce a new message 1 each time; without it the requester
        // would already be waiting for message 2.
        intruder->Reset();
        EXPECT_EQ(provider->ProcessData(intruder->ProcessData(SecByteBlock(), module), from).size(),
                  128u);
    };
    SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
    spoof(host);  // the requester's own source, before its first message
    SecByteBlock m2 = provider->ProcessData(m1, host);
    for (const KServicePeer& who : {host, stranger, otherPort})
        spoof(who);
    // One from the first spoof, one from the requester and three from the loop make 5. Three of
    // them share the address and port of host.
    EXPECT_EQ(provider->WaitingHandshakes(), 5u);
    EXPECT_EQ(provider->GetState(), 1);
    SecByteBlock m3 = requester->ProcessData(m2, module);
    spoof(stranger);
    // Message 3 has to find its own handshake among the three waiting for host. The stranger's
    // latest made 6 in the table, and the one that verifies leaves it, hence 5 again below.
    SecByteBlock m4 = provider->ProcessData(m3, host);
    EXPECT_EQ(provider->GetState(), 2);
    EXPECT_EQ(provider->WaitingHandshakes(), 5u) << "the others still wait";
    // Bound now: nobody else gets in until the exchange ends.
    intruder->Reset();
    SecByteBlock strangeM1 = intruder->ProcessData(SecByteBlock(), module);
    for (const KServicePeer& who : {stranger, otherPort})
        EXPECT_EQ(ErrorOf([&] { provider->ProcessData(strangeM1, who); }),
                  "Datagram from " + who.ToString() +
                      " refused: exchange with 10.0.0.1:14900 in progress\n");
    // The requester, too, listens only to the provider that answered.
    EXPECT_EQ(ErrorOf([&] { requester->ProcessData(m4, stranger); }),
              "Datagram from 10.0.0.66:14900 refused: exchange with 10.0.0.7:14900 in progress\n");
    // Works with the same m4 that was just refused from the wrong peer, so that refusal did not
    // disturb the requester.
    Finish(m4);
    EXPECT_EQ(gCalls, 1);
}

// What anyone at the module's address can send the requester: its own
// public value as message 2, before and after the module's, and bytes of
// each message's length. Each is refused as not fitting, or kept as a
// candidate message 2; the module's tag picks the genuine one.
TEST_F(ServiceExchangeTest, TheRequesterDropsForgedDatagramsAndKeepsCandidateMessages2) {
    provider->RegisterCallback(1000, CountingHandler);
    // Turns the outcome into text: the refusal's own message if the datagram was dropped, a "not
    // dropped" prefix for another exception, and "taken" if it was accepted. For a drop it also
    // checks that the state is the same as before.
    const auto refused = [&](const SecByteBlock& datagram) {
        const int before = requester->GetState();
        try {
            requester->ProcessData(datagram, module);
        } catch (const ServiceDatagramRefused& e) {
            EXPECT_EQ(requester->GetState(), before);
            return std::string(e.what());
        } catch (const std::exception& e) {
            return std::string("not dropped: ") + e.what();
        }
        return std::string("taken");
    };
    // A well-formed public value that the module never sent. The requester cannot see that yet, so
    // it must answer it and go on waiting for others.
    const SecByteBlock forged2 = NewKeyPair().publicKey;
    SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
    EXPECT_EQ(refused(Zeros(32)), "Handshake error (32 != 128)\n");
    // The right length but the value 0, so it passes the length check and fails the check of the
    // value.
    EXPECT_EQ(refused(Zeros(128)), "Handshake error, could not agree.\n");
    SecByteBlock forged3 = requester->ProcessData(forged2, module);
    SecByteBlock m2 = provider->ProcessData(m1, host);
    SecByteBlock m3 = requester->ProcessData(m2, module);
    EXPECT_EQ(refused(m2), "Handshake error, message 2 again\n") << "the module's, replayed";
    SecByteBlock lateForged3 = requester->ProcessData(NewKeyPair().publicKey, module);
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(forged3, host); }), "Encryption keys mismatch.\n");
    SecByteBlock m4 = provider->ProcessData(m3, host);
    // The provider is bound by now and expects 32 bytes, so the late forgery fails on length,
    // where forged3 still failed on its keys.
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(lateForged3, host); }),
              "Message length error (96 != 32)\n");
    EXPECT_EQ(refused(FlipBit(m4, 255)), "Message authentication failed.\n");
    EXPECT_EQ(refused(Zeros(96)), "Message length error (96 != 32)\n");
    // Three candidates are open at this point: forged2, m2 and the late one. Message 4 verifies
    // only under the keys of m2, which settles the choice and moves the requester to state 3.
    SecByteBlock m5 = requester->ProcessData(m4, module);
    EXPECT_EQ(requester->GetState(), 3);
    EXPECT_EQ(refused(forged2), "Message length error (128 != 32)\n");
    EXPECT_EQ(refused(m4), "Message authentication failed.\n") << "its confirmation again";
    SecByteBlock m6 = provider->ProcessData(m5, host);
    EXPECT_TRUE(requester->ProcessData(m6, module).empty());
    EXPECT_EQ(gCalls, 1);
    // The candidates are bounded: beyond them a public value costs nothing.
    requester = NewRequester();
    requester->ProcessData(SecByteBlock(), module);
    for (size_t i = 0; i < ServiceProtocolRequester::kMaxCandidates; ++i)
        EXPECT_EQ(requester->ProcessData(NewKeyPair().publicKey, module).size(), 96u);
    // The error text shows the limit to be 16: sixteen values were each answered with a 96-byte
    // message 3, and the seventeenth is refused.
    EXPECT_EQ(refused(NewKeyPair().publicKey), "Handshake error, too many candidates (16)\n");
}

TEST_F(ServiceExchangeTest, TheHandshakeTableIsBoundedAndARequesterMayStartAgain) {
    provider->RegisterCallback(1000, CountingHandler);
    auto intruder = NewRequester();
    SecByteBlock m1 = intruder->ProcessData(SecByteBlock(), module);
    // Each message comes from its own address, so the budget per address does not interfere. None
    // of the calls may throw: a full table makes room for a newcomer instead of turning it away.
    for (uint16_t n = 1; n <= 3 * ServiceProtocolProvider::kMaxHandshakes; ++n) {
        ++now;
        provider->ProcessData(m1, KServicePeer{"10.0.1." + std::to_string(n), 14900});
    }
    EXPECT_EQ(provider->WaitingHandshakes(), ServiceProtocolProvider::kMaxHandshakes);
    // A requester whose message 2 got lost starts over from the same port:
    // its new handshake waits beside the old one.
    SecByteBlock lostAnswerM1 = requester->ProcessData(SecByteBlock(), module);
    provider->ProcessData(lostAnswerM1, host);
    requester->Reset();
    // Two handshakes now wait for host, and message 3 belongs to the newer. The provider must not
    // check it against the older one alone.
    SecByteBlock m4 = provider->ProcessData(KeyTransport(), host);
    Finish(m4);
    EXPECT_EQ(gCalls, 1);
    // Each waiting handshake ends 5000 ms after its message 1.
    now += ServiceProtocol::kInactivityMs;
    EXPECT_EQ(provider->WaitingHandshakes(), 0u);
}

// A flood of first messages from one address: beyond its budget each costs
// no arithmetic, and its handshakes displace only its own.
TEST_F(ServiceExchangeTest, FirstMessagesOfOneAddressAreBudgetedAndDisplaceOnlyTheirOwn) {
    provider->RegisterCallback(1000, CountingHandler);
    auto intruder = NewRequester();
    const SecByteBlock spoofed = intruder->ProcessData(SecByteBlock(), module);
    // Only the port changes from call to call, which shows that the budget belongs to the address
    // and not to the address and port together.
    const auto send = [&](uint16_t port) {
        return ErrorOf([&] { provider->ProcessData(spoofed, KServicePeer{"10.0.0.66", port}); });
    };
    SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
    // The requester's handshake goes in before the flood and is therefore the oldest. A table that
    // simply dropped its oldest entry would lose it.
    SecByteBlock m2 = provider->ProcessData(m1, host);
    for (uint16_t port = 1; port <= ServiceProtocolProvider::kSourceBurst; ++port)
        EXPECT_EQ(send(port), "(no error)");
    EXPECT_EQ(provider->WaitingHandshakes(), ServiceProtocolProvider::kMaxHandshakes)
        << "the requester's handshake is still one of them";
    for (uint16_t port = 100; port < 110; ++port)
        EXPECT_EQ(send(port), "Handshake refused: too many first messages from 10.0.0.66\n");
    // One millisecond short of the period nothing is granted; at the full period exactly one
    // message is. The eleven refused attempts in between did not push the refill back.
    now += ServiceProtocolProvider::kSourceRefillMs - 1;
    EXPECT_NE(send(200), "(no error)");
    now += 1;
    EXPECT_EQ(send(201), "(no error)") << "one more each refill period";
    EXPECT_NE(send(202), "(no error)");
    // This needs kSourceRefillMs to stay below the 5000 ms of inactivity, or the handshake would
    // have expired while the clock was moved.
    Finish(provider->ProcessData(requester->ProcessData(m2, module), host));
    EXPECT_EQ(gCalls, 1);
    // A quiet address gets its whole budget back.
    now += ServiceProtocolProvider::kSourceBurst * ServiceProtocolProvider::kSourceRefillMs;
    // The budget was empty, so kSourceBurst refill periods give back exactly that many messages,
    // and the next one is refused again.
    for (uint16_t port = 1; port <= ServiceProtocolProvider::kSourceBurst; ++port)
        EXPECT_EQ(send(port), "(no error)");
    EXPECT_NE(send(300), "(no error)");
}

// Whoever reads a module's flash holds its private key and the
// administrator's public key, and so computes every key of an exchange
// with that module; what it lacks is the administrator's signature.
TEST_F(ServiceExchangeTest, ARequesterBuiltFromAModulesKeysIsRefused) {
    provider->RegisterCallback(1000, CountingHandler);
    const std::string thief = Path("thief");
    std::filesystem::create_directories(thief);
    // Its own signing key with the module's public value...
    KServiceSignature::WritePair(thief + "/service-requester.key", thief + "/own.pub");
    // With the module's real public value the key agreement succeeds, so the test reaches the
    // signature check instead of failing earlier.
    KServiceKeyFile::Write(thief + "/" + ModulePublic(),
                           KServiceKeyFile::ReadPublicKey(Path(ModulePublic())));
    auto forged = std::make_unique<ServiceProtocolRequester>(
        KServiceKeyFiles::Requester(thief, kSerial), Clock());
    forged->SetCommand(1000);
    SecByteBlock m1 = forged->ProcessData(SecByteBlock(), module);
    SecByteBlock m3 = forged->ProcessData(provider->ProcessData(m1, host), module);
    // The text matters: a keys mismatch would mean the forgery failed before its signature was
    // looked at.
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(m3, host); }), "Requester signature mismatch.\n");
    EXPECT_EQ(provider->GetState(), 1) << "not bound";
    // ...or the module's own files in the requester's place.
    const std::string copied = Path("copied");
    std::filesystem::create_directories(copied);
    // The module's private key has 20 bytes where the requester's needs 32, so the constructor
    // already refuses the file and no message is sent.
    KServiceKeyFile::Write(copied + "/service-requester.key",
                           KServiceKeyFile::ReadPrivateKey(ModulePath("service-provider.key")));
    KServiceKeyFile::Write(copied + "/" + ModulePublic(),
                           KServiceKeyFile::ReadPublicKey(Path(ModulePublic())));
    EXPECT_EQ(ErrorOf([&] {
                  ServiceProtocolRequester(KServiceKeyFiles::Requester(copied, kSerial), Clock());
              }),
              "Key file " + copied + "/service-requester.key holds 20 bytes, expected 32");
    // The administrator is still served.
    Finish(provider->ProcessData(KeyTransport(), host));
    EXPECT_EQ(gCalls, 1);
}

// Swaps one key at a time to show which check catches it: a wrong administrator key in the module
// fails on the signature, a wrong module value on the host fails on the encryption keys. The party
// under test is built after its file was replaced.
TEST_F(ServiceExchangeTest, MismatchedKeysFailTheKeyTransport) {
    // The module knows another administrator.
    std::filesystem::remove(ModulePath("service-requester.pub"));
    KServiceSignature::WritePair(Path("other.key"), ModulePath("service-requester.pub"));
    auto p = NewProvider();
    SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
    SecByteBlock m3 = requester->ProcessData(p->ProcessData(m1, host), module);
    EXPECT_EQ(ErrorOf([&] { p->ProcessData(m3, host); }), "Requester signature mismatch.\n");

    // The host keeps another module's public value under this serial.
    std::filesystem::remove(Path(ModulePublic()));
    WriteKey(ModulePublic(), NewKeyPair().publicKey);
    auto r = NewRequester();
    m1 = r->ProcessData(SecByteBlock(), module);
    m3 = r->ProcessData(provider->ProcessData(m1, host), module);
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(m3, host); }), "Encryption keys mismatch.\n");
}

TEST_F(ServiceExchangeTest, PublicValuesOutsideTheSubgroupAreRefused) {
    const CryptoPP::Integer& p = ServiceGroupPrime();
    // 0, p and p + 1 lie outside the usable range, while 1 and p - 1 would allow just one or two
    // shared values. 2 is within the range, so only a test of subgroup membership can refuse it.
    const CryptoPP::Integer values[] = {CryptoPP::Integer::Zero(),
                                        CryptoPP::Integer::One(),
                                        p - 1,
                                        p,
                                        CryptoPP::Integer::Two(),
                                        p + 1};
    for (const auto& v : values) {
        SCOPED_TRACE(v);
        SecByteBlock encoded(128);
        // Encode pads on the left, so 2 becomes 127 zero bytes followed by 0x02. A value too long
        // for the message is replaced by the largest one that 128 bytes can hold.
        if (v.MinEncodedSize() <= 128)
            v.Encode(encoded, 128);
        else
            std::fill(encoded.begin(), encoded.end(), 0xFF);
        EXPECT_EQ(ErrorOf([&] { provider->ProcessData(encoded, host); }),
                  "Handshake error, could not agree.\n");
        EXPECT_EQ(provider->GetState(), 0);
        auto r = NewRequester();
        r->ProcessData(SecByteBlock(), module);
        EXPECT_EQ(ErrorOf([&] { r->ProcessData(encoded, module); }),
                  "Handshake error, could not agree.\n");
        // The requester stays in state 1, still open for the genuine message 2. The provider above
        // stays at 0, as a refused value starts no handshake.
        EXPECT_EQ(r->GetState(), 1);
    }
}

// The expected length follows the state: an idle provider wants 128 bytes, and after message 1 the
// 95 bytes are measured against the 96 of message 3.
TEST_F(ServiceExchangeTest, PublicValuesOfTheWrongLengthAreRefused) {
    SecByteBlock m1 = requester->ProcessData(SecByteBlock(), module);
    SecByteBlock shortM1(m1.data(), 127);
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(shortM1, host); }),
              "Handshake error (127 != 128)\n");
    EXPECT_EQ(provider->GetState(), 0);
    SecByteBlock m2 = provider->ProcessData(m1, host);
    SecByteBlock longM2(m2);
    longM2 += SecByteBlock(1);
    EXPECT_EQ(ErrorOf([&] { requester->ProcessData(longM2, module); }),
              "Handshake error (129 != 128)\n");
    EXPECT_EQ(requester->GetState(), 1);
    EXPECT_EQ(ErrorOf([&] { provider->ProcessData(SecByteBlock(95), host); }),
              "Message length error (95 != 96)\n");
}

// Repeating the value after a reset would tie two exchanges to the same secret; the replay test
// checks the same for the provider's side.
TEST_F(ServiceExchangeTest, EachRequesterHandshakeTakesANewEphemeralValue) {
    SecByteBlock first = requester->ProcessData(SecByteBlock(), module);
    requester->Reset();
    SecByteBlock second = requester->ProcessData(SecByteBlock(), module);
    EXPECT_EQ(first.size(), 128u);
    EXPECT_NE(first, second);
}
