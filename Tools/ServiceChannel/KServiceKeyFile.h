#pragma once
// Static keys of the service channel live in files of their own, as base64
// text, readable by their owner only. Nothing is compiled in.

#include <cryptopp/secblock.h>

#include <string>

struct KServiceKeyFiles {
    std::string ownPrivateKey;  // 20-byte exponent
    std::string peerPublicKey;  // 128-byte group element

    // The usual names inside a configuration folder.
    static KServiceKeyFiles Requester(const std::string& folder);
    static KServiceKeyFiles Provider(const std::string& folder);
};

class KServiceKeyFile {
public:
    // Reads and decodes a key; refuses a file that others may read or
    // write, a file that is not a regular file, and a key of the wrong
    // length, each with KTemplateException<ServiceProtocol>.
    static CryptoPP::SecByteBlock Read(const std::string& path, size_t length);
    static CryptoPP::SecByteBlock ReadPrivateKey(const std::string& path);
    static CryptoPP::SecByteBlock ReadPublicKey(const std::string& path);

    // Creates a new key file of mode 0600; an existing file is not replaced.
    static void Write(const std::string& path, const CryptoPP::SecByteBlock& key);

    static std::string Encode(const CryptoPP::SecByteBlock& key);
    static CryptoPP::SecByteBlock Decode(const std::string& text);
};
