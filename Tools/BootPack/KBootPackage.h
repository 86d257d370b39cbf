#pragma once
// The boot server's folder of module files, as the package build writes it:
// each file under its base name with the CRC-32 trailer that the module's
// downloader checks and strips (zlib's CRC-32 of the bytes, most significant
// byte first), and beside them the signed list of those files
// (boot.manifest, the SHA-256 sum of each file's own bytes, and
// boot.manifest.sig, its Ed25519 signature), each with its trailer too.
//
// The private key never enters the tree: the build keeps it in a file of
// its own (see MakeKeys), and the module takes the public key as its
// setting.

#include <string>
#include <vector>

class KBootPackage {
public:
    // The bytes followed by their trailer.
    static std::string WithTrailer(const std::string& bytes);

    // Writes the files and the signed list into folder; "" when done, else
    // the reason ("unable to read '<file>'", "unable to write '<file>'",
    // "bad private key in '<file>'"). Nothing of the list is written when a
    // file cannot be read.
    static std::string Write(const std::string& folder, const std::vector<std::string>& files,
                             const std::string& privateKeyFile);

    // Writes a fresh key pair: the private key, readable by its owner only,
    // and the public key, each as 64 hex digits and a newline. "" when done.
    static std::string MakeKeys(const std::string& privateKeyFile,
                                const std::string& publicKeyFile);
};
