#pragma once
// The module's hardware watchdog as the board simulator serves it on
// /dev/watchdog: every write pings it; once opened it counts, also after a
// close (the module's programs never write the magic-close character), and
// when no ping came within its time-out it resets the module: the module's
// PID namespace ends (its first process is killed), or, for a module run
// without a namespace of its own, the process that opened the device.
// It fires once.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>

namespace obxsim {

class KObxWatchdog {
public:
    // Well above the 10000 ms ping period of the board application.
    static constexpr uint64_t kTimeoutMs = 60000;
    // The simulator's status after its watchdog reset the module it is the
    // board of: the status of a reboot in a PID namespace.
    static constexpr int kBoardResetStatus = 129;

    using Reset = std::function<void(pid_t owner)>;
    // reset: what the expiry does (default: EndModule).
    explicit KObxWatchdog(uint64_t timeoutMs = kTimeoutMs, Reset reset = {});

    // The device opened by the process owner at nowMs: counting starts.
    void Open(pid_t owner, uint64_t nowMs);
    void Ping(uint64_t nowMs);
    // Resets the module when the time-out has passed since the last ping;
    // true when it did so now.
    bool Poll(uint64_t nowMs);
    bool Fired();

    // The first process of the PID namespace that pid runs in, as seen from
    // here; 0 when pid runs in this simulator's own namespace (or is gone).
    static pid_t NamespaceInit(pid_t pid);
    // Kills the namespace's first process, else the owner itself.
    static void EndModule(pid_t owner);

private:
    const uint64_t timeoutMs;
    Reset reset;
    std::mutex lock;
    bool counting = false;
    bool fired = false;
    pid_t owner = 0;
    uint64_t lastPing = 0;
};

}  // namespace obxsim
