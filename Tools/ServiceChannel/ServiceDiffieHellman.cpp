/*
 * Supplies the fixed group for key agreement and the tests that a received public value or a
 * stored private key belongs to it. The domain object is built from the three constants on first
 * use and then shared by its callers, while the membership tests work on the constants directly.
 */
#include "Tools/ServiceChannel/ServiceDiffieHellman.h"

#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

#include <stdexcept>

namespace {

CryptoPP::DH BuildGroup() {
    CryptoPP::DH dh;
    dh.AccessGroupParameters().Initialize(ServiceGroupPrime(), ServiceGroupOrder(),
                                          ServiceGroupGenerator());
    // The pool is seeded without blocking; validation needs random numbers for its primality
    // tests.
    CryptoPP::AutoSeededRandomPool validationPool(false, 32);
    if (!dh.GetGroupParameters().ValidateGroup(validationPool, 3))
        throw std::runtime_error("Failed to validate prime and generator");
    // Despite its name this holds g^q mod p. As q is prime and g is not 1, a result of 1 means
    // that g has order exactly q.
    const CryptoPP::Integer order = CryptoPP::ModularExponentiation(
        ServiceGroupGenerator(), ServiceGroupOrder(), ServiceGroupPrime());
    if (order != CryptoPP::Integer::One())
        throw std::runtime_error("Failed to verify order of the subgroup");
    return dh;
}

}  // namespace

const CryptoPP::Integer& ServiceGroupPrime() {
    static const CryptoPP::Integer p(
        "0xB10B8F96A080E01DDE92DE5EAE5D54EC52C99FBCFB06A3C69A6A9DCA52D23B616073E28675A23D18"
        "9838EF1E2EE652C013ECB4AEA906112324975C3CD49B83BFACCBDD7D90C4BD7098488E9C219A73724E"
        "FFD6FAE5644738FAA31A4FF55BCCC0A151AF5F0DC8B4BD45BF37DF365C1A65E68CFDA76D4DA708DF1F"
        "B2BC2E4A4371");
    return p;
}

const CryptoPP::Integer& ServiceGroupGenerator() {
    static const CryptoPP::Integer g(
        "0xA4D1CBD5C3FD34126765A442EFB99905F8104DD258AC507FD6406CFF14266D31266FEA1E5C41564B"
        "777E690F5504F213160217B4B01B886A5E91547F9E2749F4D7FBD7D3B9A92EE1909D0D2263F80A76A6"
        "A24C087A091F531DBF0A0169B6A28AD662A4D18E73AFA32D779D5918D08BC8858F4DCEF97C2A24855E"
        "6EEB22B3B2E5");
    return g;
}

const CryptoPP::Integer& ServiceGroupOrder() {
    static const CryptoPP::Integer q("0xF518AA8781A8DF278ABA4E7D64B7CB9D49462353");
    return q;
}

CryptoPP::DH& GetDiffieHellman() {
    // If BuildGroup throws, the static stays uninitialised and the next call tries again.
    static CryptoPP::DH dh = BuildGroup();
    return dh;
}

bool IsServiceGroupElement(const CryptoPP::byte* bytes, size_t length) {
    const CryptoPP::Integer& p = ServiceGroupPrime();
    // The length must be exactly 128 bytes, so a value with its leading zero bytes cut off is
    // refused.
    if (length != size_t(p.ByteCount()))
        return false;
    const CryptoPP::Integer y(bytes, length);
    // 1 and p-1 have orders 1 and 2; agreeing on them would give a predictable secret.
    if (y <= CryptoPP::Integer::One() || y >= p - CryptoPP::Integer::One())
        return false;
    return CryptoPP::ModularExponentiation(y, ServiceGroupOrder(), p) == CryptoPP::Integer::One();
}

bool IsServicePrivateKey(const CryptoPP::byte* bytes, size_t length) {
    if (length != size_t(ServiceGroupOrder().ByteCount()))
        return false;
    const CryptoPP::Integer x(bytes, length);
    // The bytes are read as unsigned, so IsPositive excludes just zero. The length checked above
    // is 20 bytes, that of the 160-bit q.
    return x.IsPositive() && x < ServiceGroupOrder();
}
