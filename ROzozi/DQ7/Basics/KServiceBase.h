#pragma once
// The daemon skeleton of every service program. One control word on the
// command line (start, stop, debug or nofork) decides the run: "start" forks
// and re-executes the program with "nofork" detached from the terminal,
// "stop" signals the process named in the pid file, "debug" and "nofork" run
// in the foreground. The foreground run writes the pid file, enables core
// dumps into the service's folder, calls OnStart, keeps the main thread
// alive while the service's threads work, and on a stop signal runs OnStop,
// removes the pid file and exits with 0. Exit statuses are the sysexits.h
// values. A program builds exactly one object of a derived class and
// returns Main's result from its main.
//
// Places: the pid file is "<run directory>/<name>.pid" and the core-dump
// folder "<core directory>/<name>" (KHostSystem::GetRunDirectory and
// GetCoreDirectory), both made 0700 and used only when they are folders of
// the service's user closed to others; the skeleton's own messages go to syslog (facility
// LOCAL5, identity = the service name, with the pid) or, when
// KHostSystem::GetSysLogFile names one, to that file.

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

#include "ROzozi/kstring.h"

namespace rozozi::service {

class KServiceBase {
public:
    KServiceBase(const kstring& name, const kstring& description);
    explicit KServiceBase(const kstring& name);
    KServiceBase(const KServiceBase&) = delete;
    KServiceBase& operator=(const KServiceBase&) = delete;

    virtual bool OnStart(const std::vector<kstring>& args);
    virtual void OnStop();
    // Never called by the skeleton.
    virtual void OnPause();
    virtual void OnContinue();
    virtual void OnShutDown();
    // Unregisters the instance, so that a process may build another later.
    virtual ~KServiceBase();

    // With none registered, registers the argument (which may be null) and
    // returns it; with one registered, returns it for a null argument and
    // throws std::logic_error for any other.
    static KServiceBase* _Instance(KServiceBase* service);

    // The program's entry; the foreground modes end the process in the stop
    // sequence and never return from a run that started.
    int Main(int argc, char** argv);
    int StartDaemon(int argc, char** argv);
    int StopDaemon();
    // OnStop, the pid file removed, the notice, exit(0).
    [[noreturn]] void _StopRequest();

    bool CreatePidFile(int pid);
    // Opened locked, for reading (an existing file) or for writing (created
    // when missing, then truncated and written by the caller).
    FILE* OpenPidFile(bool forWriting);
    void ClosePidFile(FILE* file);
    bool TestPidFile(FILE* file);
    bool TestPidProc(FILE* file);
    int RemovePidFile();
    void ActiveCoredump();
    void Log(int priority, const kstring& text);

    const kstring& GetName() const { return name; }
    const kstring& GetDescription() const { return description; }
    const kstring& GetPidFilePath() const { return pidFile; }

    // Exit statuses (sysexits.h).
    static constexpr int ExitOk = 0;
    static constexpr int ExitUsage = 64;
    static constexpr int ExitSoftware = 70;
    static constexpr int ExitOsError = 71;
    static constexpr int ExitIoError = 74;
    static constexpr int ExitTempFail = 75;
    static constexpr int ExitNoPermission = 77;
    // Set first in Main: files and folders the service makes are closed to
    // others (the log folder 0750, logs 0640).
    static constexpr mode_t ServiceUmask = 027;

protected:
    // Set by a derived class when its start hook fails; Main logs it.
    kstring errorText;

private:
    int RunForeground(int argc, char** argv);
    void WaitForStop();
    void InstallSignals();
    void LogErrno(int priority, const char* format, const char* subject, int error);
    bool OpenCoreFolder(int parent, const kstring& path, const char* name, int& folder);

    kstring name;
    kstring description;
    bool debug = false;
    kstring pidFile;
    std::map<int, sighandler_t> replacedSignals;
};

}  // namespace rozozi::service

// The stop signals' handler: it only wakes the main thread, which runs the
// stop sequence outside the signal context.
extern "C" void KServiceBase_SignalHandler(int sig);
