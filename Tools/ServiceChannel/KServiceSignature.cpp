/*
 * Keeps the administrator's keys as raw bytes on disk and as hex in memory, the form in which
 * signing and verifying take them. Signing, verifying and key making are passed on to
 * KBootManifest, while reading and writing go through KServiceKeyFile.
 */
#include "Tools/ServiceChannel/KServiceSignature.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <algorithm>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "board/Arch/DaVinci/KBootManifest.h"

namespace {

std::string Hex(const CryptoPP::SecByteBlock& bytes) {
    std::string hex;
    // The source pumps everything at once and deletes the filters attached to it; false selects
    // lowercase digits.
    CryptoPP::StringSource(bytes.data(), bytes.size(), true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    return hex;
}

CryptoPP::SecByteBlock Bytes(const std::string& hex) {
    CryptoPP::HexDecoder decoder;
    decoder.Put(reinterpret_cast<const CryptoPP::byte*>(hex.data()), hex.size());
    decoder.MessageEnd();
    // The decoder is asked for its output size only after MessageEnd has flushed it: 64 digits
    // give 32 bytes.
    CryptoPP::SecByteBlock bytes(size_t(decoder.MaxRetrievable()));
    decoder.Get(bytes.data(), bytes.size());
    return bytes;
}

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
}

}  // namespace

std::string KServiceSignature::ReadKey(const std::string& path) {
    return Hex(KServiceKeyFile::Read(path, kKeyLength));
}

std::string KServiceSignature::Sign(const std::string& message, const std::string& signingKeyHex) {
    return KBootManifest::Sign(message, signingKeyHex);
}

bool KServiceSignature::Verify(const std::string& message, const std::string& signature,
                               const std::string& verifyingKeyHex) {
    return KBootManifest::Verify(message, signature, verifyingKeyHex);
}

void KServiceSignature::WritePair(const std::string& signingPath,
                                  const std::string& verifyingPath) {
    KBootManifest::KeyPair pair = KBootManifest::MakeKeys();
    KServiceKeyFile::Write(signingPath, Bytes(pair.privateHex));
    // The hex copy of the private key is overwritten once its file is written, before the public
    // half is handled.
    Wipe(pair.privateHex);
    KServiceKeyFile::Write(verifyingPath, Bytes(pair.publicHex));
}
