/*
 * Builds a boot folder from a set of files: each file, then the signed list of them, is written
 * with a CRC trailer; the signing key pair is made here as well. Write reads the key and the
 * inputs into memory and signs the list before it touches the folder, so a bad key or an
 * unreadable input leaves the folder as it was. Failures come back as text, and an empty string
 * means success.
 */
#include "Tools/BootPack/KBootPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <zlib.h>

#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KBootManifest.h"

namespace {

// An empty file is a success with empty bytes; false means that the file could not be opened or
// read.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Written under a temporary name and renamed, so the server never sends a
// half-written file.
bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than offered, so each round goes on from the count already
    // written.
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            break;
        done += size_t(written);
    }
    // close stands first so that the descriptor is released even after a short write; its own
    // result counts too, since a write error may only show up there.
    const bool ok = close(fd) == 0 && done == bytes.size();
    if (ok && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    // Only the temporary file is removed: a file already at path keeps its old content.
    unlink(temporary.c_str());
    return false;
}

std::string Trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

}  // namespace

std::string KBootPackage::WithTrailer(const std::string& bytes) {
    const uint32_t crc = uint32_t(crc32(
        crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    std::string file = bytes;
    // Shifts of 24, 16, 8 and 0 fix the byte order on any host: 0xCBF43926 is appended as CB F4 39
    // 26.
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(char((crc >> shift) & 0xFF));
    return file;
}

std::string KBootPackage::Write(const std::string& folder, const std::vector<std::string>& files,
                                const std::string& privateKeyFile) {
    std::string key;
    if (!ReadFile(privateKeyFile, key))
        return "unable to read '" + privateKeyFile + "'";
    std::map<std::string, std::string> contents;
    for (const std::string& file : files) {
        std::string bytes;
        if (!ReadFile(file, bytes))
            return "unable to read '" + file + "'";
        // The key is the base name, so of two inputs with the same base name the later one
        // replaces the earlier.
        contents[std::filesystem::path(file).filename().string()] = std::move(bytes);
    }
    const std::string manifest = KBootManifest::Make(contents);
    // MakeKeys ends the key file with a newline, which must not reach Sign as part of the key.
    const std::string signature = KBootManifest::Sign(manifest, Trimmed(key));
    if (signature.empty())
        return "bad private key in '" + privateKeyFile + "'";
    // The list goes last, so that it never names a file not yet there.
    std::vector<std::pair<std::string, std::string>> order(contents.begin(), contents.end());
    order.emplace_back(board::kBootManifestName, manifest);
    order.emplace_back(board::kBootSignatureName, signature);
    for (const auto& [name, bytes] : order) {
        const std::string path = folder + "/" + name;
        if (!WriteFile(path, WithTrailer(bytes)))
            return "unable to write '" + path + "'";
    }
    return "";
}

std::string KBootPackage::MakeKeys(const std::string& privateKeyFile,
                                   const std::string& publicKeyFile) {
    const KBootManifest::KeyPair keys = KBootManifest::MakeKeys();
    // The mode is given when the temporary file is created and the rename carries it over, so the
    // key never appears under its final name with wider rights.
    if (!WriteFile(privateKeyFile, keys.privateHex + "\n", 0600))
        return "unable to write '" + privateKeyFile + "'";
    if (!WriteFile(publicKeyFile, keys.publicHex + "\n"))
        return "unable to write '" + publicKeyFile + "'";
    return "";
}
