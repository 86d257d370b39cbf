/*
 * Turns key files into checked key bytes and back, and builds the file names each side of the
 * service channel uses. A read goes from the opened and inspected file through base64 decoding to
 * a length check, and the two typed readers then test the value against the Diffie-Hellman group.
 * Writing takes the reverse path into a newly created file. Failures detected here are raised as
 * the service protocol's exception with the path or name in the text.
 */
#include "Tools/ServiceChannel/KServiceKeyFile.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Tools/ServiceChannel/ServiceDiffieHellman.h"
#include "Tools/ServiceChannel/ServiceProtocol.h"

namespace {

using Error = KTemplateException<ServiceProtocol>;

// Room for the text of one key: 128 bytes take 172 base64 characters, 20 bytes take 28, plus a
// line end.
constexpr size_t kMaxKeyText = 4096;

// Closes the descriptor on every way out, the throws included. It may hold the negative result of
// a failed open, which is not closed; copying is forbidden because two owners would close the same
// number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

std::string ReadText(const std::string& path) {
    // A link is never followed: whoever may write the folder would choose
    // the key otherwise.
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    // ELOOP is what O_NOFOLLOW yields for a link as the last part of the path; it gets a message
    // of its own, ahead of the general one.
    if (file.get() < 0 && errno == ELOOP)
        throw Error("Key file %s is a symbolic link", path.c_str());
    if (file.get() < 0)
        throw Error("Cannot open key file %s: %s", path.c_str(), strerror(errno));
    struct stat st {};
    // Asks the open descriptor, not the path, so the checks below and the read concern the same
    // file even if the name is replaced meanwhile.
    if (fstat(file.get(), &st) != 0)
        throw Error("Cannot inspect key file %s: %s", path.c_str(), strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw Error("Key file %s is not a regular file", path.c_str());
    // Compared with the effective uid, so a process running as another user has to own its keys
    // under that identity.
    if (st.st_uid != geteuid())
        throw Error("Key file %s is owned by uid %u: it must be owned by this user (uid %u)",
                    path.c_str(), unsigned(st.st_uid), unsigned(geteuid()));
    // Any group or other bit refuses the file: 0640 fails, 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw Error("Key file %s has mode %04o: it must be readable by its owner only (0600)",
                    path.c_str(), unsigned(st.st_mode & 07777));
    std::string text(kMaxKeyText, '\0');
    ssize_t got = read(file.get(), text.data(), text.size());
    if (got < 0)
        throw Error("Cannot read key file %s: %s", path.c_str(), strerror(errno));
    // An empty file leaves an empty text, which decodes to zero bytes and then fails the caller's
    // length check.
    text.resize(size_t(got));
    return text;
}

}  // namespace

// Neither '/' nor '.' is in the accepted set, so a serial can't lead out of the folder or change
// the file's extension.
bool KServiceKeyFiles::IsSerial(const std::string& serial) {
    return !serial.empty() && serial.size() <= kMaxSerial &&
           serial.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "abcdefghijklmnopqrstuvwxyz_-") == std::string::npos;
}

std::string KServiceKeyFiles::ModulePublicKey(const std::string& folder,
                                              const std::string& serial) {
    if (!IsSerial(serial))
        throw Error("No service key can be named after the module name \"%s\": a serial number "
                    "is letters, digits, '-' and '_'",
                    serial.size() <= kMaxSerial ? serial.c_str() : "(too long)");
    return folder + "/service-provider-" + serial + ".pub";
}

// The order follows the struct's fields, own private key first. An unusable serial throws from
// here too, through ModulePublicKey.
KServiceKeyFiles KServiceKeyFiles::Requester(const std::string& folder,
                                             const std::string& serial) {
    return {folder + "/service-requester.key", ModulePublicKey(folder, serial)};
}

// Needs no serial: a module has a single requester file, whereas the host keeps one file per
// module.
KServiceKeyFiles KServiceKeyFiles::Provider(const std::string& folder) {
    return {folder + "/service-provider.key", folder + "/service-requester.pub"};
}

std::string KServiceKeyFile::Encode(const CryptoPP::SecByteBlock& key) {
    std::string text;
    // The source pumps the whole key through at once and owns the encoder, which owns the sink.
    // The final false turns off line breaks, so the text is one line.
    CryptoPP::StringSource(key.data(), key.size(), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

CryptoPP::SecByteBlock KServiceKeyFile::Decode(const std::string& text) {
    CryptoPP::Base64Decoder decoder;
    decoder.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    // Ends the message first, so that the last incomplete group is flushed and counted in the size
    // taken next. Characters outside the base64 alphabet, such as the line end Write adds, are
    // skipped by the decoder.
    decoder.MessageEnd();
    CryptoPP::SecByteBlock key(size_t(decoder.MaxRetrievable()));
    decoder.Get(key.data(), key.size());
    return key;
}

CryptoPP::SecByteBlock KServiceKeyFile::Read(const std::string& path, size_t length) {
    std::string text = ReadText(path);
    CryptoPP::SecByteBlock key = Decode(text);
    std::fill(text.begin(), text.end(), '\0');
    // Exact, not a minimum: damaged text that decodes to fewer or more bytes is caught here.
    if (key.size() != length)
        throw Error("Key file %s holds %zu bytes, expected %zu", path.c_str(), key.size(), length);
    return key;
}

// The length comes from the group in use, and the right length alone is not enough: the value must
// also pass the group's test for exponents.
CryptoPP::SecByteBlock KServiceKeyFile::ReadPrivateKey(const std::string& path) {
    CryptoPP::SecByteBlock key = Read(path, GetDiffieHellman().PrivateKeyLength());
    if (!IsServicePrivateKey(key.data(), key.size()))
        throw Error("Key file %s does not hold a private key of the group", path.c_str());
    return key;
}

CryptoPP::SecByteBlock KServiceKeyFile::ReadPublicKey(const std::string& path) {
    CryptoPP::SecByteBlock key = Read(path, GetDiffieHellman().PublicKeyLength());
    if (!IsServiceGroupElement(key.data(), key.size()))
        throw Error("Key file %s does not hold a public key of the group", path.c_str());
    return key;
}

void KServiceKeyFile::Write(const std::string& path, const CryptoPP::SecByteBlock& key) {
    // O_EXCL makes the open fail if the name exists, even as a link, so a key is never
    // overwritten. The mode is given at creation, leaving no moment in which others could open the
    // file.
    FileDescriptor file(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0)
        throw Error("Cannot create key file %s: %s", path.c_str(), strerror(errno));
    const std::string text = Encode(key) + "\n";
    if (write(file.get(), text.data(), text.size()) != ssize_t(text.size()))
        throw Error("Cannot write key file %s: %s", path.c_str(), strerror(errno));
}
