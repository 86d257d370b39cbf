#pragma once
// The one place where the common library touches the operating system:
// clocks, threads, local locks, events, counting semaphores, files and
// directories, dynamic libraries and the process. Static operations only;
// callers hold the opaque handles returned here. Failures are reported by
// results, never by exceptions.
//
// Time runs on the clock of KClock.h: the tick, Delay and every timed wait
// (WaitEvent, WaitEventUntil, WaitOnSemaphore) follow the installed clock.
//
// Places: the work directory, the log directory and the pid-file directory
// have fixed defaults; each can be moved by one environment variable, read
// once on first use:
//   GetWorkDirectory()  "/etc/pelmo/"    PELMO_WORK_DIR  (always ends in '/')
//   GetLogDirectory()   "/var/log/pelmo" PELMO_LOG_DIR   (no trailing '/')
//   GetRunDirectory()   "/var/run"       PELMO_RUN_DIR   (no trailing '/')
//   GetCoreDirectory()  "/var/tmp/pelmo" PELMO_CORE_DIR  (no trailing '/'): the
//                       services' core-dump folders
//   GetSysLogFile()     ""               PELMO_SYSLOG_FILE: when set, the
//                       services' own syslog messages are appended to this
//                       file instead of the system log

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace rozozi::time {
struct KSystemTime;
}

class KHostSystem {
public:
    KHostSystem() = default;
    ~KHostSystem() = default;

    // Time
    static unsigned int GetTick();
    static unsigned int GetTickMaxCount() { return 4294967295u; }
    static unsigned int diffTime(unsigned int first, unsigned int second);
    static unsigned int diffTime(unsigned int first);
    static unsigned int diffTimeMilisec(timespec& first, timespec& second);
    static void AddMilisecToTime(timespec* time, unsigned int ms);
    static void GetTime(rozozi::time::KSystemTime* time);
    static unsigned int GetSecondsSinceEpoch(int& timeZoneBias);
    static void Delay(unsigned int ms);
    static void PrecisionDelay(unsigned int ms);

    // Threads
    static void* StartThread(void* function, void* argument, int unused = 0);
    static void* ThreadId();
    static void* ThreadSelf();
    static void ThreadSetPriority(void* thread, int priorityClass, int unused = 0);
    static void ThreadSetPriority(int priorityClass);
    static int ThreadGetPriority(void* thread);
    static int ThreadGetPriority();
    static bool TerminateThread(void* thread);
    static void TerminateThreadAsync(bool async);
    static void TerminateThreadEnable(bool enable);
    static void CloseThreadHandle(void*) {}

    // Local (recursive) mutexes
    static void* CreateLocalMutex();
    static void EnterLocalMutex(void* mutex);
    static void LeaveLocalMutex(void* mutex);
    static void DeleteLocalMutex(void* mutex);

    // System events (process-local, reset by the wait that sees them)
    static void* CreateSystemEvent(const char* name);
    static void PulseSystemEvent(void* event);
    static int WaitEvent(void* event, unsigned int ms);
    // The same wait up to deadlineMs on the clock's time (KClock::NowMs), for
    // a caller that holds a deadline: a deadline already reached takes only
    // a pulse kept for it. UINT64_MAX waits without limit.
    static int WaitEventUntil(void* event, uint64_t deadlineMs);
    static int CloseSystemEvent(void* event);

    // Counting semaphores (process-local)
    static void* CreateCountSemaphore(int initial, int maximum, const char* name);
    static bool ReleaseSemaphore(void* semaphore, int count);
    static int WaitOnSemaphore(void* semaphore, unsigned int ms);
    static void DeleteSemaphore(void* semaphore);

    // Run-once lock
    static bool CreateRunOnce() { return true; }
    static void ReleaseRunOnce() {}
    static bool TestRunOnce();

    // Places
    static const char* GetWorkDirectory();
    static const char* GetLogDirectory();
    static const char* GetRunDirectory();
    static const char* GetCoreDirectory();
    static const char* GetSysLogFile();

    // Files and directories
    static int GetExeName(char* buffer, int size, bool fullPath);
    static int MakeDirectory(const char* path);
    static int RemoveDirectory(const char* path);
    static int RemoveFile(const char* path);
    static int FileTruncate(char* path, int length);
    // Opens the file for appending (created when missing): only a regular
    // file, never through a link.
    static FILE* OpenSharedFile(char* path);
    static bool ExtensionCompare(const char* name, const char* extension);
    static void* FindFirst(const char* directory, const char* extension, char* name, int* result);
    static int FindNext(void* handle, const char* extension, char* name);
    static void FindClose(void* handle);
    static char* ReadLine(char* buffer, int size, FILE* file);

    // Dynamic libraries
    static void* LoadDllLibrary(const char* library, char** error);
    static void* GetDllProcAddress(void* library, const char* symbol);

    // Text helpers
    static int AtoI(const char* text);
    static char* ItoA(int value, char* buffer, int radix);
    static char* StrTrim(char* text);
    static int StriCmp(const char* a, const char* b);

    // Process
    static int GetCurrentProcId();
    static void* OpenExternalProcess(unsigned long long pid);
    static void CloseExternalProcess(void* process);
    static bool ReadExternalMemory(void* process, void* address, void* buffer, int size,
                                   unsigned long* done);
    static bool WriteExternalMemory(void* process, void* address, void* buffer, int size,
                                    unsigned long* done);
};
