/*
 * Takes a module from its first boot program to its application: it restores the root password and
 * the SSH host key from flash, reads the boot parameters, installs the logging configuration, then
 * fetches, checks, unpacks and starts the package. Run fixes the order, and later steps depend on
 * earlier ones: relative names need the working directory, and each fetch needs the server and
 * host members that the command line fills. Password and key problems do not stop the boot. Bad
 * parameters or used-up retries end in FatalReboot, while a successful Exec replaces this process.
 */
#include "board/boot/KBootStep1.h"

#include <dirent.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <zlib.h>

#include "board/Arch/DaVinci/GetPacket.h"
#include "board/Arch/DaVinci/KBootManifest.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/boot/BootHelpers.h"

namespace board::boot {

namespace {

constexpr size_t kLineLimit = 2047;
constexpr size_t kPasswordBlock = 2048;
constexpr size_t kPasswordOffset = 4;
// Anything smaller, including the -1 of an unknown size, is not read at all.
constexpr off_t kSmallestPasswordPartition = 256;
constexpr size_t kErrorTextBytes = 79;
constexpr const char* kHostKey = "/etc/dropbear/dropbear_rsa_host_key";
constexpr const char* kFlashMount = "/mnt";
constexpr const char* kFlashKey = "/mnt/sshkey";
constexpr const char* kKeyCopy = "/sshkey_temp";

KModuleSystem& System() {
    return KModuleSystem::Current();
}

std::string Path(const std::string& modulePath) {
    return System().Path(modulePath);
}

// Reads errno, so it has to be called before another library call can change it.
std::string SystemError() {
    return strerror(errno);
}

// The partition's size from the flash driver, or, for a partition image
// that is a plain file (a module run on a development host), its length.
off_t PartitionSize(int fd) {
    mtd_info_user info{};
    if (ioctl(fd, MEMGETINFO, &info) == 0)
        return off_t(info.size);
    // Reached when the flash driver's request fails. A device that is no plain file gives -1,
    // which callers treat as too small.
    struct stat file {};
    return fstat(fd, &file) == 0 && S_ISREG(file.st_mode) ? file.st_size : -1;
}

// The password field stored in the partition: 4 bytes of CRC-32, then the
// text and its zero byte, which the CRC covers. Empty when it does not
// check, or the text could not stand in a field of /etc/passwd.
std::string StoredPassword(const std::string& device) {
    const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::vector<unsigned char> block(kPasswordBlock);
    size_t got = 0;
    if (PartitionSize(fd) >= kSmallestPasswordPartition) {
        // read may deliver less than asked, so the loop goes on until the block is full, the data
        // ends or an error occurs; a 256 byte image ends with got at 256.
        for (ssize_t n; got < block.size() && (n = read(fd, &block[got], block.size() - got)) > 0;)
            got += size_t(n);
    }
    close(fd);
    if (got <= kPasswordOffset)
        return "";
    const char* text = reinterpret_cast<const char*>(&block[kPasswordOffset]);
    // The search is bounded by what was really read. Reaching the bound means there is no zero
    // byte, and refusing that case keeps the length + 1 bytes of the CRC inside the data. For
    // "abc" the CRC covers 4 bytes, from offset 4 to 7.
    const size_t length = strnlen(text, got - kPasswordOffset);
    if (length == got - kPasswordOffset)
        return "";
    const uint32_t stored = uint32_t(block[0]) << 24 | uint32_t(block[1]) << 16 |
                            uint32_t(block[2]) << 8 | block[3];
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), &block[kPasswordOffset], uInt(length + 1));
    const std::string password(text, length);
    // A ':' would add a field to the passwd line and a line end would add a whole line, so such a
    // text is refused even with a matching CRC.
    if (uint32_t(crc) != stored || password.find_first_of(":\n\r") != std::string::npos)
        return "";
    return password;
}

