// The service channel's key files, as a module or the management tool
// reads them from its configuration folder: base64 text of a key of known
// length. The first byte picks the key asked for (a private exponent or a
// public value of the group). A file is refused or gives a key of its
// length, and a decoded key encodes into text that decodes to the same key.

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "FuzzInput.h"
#include "FuzzTempFile.h"
#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/ServiceDiffieHellman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool publicValue = input.Byte() & 1;
    const std::vector<uint8_t> bytes = input.Rest();
    const std::string text(bytes.begin(), bytes.end());
    try {
        const CryptoPP::SecByteBlock key = KServiceKeyFile::Decode(text);
        if (KServiceKeyFile::Decode(KServiceKeyFile::Encode(key)) != key) abort();
    } catch (const std::exception&) {
    }
    const std::string path = fuzz::WriteTempFile("service.key", bytes);
    chmod(path.c_str(), 0600);
    try {
        CryptoPP::DH& group = GetDiffieHellman();
        if (publicValue ? KServiceKeyFile::ReadPublicKey(path).size() != group.PublicKeyLength()
                        : KServiceKeyFile::ReadPrivateKey(path).size() != group.PrivateKeyLength())
            abort();
    } catch (const std::exception&) {
    }
    return 0;
}
