#pragma once
// The one place where the board programs touch the module's operating
// system: the files of the module (named by their path on the module and
// found under the module root), the commands they run (argument vectors,
// never a shell line), the reboot of the module and the long sleeps.
//
// The module root is "/" on a module; PELMO_MODULE_ROOT moves it, read once
// on first use, so that a module runs on a development host against a folder
// of its own. Tests install their own system (see tests/KRecordingModuleSystem.h)
// that records commands and reboots instead of running them, so no test ever
// reaches the host's reboot(2), /dev, /proc, insmod, rmmod or mknod.

#include <cstdint>
#include <string>
#include <vector>

namespace board {

class KModuleSystem {
public:
    virtual ~KModuleSystem() = default;

    // The module root: "/" or PELMO_MODULE_ROOT, never ending in '/' unless
    // it is "/".
    virtual const std::string& Root();
    // The host path of a path on the module: an absolute path is taken below
    // the root; a relative one (a file of the working directory) unchanged.
    virtual std::string Path(const std::string& modulePath);

    // Runs the program (searched on PATH) with its arguments and waits for
    // it; its exit status, 127 when it could not be started and 128 + the
    // signal number when a signal ended it. Standard output stays the
    // program's own; standard error is closed when quiet is set, as the
    // module's shell commands run ("2>&-").
    virtual int Run(const std::vector<std::string>& arguments, bool quiet = true);

    // Runs the program like Run, with standard error captured: at most
    // limit bytes of it land in errorOutput (what a failing program said).
    // -1 when it could not be started, with the reason in errorOutput.
    virtual int RunCapturing(const std::vector<std::string>& arguments, std::string& errorOutput,
                             size_t limit);

    // Replaces the process with the program file at path (given with a
    // '/', so no search path is consulted), with the arguments. Returns the
    // system's error number only when that failed.
    virtual int Exec(const std::string& path, const std::vector<std::string>& arguments);

    // Sets the module's clock to the seconds since 1970-01-01; false (errno
    // set) when the system refused.
    virtual bool SetClock(int64_t secondsSince1970);

    // Restarts the module at once (reboot(2) with the restart command,
    // after the file systems were synced). Returns only when the system
    // refused it.
    virtual void Reboot();
    // Ends the process with the given status, without returning: the queued
    // log lines are delivered and the log files and standard streams
    // flushed, and then it ends at once, without the exit handlers, since
    // other threads may still be using the objects those would destroy.
    [[noreturn]] virtual void Exit(int status);

    // Sleeps the calling thread on the process clock.
    virtual void Sleep(uint32_t ms);

    // The system in force: the real one unless one was installed.
    static KModuleSystem& Current();
    // Installs a system (null: back to the real one). Done before the
    // threads that use it start, and undone after they end.
    static void Install(KModuleSystem* system);
};

}  // namespace board