// /etc/passwd with root's password field replaced; every other line and
// field as it was. Empty when the file has no root line.
std::string WithRootPassword(const std::string& passwd, const std::string& password) {
    std::istringstream lines(passwd);
    std::string out, line;
    bool found = false;
    while (std::getline(lines, line)) {
        // Only the first line that begins with "root:" is changed; the comparison is tied to
        // position 0.
        if (!found && line.rfind("root:", 0) == 0) {
            // In "root:x:0:0:" the search from 5 finds the ':' at 6, so "x" is replaced and
            // everything from ":0:0:" on is kept.
            const size_t end = line.find(':', 5);
            if (end == std::string::npos)
                return "";
            line = "root:" + password + line.substr(end);
            found = true;
        }
        // getline drops the line end and this puts it back, so a file without a final one gains
        // it.
        out += line + "\n";
    }
    return found ? out : "";
}

// Written beside the file and renamed over it, with the file's mode, so a
// failure at any point leaves the old file whole.
bool ReplaceFile(const std::string& path, const std::string& text) {
    // The file has to exist already, since its mode is carried over to the new one.
    struct stat old {};
    if (stat(path.c_str(), &old) != 0)
        return false;
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The umask does not apply to fchmod, so the mode is exactly the old one. Until then only the
    // owner can open the temporary file.
    bool ok = fchmod(fd, old.st_mode & 07777) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    // The calls stand left of ok so that they run after a failed write as well; otherwise the
    // descriptor would stay open. Syncing before the rename keeps a power loss from leaving the
    // real name on data not yet written.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    std::error_code error;
    // rename cannot cross file systems and reports EXDEV then; only that case falls back to
    // copying. The source is removed after the copy has succeeded, so a failure leaves it in
    // place.
    if (errno != EXDEV ||
        !std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error))
        return false;
    unlink(from.c_str());
    return true;
}

}  // namespace

// Takes the first line that contains name anywhere, so a part of a partition's name matches too. A
// line starting with "mtd3:" gives 3. Without the file the loop does not run and the result is -1.
int KBootStep1::FindMtdPartition(const std::string& name) {
    if (name.empty())
        return -1;
    std::ifstream in(Path("/proc/mtd"));
    for (std::string line; std::getline(in, line);) {
        if (line.size() > kLineLimit)
            line.resize(kLineLimit);
        if (line.find(name) == std::string::npos)
            continue;
        int number = -1;
        return sscanf(line.c_str(), "mtd%d:", &number) == 1 ? number : -1;
    }
    return -1;
}

// The files fetched later, the unpacked program and the search for shared objects all use names
// relative to this directory. Failing both choices is only logged, and the boot goes on where it
// stands.
void KBootStep1::EnterWorkingDirectory() {
    if (chdir(Path("/usr/bin").c_str()) != 0 && chdir(Path("/bin").c_str()) != 0)
        LogError("Error chaging current directory [" + SystemError() + "]");
}

void KBootStep1::RestoreRootPassword() {
    const int partition = FindMtdPartition("pelmo");
    if (partition < 0)
        return;
    // The "ro" device is the partition's read-only node. Each failure from here on leaves
    // /etc/passwd as it is.
    const std::string password =
        StoredPassword(Path("/dev/mtd" + std::to_string(partition) + "ro"));
    if (password.empty())
        return;
    const std::string passwd = Path("/etc/passwd");
    // ReadWholeFile maps the path itself, while ReplaceFile expects it mapped already; hence the
    // two forms of the same path.
    const std::string replaced = WithRootPassword(ReadWholeFile("/etc/passwd"), password);
    if (!replaced.empty())
        ReplaceFile(passwd, replaced);
}

