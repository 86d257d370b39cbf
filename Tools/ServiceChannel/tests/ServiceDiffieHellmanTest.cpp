/*
 * Checks the group arithmetic and the value messages against independent references. The group's
 * numbers are compared as hex text with those OpenSSL generates, and its key sizes with fixed
 * numbers. The message tests use a small protocol subclass with fixed keys, so that a sealed block
 * can be decrypted directly with AES, and odd plaintexts can be sealed and given to DecryptMsg.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/evp.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <memory>
#include <sstream>

#include "ServiceChannelFixture.h"

using namespace servicetest;

namespace {

// The RFC 5114 1024-bit group with 160-bit subgroup as OpenSSL knows it.
std::string OpenSslParameter(const char* name) {
    // The DHX type is the one whose parameters include the subgroup order q, which the caller also
    // asks for.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    // The order matters: the context must be set up for parameter generation before the RFC 5114
    // group can be chosen. Choice 1 is the group with a 1024-bit p and a 160-bit q. Failures
    // return a text that is no hex number, so the comparison in the test fails and shows it.
    if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_dh_rfc5114(ctx.get(), 1) <= 0 || EVP_PKEY_paramgen(ctx.get(), &raw) <= 0)
        return "openssl failed";
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> params(raw, EVP_PKEY_free);
    // Starting from null makes the call allocate the number, which is then ours to free, as is the
    // hex text.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(params.get(), name, &bn) <= 0)
        return "no parameter";
    char* hex = BN_bn2hex(bn);
    std::string text(hex);
    OPENSSL_free(hex);
    BN_free(bn);
    return text;
}

std::string Hex(const CryptoPP::Integer& v) {
    std::ostringstream out;
    // Upper case matches BN_bn2hex. That function writes whole bytes while this prints no leading
    // zero, so the texts agree only for numbers whose top hex digit is not zero.
    out << std::hex << std::uppercase << v;
    std::string s = out.str();
    return s.substr(0, s.size() - 1);  // Crypto++ appends 'h'
}

}  // namespace

TEST(ServiceDiffieHellman, GroupIsTheRfc5114OneAsOpenSslPrintsIt) {
    EXPECT_EQ(Hex(ServiceGroupPrime()), OpenSslParameter(OSSL_PKEY_PARAM_FFC_P));
    EXPECT_EQ(Hex(ServiceGroupGenerator()), OpenSslParameter(OSSL_PKEY_PARAM_FFC_G));
    EXPECT_EQ(Hex(ServiceGroupOrder()), OpenSslParameter(OSSL_PKEY_PARAM_FFC_Q));
}

TEST(ServiceDiffieHellman, DomainValidatesAndHasTheDocumentedSizes) {
    CryptoPP::DH& dh = GetDiffieHellman();
    // Two calls must give the same object: the domain is shared, not rebuilt for each caller.
    EXPECT_EQ(&dh, &GetDiffieHellman());
    // The private key is as long as the 160-bit order (20 bytes); public and agreed values are as
    // long as the 1024-bit prime (128 bytes).
    EXPECT_EQ(dh.PrivateKeyLength(), 20u);
    EXPECT_EQ(dh.PublicKeyLength(), 128u);
    EXPECT_EQ(dh.AgreedValueLength(), 128u);
    const KeyPair pair = NewKeyPair();
    EXPECT_TRUE(IsServiceGroupElement(pair.publicKey, pair.publicKey.size()));
    EXPECT_TRUE(IsServicePrivateKey(pair.privateKey, pair.privateKey.size()));
}

// A protocol end with direct access to its exchange keys, to build value
// messages that no role sends.
class ValueProbe : public ServiceProtocol {
public:
    ValueProbe() : ServiceProtocol(nullptr) {
        // Each literal has exactly 16 characters, and the length is passed because Assign copies
        // raw bytes without the closing zero.
        cek.Assign(reinterpret_cast<const CryptoPP::byte*>("0123456789abcdef"), 16);
        macKey.Assign(reinterpret_cast<const CryptoPP::byte*>("fedcba9876543210"), 16);
        exchangeNonce.Assign(reinterpret_cast<const CryptoPP::byte*>("nonce of exchang"), 16);
    }
    SecByteBlock ProcessData(const SecByteBlock&, const KServicePeer&) override {
        return SecByteBlock();
    }
    // Seals any short plaintext the way a value would be sealed. The default padding fills it up
    // to one AES block, so plain may have at most 15 bytes: 16 would already give a second block,
    // and Seal gets a pointer without a length.
    SecByteBlock SealPlain(const std::string& plain, Message message) {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(cek, cek.size());
        std::string encrypted;
        // The source pumps everything through in its constructor and owns the attached filter and
        // sink, so encrypted is complete after this statement and nothing needs deleting.
        CryptoPP::StringSource(
            plain, true,
            new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(encrypted)));
        return Seal(message, reinterpret_cast<const CryptoPP::byte*>(encrypted.data()));
    }

private:
    void ResetImpl() override {}
};

TEST(ServiceValueMessage, LayoutAndShortPlaintexts) {
    ValueProbe probe;
    // 1000 is 0x3E8, so its four little-endian bytes are E8 03 00 00.
    const SecByteBlock sealed = probe.EncryptMsg(1000, ServiceProtocol::msgCommand);
    ASSERT_EQ(sealed.size(), 32u);
    // Body: one AES block of 1000 little-endian and twelve bytes of 0x0C.
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(
        reinterpret_cast<const CryptoPP::byte*>("0123456789abcdef"), 16);
    CryptoPP::byte plain[16];
    aes.ProcessData(plain, sealed, 16);
    const CryptoPP::byte expected[16] = {0xE8, 0x03, 0,  0,  12, 12, 12, 12,
                                         12,   12,   12, 12, 12, 12, 12, 12};
    EXPECT_TRUE(std::equal(plain, plain + 16, expected));
    EXPECT_EQ(probe.DecryptMsg(sealed, ServiceProtocol::msgCommand), 1000u);

    // Plaintext bytes that are missing count as 0xFF: 34 12 fills the low half and the upper half
    // stays FFFF.
    EXPECT_EQ(probe.DecryptMsg(probe.SealPlain("\x34\x12", ServiceProtocol::msgAnswer),
                               ServiceProtocol::msgAnswer),
              0xFFFF1234u);
    // Only the first four bytes count, lowest first; the fifth, 05, is ignored without an error.
    EXPECT_EQ(probe.DecryptMsg(probe.SealPlain("\x01\x02\x03\x04\x05", ServiceProtocol::msgAnswer),
                               ServiceProtocol::msgAnswer),
              0x04030201u);
    EXPECT_EQ(probe.DecryptMsg(probe.SealPlain("", ServiceProtocol::msgAnswer),
                               ServiceProtocol::msgAnswer),
              0xFFFFFFFFu);
}
