/*
 * Converts SDP addresses between text and the stack's typed byte form, creates and decodes base64
 * SRTP keys, and hashes a PEM certificate for DTLS. The functions share no state and can be called
 * in any order. Those that can fail write their result only after the last check has passed, so
 * the caller's earlier value survives a failure. Key generation and certificate hashing log the
 * reason themselves, while decoding only returns -1.
 */
#include "gw/KGwSdpText.h"
#include "vx9results.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <strings.h>

#include <cstring>
#include <memory>

#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "gw/KIPCommon.h"

namespace voip {

namespace {

struct KHash {
    const char* search;  // in the signature algorithm's long name
    const char* name;
    const EVP_MD* (*md)();
};
// The first entry is the fallback in CertificateFingerprint, so SHA-1 has to stay in front.
constexpr KHash kHashes[] = {
    {"sha1", "SHA-1", EVP_sha1},       {"sha224", "SHA-224", EVP_sha224},
    {"sha256", "SHA-256", EVP_sha256}, {"sha384", "SHA-384", EVP_sha384},
    {"sha512", "SHA-512", EVP_sha512}, {"md5", "MD5", EVP_md5},
};

}  // namespace

// IP forms are tried first; any other text is kept as a name without a check of its syntax. An
// empty text returns the default record, which callers treat as no address.
sipkit::KSdpAddress SdpAddressOf(const rozozi::kstring& text) {
    sipkit::KSdpAddress a;
    if (text.empty())
        return a;
    if (KIPCommon::IsIPv4(text)) {
        const KIPCommon::IPv4Bytes b = KIPCommon::GetIPv4(text);
        a.type = sipkit::KSdpAddress::IPv4;
        memcpy(a.bytes.data(), b.data(), b.size());
    } else if (KIPCommon::IsIPv6(text)) {
        const KIPCommon::IPv6Bytes b = KIPCommon::GetIPv6(text);
        a.type = sipkit::KSdpAddress::IPv6;
        memcpy(a.bytes.data(), b.data(), b.size());
    } else {
        a.type = sipkit::KSdpAddress::Name;
        a.text = text;
    }
    return a;
}

// The reverse of SdpAddressOf. A record without an address gives an empty text.
rozozi::kstring SdpAddressText(const sipkit::KSdpAddress& a) {
    if (a.type == sipkit::KSdpAddress::IPv4) {
        KIPCommon::IPv4Bytes b;
        memcpy(b.data(), a.bytes.data(), b.size());
        return KIPCommon::GetIPv4(b);
    }
    if (a.type == sipkit::KSdpAddress::IPv6) {
        KIPCommon::IPv6Bytes b;
        memcpy(b.data(), a.bytes.data(), b.size());
        return KIPCommon::GetIPv6(b);
    }
    if (a.type == sipkit::KSdpAddress::Name)
        return a.text;
    return {};
}

int GenerateSdesKey(KGwSdpCrypto& crypto, const KLogContext& log) {
    std::array<uint8_t, kSdesKeyLength> key{};
    if (RAND_bytes(key.data(), int(key.size())) != 1) {
        log.With("err=%d", int(ERR_get_error())).Notice("Failed to generate key/salt");
        return ksFail;
    }
    // Four characters per three bytes, no line breaks: 40 for 30 bytes.
    char text[kSdesKeyTextLength + 4] = {};
    // EVP_EncodeBlock also writes a closing zero, so 30 bytes need 41 characters; the buffer has
    // 44.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text), key.data(), int(key.size()));
    if (n != int(kSdesKeyTextLength)) {
        log.With("size=%d, expected=%d", n, int(kSdesKeyTextLength))
            .Notice("Failed to convert key/salt to base64");
        OPENSSL_cleanse(key.data(), key.size());
        return ksFail;
    }
    crypto.Suite = kscsAesCm128HmacSha1_80;
    // Clears the whole field first, so that no bytes of an earlier key remain behind the 30 new
    // ones.
    crypto.Key.fill(0);
    memcpy(crypto.Key.data(), key.data(), key.size());
    crypto.KeyLength = uint16_t(key.size());
    crypto.KeyText = text;
    // A plain memset on locals about to go out of scope may be dropped by the optimizer;
    // OPENSSL_cleanse is not.
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(text, sizeof text);
    return ksSuccess;
}

int DecodeSdesKey(const rozozi::kstring& text, std::array<uint8_t, 64>& bytes) {
    // 88 characters are the most that fit 64 bytes; padding only at the end.
    if (text.empty() || text.size() % 4 != 0 || text.size() > 88)
        return -1;
    // 88 characters decode to 66 bytes with padding counted as data, hence two more than the
    // result can hold.
    unsigned char out[66] = {};
    const int n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data()),
                                  int(text.size()));
    if (n < 0)
        return -1;
    // EVP_DecodeBlock counts padding as zero bytes, so it has to be subtracted. 40 characters
    // without '=' give 30 bytes; 88 characters ending in "==" give 66 - 2 = 64. With a single '='
    // the size is 65, which is refused.
    int padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i)
        ++padding;
    const int size = n - padding;
    if (size < 0 || size > 64)
        return -1;
    bytes.fill(0);
    memcpy(bytes.data(), out, size_t(size));
    OPENSSL_cleanse(out, sizeof out);
    return size;
}

int CertificateFingerprint(const rozozi::kstring& file, const KLogContext& log,
                           KGwFingerprint& out) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!cert) {
        // The reasons OpenSSL queued on this thread are not read here; left
        // behind, a later line of another failure would tell them as its own.
        ERR_clear_error();
        log.Notice("Could not load certificate");
        return ksFail;
    }
    // Used whenever the signature algorithm names no listed hash. An Ed25519 certificate, for
    // example, ends up with SHA-1 and a notice, not with a failure.
    const KHash* hash = &kHashes[0];
    const int nid = X509_get_signature_nid(cert.get());
    const char* longName = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    if (nid == NID_undef) {
        log.Notice("Failed to find signature algorithm name");
    } else if (!longName) {
        log.Notice("Unable to find signature algorithm name");
    } else {
        // Searched without regard to case: ECDSA names write "SHA256".
        const KHash* found = nullptr;
        for (const KHash& h : kHashes)
            if (!found && strcasestr(longName, h.search))
                found = &h;
        if (found)
            hash = found;
        else
            log.Notice("Unsupported fingerprint hash type");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest covers the certificate's DER form, so the layout of the PEM file has no influence
    // on it.
    if (X509_digest(cert.get(), hash->md(), digest, &length) != 1 || length == 0) {
        ERR_clear_error();
        log.Notice("Could not produce fingerprint from certificate");
        return ksFail;
    }
    out.HashName = hash->name;
    out.Digest.clear();
    // The separator goes before every byte but the first, giving text like "0A:FF:3C". A SHA-256
    // digest of 32 bytes makes 95 characters.
    for (unsigned int i = 0; i < length; ++i)
        out.Digest.AppendFormat(i ? ":%02X" : "%02X", digest[i]);
    return ksSuccess;
}

}  // namespace voip