// Works in one of two directions: a key in flash that checks is installed for the SSH server,
// otherwise the module's present key is saved to flash with a fresh trailer.
void KBootStep1::KeepHostKey() {
    const int partition = FindMtdPartition("misc");
    if (partition < 0)
        return;
    KModuleSystem& system = System();
    const std::string mount = Path(kFlashMount);
    // Clears a mount that may still be there; the result does not matter.
    system.Run({"umount", mount});
    std::string errorText;
    if (system.RunCapturing({"mount", "-t", "jffs2", "-o", "ro",
                             Path("/dev/mtdblock" + std::to_string(partition)), mount},
                            errorText, kErrorTextBytes) != 0) {
        LogError("Error mounting flash filesystem [" + Trimmed(errorText) + "]");
        return;
    }
    // The check writes to a temporary name because kcrcfileoper empties and, on failure, removes
    // its output. The present host key is replaced only by the rename, after the check has passed.
    int result = kcrcfileoper(kFlashKey, kKeyCopy, 0);
    if (result == 0) {
        result = rename(Path(kKeyCopy).c_str(), Path(kHostKey).c_str()) == 0 ? 0 : -1;
    } else {
        unlink(Path(kKeyCopy).c_str());
        // -2 and -3 are reported as reading errors. 1 is a mismatch and -1 a file that cannot be
        // opened, as when no key was ever stored, hence the hint at a first run.
        LogError((result < -1 ? "Error reading flash ssh key file ["
                              : "CRC error in flash ssh key file [first run?][") +
                 std::to_string(result) + "]");
        // Flash is mounted read-only above and made writable just for this save. A refused remount
        // is only logged; the save below then reports its own failure.
        if (system.RunCapturing({"mount", "-o", "remount,rw", mount}, errorText,
                                kErrorTextBytes) != 0)
            LogError("Error remouing flash filesystem writable [" + Trimmed(errorText) + "]");
        result = kcrcfileoper(kHostKey, kFlashKey, 1);
    }
    if (result < 0)
        LogError("Error copying ssh key file to flash [" + std::to_string(result) + "]");
    system.Run({"umount", mount});
}

// The fetched copy stays in the working directory with its trailer, and the checked one goes to
// the configuration directory, which Run has to create beforehand. A failed fetch and a failed
// check both cost one attempt and one pause.
void KBootStep1::InstallLogging() {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (kgetapp(server, "klog.cfg") == 0) {
            if (kcrcfileoper("klog.cfg", "/etc/pelmo/config/klog.cfg", 0) == 0)
                return;
            LogWarning("CRC error in klog.cfg file");
        }
        System().Sleep(kRetryMs);
    }
    FatalReboot("Maximum retries reached trying to get klog.cfg, reboot in %i seconds");
}

// manifest may be used only after this returns true. Both files must arrive with matching trailers
// before Load sees their bytes together with the key.
bool KBootStep1::LoadManifest(KBootManifest& manifest) {
    for (const char* name : {kBootManifestName, kBootSignatureName}) {
        // The raw download ends up under the ".crc" name, so the reads below get the text without
        // its trailer.
        const int result = FetchChecked(server, name, std::string(name) + ".crc");
        if (result != 0) {
            LogWarning(std::string("Error fetching the signed boot manifest (") + name + ", " +
                       std::to_string(result) + ")");
            return false;
        }
    }
    // A line end behind the key in its file would otherwise become part of the key.
    const std::string key = Trimmed(ReadWholeFile(kBootKeySetting));
    if (manifest.Load(ReadWholeFile(kBootManifestName), ReadWholeFile(kBootSignatureName), key))
        return true;
    LogWarning(key.empty() ? std::string("Boot manifest refused: no public key in ") +
                                 kBootKeySetting
                           : std::string("Boot manifest refused: its signature does not verify "
                                         "with the key of ") +
                                 kBootKeySetting);
    return false;
}

bool KBootStep1::Vouched(const KBootManifest& manifest, const std::string& package) {
    // The trailer's check writes the package's own bytes beside it; their
    // sum is what the signed list names.
    const std::string body = package + ".checked";
    const int checked = kcrcfileoper(package, body, 0);
    // The body exists only after a result of 0, so Check is skipped in the other cases. The copy
    // is needed just for this comparison and is removed either way; the package itself is left for
    // Unpack.
    const bool listed = checked == 0 && manifest.Check(package, Path(body));
    unlink(Path(body).c_str());
    if (checked != 0)
        LogWarning("CRC error in application package");
    else if (!listed)
        LogWarning("Application package does not match the signed boot manifest");
    return listed;
}

