#pragma once
// The administrator's Ed25519 key of the service channel: the requester
// signs every exchange with it, and a module obeys only that signature. The
// signatures are those of the signed boot-file list (RFC 8032); the keys
// live in key files like the channel's other keys (base64 of 32 bytes).

#include <string>

class KServiceSignature {
public:
    static constexpr size_t kKeyLength = 32;

    // A key (signing or verifying) of a key file, as 64 hex digits; refused
    // as KServiceKeyFile::Read refuses.
    static std::string ReadKey(const std::string& path);

    // The 64-byte signature; empty for a malformed key.
    static std::string Sign(const std::string& message, const std::string& signingKeyHex);
    static bool Verify(const std::string& message, const std::string& signature,
                       const std::string& verifyingKeyHex);

    // A fresh pair, written as two new key files of mode 0600.
    static void WritePair(const std::string& signingPath, const std::string& verifyingPath);
};
