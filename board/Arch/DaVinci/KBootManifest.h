#pragma once
// The signed list of the boot files: fetched code and data take their place
// on the module only when they are listed with their SHA-256 sum in a
// manifest whose Ed25519 signature the module's public key verifies. The
// manifest is made, and signed, where the module package is built.
//
// Manifest: text lines "<64 lower-case hex digits of SHA-256>  <file name>"
// (the form of sha256sum); signature: the 64 bytes of Ed25519 over the
// manifest's bytes; public key: 64 hex digits.

#include <map>
#include <string>

class KBootManifest {
public:
    // Takes the manifest when the signature verifies with the key; false
    // (and nothing taken) otherwise, or when a line is malformed.
    bool Load(const std::string& manifest, const std::string& signature,
              const std::string& publicKeyHex);
    // Whether the file at path is the one listed under name.
    bool Check(const std::string& name, const std::string& path) const;
    bool Loaded() const { return loaded; }

    // The manifest's text for files (name, bytes) and its signature with the
    // private key (64 hex digits): what the package build writes.
    static std::string Make(const std::map<std::string, std::string>& files);
    static std::string Sign(const std::string& manifest, const std::string& privateKeyHex);
    static std::string Sha256Hex(const std::string& bytes);
    // Whether signature is the Ed25519 signature of message under the
    // public key (64 hex digits): false for a malformed key or signature.
    static bool Verify(const std::string& message, const std::string& signature,
                       const std::string& publicKeyHex);
    // A fresh key pair of the package build, each key as 64 hex digits.
    struct KeyPair {
        std::string privateHex, publicHex;
    };
    static KeyPair MakeKeys();

private:
    std::map<std::string, std::string> sums;
    bool loaded = false;
};