// Neither failure stops the boot; the clock then keeps its present value.
void KBootStep1::SetClock() {
    int64_t now = 0;
    if (!KTimeClient(server, settings.timePort, settings.timeTimeoutMs).Query(now))
        LogError("Error could not sync local clock to server's clock");
    else if (!System().SetClock(now))
        LogError("Error setting local clock [" + SystemError() + "]");
}

bool KBootStep1::Unpack(const std::string& package) {
    std::string errorText;
    const int status = System().RunCapturing({"tar", "-zxf", package}, errorText, kErrorTextBytes);
    if (status < 0)
        LogError("Error decompressing tarball [" + Trimmed(errorText) + "]");
    else if (status != 0)
        LogError("Error in untar request [" + Trimmed(errorText) + "]");
    // The package goes away whether or not it could be unpacked, so each try starts from a new
    // download.
    unlink(Path(package).c_str());
    return status == 0;
}

void KBootStep1::MoveSharedObjects() {
    DIR* folder = opendir(".");
    if (!folder)
        return;
    // Names are collected first and moved after the folder is closed, because moving entries while
    // readdir walks them leaves open which ones it still reports.
    std::vector<std::string> objects;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // lstat does not follow links, so symbolic links stay where they are. The name must end in
        // ".so" and have something before it; "libx.so.1" is not taken.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 &&
            lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            objects.push_back(name);
    }
    closedir(folder);
    for (const std::string& name : objects)
        if (!MoveFile(name, Path("/usr/lib/" + name)))
            LogWarning("Error moving " + name + " to /usr/lib [" + SystemError() + "]");
}

// Returns false on every path that returns at all, since a successful Exec does not come back. The
// manifest is fetched anew in each try, and nothing is unpacked until Vouched has accepted the
// package.
bool KBootStep1::TryPackage(const std::string& package, int& tries) {
    KBootManifest manifest;
    if (!LoadManifest(manifest) || kgetapp(server, package) != 0)
        return false;
    if (!Vouched(manifest, package)) {
        unlink(Path(package).c_str());
        return false;
    }
    SetClock();
    if (!Unpack(package)) {
        LogWarning("Error processing application package [-1]");
        return false;
    }
    MoveSharedObjects();
    const std::string program = "./" + host;
    // Fails when the package did not bring a program named after the host. This case costs two
    // tries and two pauses, one of each here and one in RunPackage.
    if (chmod(program.c_str(), 0755) != 0) {
        System().Sleep(kRetryMs);
        --tries;
        return false;
    }
    const int error = System().Exec(program, {host});
    LogWarning(std::string("Error starting application! [") + strerror(error) + "]");
    return false;
}

void KBootStep1::RunPackage() {
    const std::string package = host + ".tgz";
    // The test is > 0 because TryPackage may lower tries as well: from 1 it drops to 0 there and
    // to -1 here.
    for (int tries = kTries; tries > 0; --tries) {
        TryPackage(package, tries);
        System().Sleep(kRetryMs);
    }
    FatalReboot("Maximum retries reached trying to run boot application, reboot in %i seconds");
}

void KBootStep1::Run() {
    EnterWorkingDirectory();
    RestoreRootPassword();
    KeepHostKey();
    std::string line;
    if (!ReadKernelCommandLine(line))
        FatalReboot("Invalid kernel cmdline params, reboot in %i seconds");
    // Tested before parsing, which would return 1 for this line and so end in the reboot below.
    // The password and host key steps have already run, so they also take effect on a boot without
    // the application.
    if (NoApplicationBoot(line)) {
        LogNotice("Proceeding without pelmo application boot");
        System().Exit(0);
    }
    if (ParseKernelCommandLine(line, server, host) != 0)
        FatalReboot("Invalid kernel cmdline params, reboot in %i seconds");
    // The results are ignored because the folders may exist already. The parent comes first, as
    // mkdir creates one level only.
    mkdir(Path("/etc/pelmo").c_str(), 0755);
    mkdir(Path("/etc/pelmo/config").c_str(), 0755);
    InstallLogging();
    RunPackage();
}

}  // namespace board::boot
