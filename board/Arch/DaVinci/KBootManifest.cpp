#include "board/Arch/DaVinci/KBootManifest.h"

#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <fstream>
#include <sstream>

namespace {
constexpr size_t kSumDigits = 64;
// Ed25519 (RFC 8032): 32-byte keys, 64-byte signatures.
constexpr size_t kKeyBytes = 32, kSignatureBytes = 64;

bool FromHex(const std::string& hex, size_t bytes, std::string& out) {
    if (hex.size() != 2 * bytes ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out.clear();
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
    return out.size() == bytes;
}

std::string ToHex(const std::string& bytes) {
    std::string hex;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    return hex;
}

std::string FileBytes(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    // In one piece: the package is tens of MB.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
}  // namespace

std::string KBootManifest::Sha256Hex(const std::string& bytes) {
    std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    CryptoPP::SHA256().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                       reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                       bytes.size());
    return ToHex(digest);
}

bool KBootManifest::Verify(const std::string& message, const std::string& signature,
                           const std::string& publicKeyHex) {
    std::string key;
    if (signature.size() != kSignatureBytes || !FromHex(publicKeyHex, kKeyBytes, key))
        return false;
    CryptoPP::ed25519::Verifier verifier(reinterpret_cast<const CryptoPP::byte*>(key.data()));
    return verifier.VerifyMessage(
        reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size(),
        reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
}

bool KBootManifest::Load(const std::string& manifest, const std::string& signature,
                         const std::string& publicKeyHex) {
    sums.clear();
    loaded = false;
    if (!Verify(manifest, signature, publicKeyHex))
        return false;
    std::map<std::string, std::string> read;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        if (line.size() < kSumDigits + 3 || line.compare(kSumDigits, 2, "  ") != 0)
            return false;
        std::string sum = line.substr(0, kSumDigits), raw;
        if (!FromHex(sum, kSumDigits / 2, raw))
            return false;
        read[line.substr(kSumDigits + 2)] = sum;
    }
    sums = std::move(read);
    loaded = true;
    return true;
}

bool KBootManifest::Check(const std::string& name, const std::string& path) const {
    const auto listed = sums.find(name);
    if (!loaded || listed == sums.end())
        return false;
    bool ok = false;
    const std::string bytes = FileBytes(path, ok);
    return ok && Sha256Hex(bytes) == listed->second;
}

std::string KBootManifest::Make(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& [name, bytes] : files)
        text += Sha256Hex(bytes) + "  " + name + "\n";
    return text;
}

std::string KBootManifest::Sign(const std::string& manifest, const std::string& privateKeyHex) {
    std::string key;
    if (!FromHex(privateKeyHex, kKeyBytes, key))
        return {};
    CryptoPP::ed25519::Signer signer(reinterpret_cast<const CryptoPP::byte*>(key.data()));
    CryptoPP::AutoSeededRandomPool random;
    std::string signature(kSignatureBytes, '\0');
    signer.SignMessage(random, reinterpret_cast<const CryptoPP::byte*>(manifest.data()),
                       manifest.size(), reinterpret_cast<CryptoPP::byte*>(signature.data()));
    return signature;
}

KBootManifest::KeyPair KBootManifest::MakeKeys() {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::ed25519::Signer signer;
    signer.AccessPrivateKey().GenerateRandom(random);
    const auto& key = dynamic_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
    const auto bytes = [](const CryptoPP::byte* data) {
        return std::string(reinterpret_cast<const char*>(data), kKeyBytes);
    };
    return {ToHex(bytes(key.GetPrivateKeyBytePtr())), ToHex(bytes(key.GetPublicKeyBytePtr()))};
}
