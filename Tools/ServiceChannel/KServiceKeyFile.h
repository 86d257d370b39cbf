#pragma once
// Static keys of the service channel live in files of their own, as base64
// text, readable by their owner only. Nothing is compiled in.

#include <cryptopp/secblock.h>

#include <string>

// The module (provider) keeps its Diffie-Hellman private key and the
// administrator's Ed25519 public key; the host (requester) keeps the
// administrator's Ed25519 private key and one Diffie-Hellman public value
// per module, named after the module's serial number.
struct KServiceKeyFiles {
    std::string ownPrivateKey;  // provider: 20-byte exponent; requester: Ed25519 key
    std::string peerPublicKey;  // provider: Ed25519 key; requester: 128-byte group element

    static constexpr size_t kMaxSerial = 64;

    // The usual names inside a configuration folder.
    static KServiceKeyFiles Requester(const std::string& folder, const std::string& serial);
    static KServiceKeyFiles Provider(const std::string& folder);
    // The host's file of a module's public value; a serial that could not be
    // a file name (anything but letters, digits, '-' and '_') raises
    // KTemplateException<ServiceProtocol>.
    static std::string ModulePublicKey(const std::string& folder, const std::string& serial);
    static bool IsSerial(const std::string& serial);
};

class KServiceKeyFile {
public:
    // Reads and decodes a key; refuses a symbolic link, a file that is not
    // a regular file, one that another user owns or that others may read or
    // write, and a key of the wrong length, each with
    // KTemplateException<ServiceProtocol>.
    static CryptoPP::SecByteBlock Read(const std::string& path, size_t length);
    static CryptoPP::SecByteBlock ReadPrivateKey(const std::string& path);
    static CryptoPP::SecByteBlock ReadPublicKey(const std::string& path);

    // Creates a new key file of mode 0600; an existing file is not replaced.
    static void Write(const std::string& path, const CryptoPP::SecByteBlock& key);

    static std::string Encode(const CryptoPP::SecByteBlock& key);
    static CryptoPP::SecByteBlock Decode(const std::string& text);
};
