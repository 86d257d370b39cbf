/*
 * Creates the key files that pair one module with a host. The checks for existing files and for
 * usable administrator keys run before the first write; then the folder, the administrator's pair
 * when there is none, and the module's pair are made. The administrator's private key stays in the
 * host's configuration, and the module receives only a copy of the public half.
 */
#include "Tools/ServiceChannel/KServiceProvisioning.h"

#include <sys/stat.h>

#include <cryptopp/osrng.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Tools/ServiceChannel/KServiceKeyFile.h"
#include "Tools/ServiceChannel/KServiceSignature.h"
#include "Tools/ServiceChannel/ServiceDiffieHellman.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path.c_str(), &st) == 0;
}

void RefuseExisting(const std::string& path) {
    if (Exists(path))
        throw ServiceProtocolError(
            "%s exists already: a module's keys are made once (remove its old files first)",
            path.c_str());
}

void MakeFolder(const std::string& folder) {
    std::error_code error;
    // The error is dropped on purpose: if a parent is missing, mkdir fails and reports the reason.
    // Only the last folder gets mode 0700, and one that exists keeps its mode.
    fs::create_directories(fs::path(folder).parent_path(), error);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw ServiceProtocolError("Cannot create folder %s: %s", folder.c_str(), strerror(errno));
}

}  // namespace

KModuleKeyFiles KServiceProvisioning::MakeModuleKeys(const std::string& hostConfig,
                                                     const std::string& serial,
                                                     const std::string& moduleFolder) {
    const KServiceKeyFiles module = KServiceKeyFiles::Provider(moduleFolder);
    const KServiceKeyFiles host = KServiceKeyFiles::Requester(hostConfig, serial);
    const std::string administratorPublic = hostConfig + "/service-requester.pub";
    // Resolving links and ".." first makes two spellings of one folder compare equal, even where
    // the last parts do not exist yet.
    if (fs::weakly_canonical(hostConfig) == fs::weakly_canonical(moduleFolder))
        throw ServiceProtocolError("The module's keys go to a folder of their own, not to %s",
                                   hostConfig.c_str());
    for (const std::string& path : {module.ownPrivateKey, module.peerPublicKey, host.peerPublicKey})
        RefuseExisting(path);
    const bool administratorMade = !Exists(host.ownPrivateKey);
    if (administratorMade) {
        // A public key without its private half is refused rather than overwritten.
        RefuseExisting(administratorPublic);
    } else {
        // Refused when loose or broken, before anything is written.
        KServiceSignature::ReadKey(host.ownPrivateKey);
        // The results are dropped; both reads are made for the exceptions they raise.
        KServiceSignature::ReadKey(administratorPublic);
    }

    MakeFolder(moduleFolder);
    if (administratorMade)
        KServiceSignature::WritePair(host.ownPrivateKey, administratorPublic);
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::DH& dh = GetDiffieHellman();
    CryptoPP::SecByteBlock privateKey(dh.PrivateKeyLength()), publicKey(dh.PublicKeyLength());
    dh.GenerateKeyPair(random, privateKey, publicKey);
    KServiceKeyFile::Write(module.ownPrivateKey, privateKey);
    // Reading the public key back from its file serves a new pair and an older one alike, so this
    // must follow WritePair.
    KServiceKeyFile::Write(module.peerPublicKey,
                           KServiceKeyFile::Read(administratorPublic, KServiceSignature::kKeyLength));
    KServiceKeyFile::Write(host.peerPublicKey, publicKey);
    return {module.ownPrivateKey, module.peerPublicKey, host.peerPublicKey, host.ownPrivateKey,
            administratorMade};
}
