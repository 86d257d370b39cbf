#pragma once
// A fresh Ed25519 key pair as the package build keeps it: private and
// public key in hex.

#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

#include <string>

namespace board::test {

struct KManifestKeys {
    KManifestKeys() {
        CryptoPP::AutoSeededRandomPool random;
        CryptoPP::ed25519::Signer signer;
        signer.AccessPrivateKey().GenerateRandom(random);
        const auto& key = dynamic_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
        privateHex = Hex(key.GetPrivateKeyBytePtr());
        publicHex = Hex(key.GetPublicKeyBytePtr());
    }
    static std::string Hex(const CryptoPP::byte* key) {
        std::string hex;
        CryptoPP::StringSource(key, 32, true,
                               new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
        return hex;
    }
    std::string privateHex, publicHex;
};

}  // namespace board::test
