#pragma once
// Boot step 1 (earlyboot), the first program of the module's own start-up:
// restores root's password field from the flash partition "pelmo", keeps
// the SSH server's host key on the flash partition "misc", reads the boot
// server's address and the host name from the kernel command line,
// installs klog.cfg, fetches the package <host name>.tgz and checks it
// (its trailer, then its SHA-256 in the boot files' list signed where the
// package is built), sets the clock from the boot server, unpacks the
// package, moves its shared objects to /usr/lib and becomes the program of
// the package named after the host name. Nothing fetched is unpacked or run
// before it passed both checks.

#include <cstdint>
#include <string>

#include "board/boot/KTimeClient.h"

class KBootManifest;

namespace board::boot {

class KBootStep1 {
public:
    static constexpr int kTries = 10;
    static constexpr uint32_t kRetryMs = 15000;

    struct Settings {
        uint16_t timePort = KTimeClient::kPort;
        uint32_t timeTimeoutMs = KTimeClient::kTimeoutMs;
    };

    KBootStep1() = default;
    explicit KBootStep1(Settings settings) : settings(settings) {}

    // The number of the first line of "/proc/mtd" that contains name (read
    // as "mtd%d:"), -1 when there is none or it has no number.
    static int FindMtdPartition(const std::string& name);

    // Never returns: the process becomes the package's program, ends with
    // 0 (" no_bapp_boot"), or the module restarts.
    [[noreturn]] void Run();

    // The steps, in the order Run takes them.
    void EnterWorkingDirectory();
    void RestoreRootPassword();
    void KeepHostKey();
    void InstallLogging();
    [[noreturn]] void RunPackage();

private:
    bool TryPackage(const std::string& package, int& tries);
    bool LoadManifest(KBootManifest& manifest);
    bool Vouched(const KBootManifest& manifest, const std::string& package);
    void SetClock();
    bool Unpack(const std::string& package);
    void MoveSharedObjects();

    Settings settings;
    std::string server, host;
};

}  // namespace board::boot
