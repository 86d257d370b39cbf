#pragma once
// What the SDP of a call needs beside its records: addresses between text
// and the stack's SDP form, the SDES key and salt (RFC 4568 6.1: 16 bytes
// of master key and 14 of salt, base64) and the certificate fingerprint of
// DTLS-SRTP (RFC 8122 5). Keys are never logged.

#include <array>
#include <cstdint>

#include "ROzozi/KLogContext.h"
#include "ROzozi/kstring.h"
#include "sipkit/KSdp.h"

namespace voip {

struct KGwSdpCrypto;

inline constexpr size_t kSdesKeyLength = 30;
inline constexpr size_t kSdesKeyTextLength = 40;

// IPv4 or IPv6 bytes, a name as text; none for an empty text.
sipkit::KSdpAddress SdpAddressOf(const rozozi::kstring& text);
rozozi::kstring SdpAddressText(const sipkit::KSdpAddress& address);

// A new key and salt from RAND_bytes into the crypto record (suite
// AES_CM_128_HMAC_SHA1_80); 0, or the reason logged in the call's context and 1.
int GenerateSdesKey(KGwSdpCrypto& crypto, const KLogContext& log);
// The decoded size of a base64 key of at most 64 bytes, -1 for a text that
// is no base64 or decodes to more.
int DecodeSdesKey(const rozozi::kstring& text, std::array<uint8_t, 64>& bytes);

struct KGwFingerprint {
    rozozi::kstring HashName;  // "SHA-256" ...
    rozozi::kstring Digest;    // upper-case hex pairs joined by ':'
};
// The fingerprint of the PEM certificate in the file, with the hash of its
// signature algorithm (SHA-1 when none is known); 0, or logged in the
// call's context and 1.
int CertificateFingerprint(const rozozi::kstring& file, const KLogContext& log,
                           KGwFingerprint& out);

}  // namespace voip
