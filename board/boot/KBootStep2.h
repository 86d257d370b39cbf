#pragma once
// Boot step 2 (earlyboot-step2): runs in the working directory where boot
// step 1 unpacked the package, arms the watchdog, reads the boot server's
// address from the kernel command line, fetches klog.cfg and system.yaml,
// checks their trailers, puts the boot server's address in place of their
// placeholders, installs them under /etc/pelmo/config and becomes the board
// application boardapp.am17 of the same directory. Every fatal problem
// restarts the module 120 s after its message.

#include <string>

namespace board::boot {

class KBootStep2 {
public:
    static constexpr int kTries = 10;
    static constexpr uint32_t kRetryMs = 15000;

    // Never returns: the process becomes the board application, or the
    // module restarts.
    [[noreturn]] void Run();

private:
    struct KConfigFile {
        const char* name;
        const char* crcName;
        const char* installed;
        const char* fetchWarning;
        const char* crcWarning;  // "%d": the check's result, where it shows
        const char* replaceWarning;
    };
    static const KConfigFile kLogging, kSystem;

    // Up to kTries fetches of one file until it is installed.
    void Install(const KConfigFile& file);
    bool TryInstall(const KConfigFile& file);

    std::string server, host;
};

}  // namespace board::boot
