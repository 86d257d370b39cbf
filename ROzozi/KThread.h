#pragma once
// The base of every long-lived worker thread. A subclass writes Execute();
// its owner calls Start(). The thread is detached: its resources go back to
// the system when it ends, joined or not. Start, end and any exception that
// escapes Execute() are written to the running log; no exception leaves the
// thread.

#include <atomic>

namespace rozozi {

class KThread {
public:
    KThread() = default;
    // Frees the handle; neither stops nor joins the thread.
    virtual ~KThread();
    KThread(const KThread&) = delete;
    KThread& operator=(const KThread&) = delete;

    virtual void Execute() = 0;

    // Runs function(argument) on a new detached thread. scheduler: 0 the
    // default policy; 1 to 4 that policy at priority 1, applied only as root
    // (otherwise, or when the system refuses it, the default policy with a
    // warning). Returns a heap cell with the thread identifier, to be freed
    // with CloseThreadHandle, or null when freeHandle is set or the thread
    // could not be created.
    static void* StartThread(void* function, void* argument, int unused1, bool unused2,
                             bool freeHandle, unsigned int scheduler);
    static void* Starter(void* object);

    // Waits up to ms (4294967295: no limit) for the thread's end; true only
    // when the thread is found gone before its body returned normally (it
    // left through Exit() or was cancelled). A body that finished sets
    // terminated, and Join then returns false at once.
    bool Join(unsigned int ms);

    static int GetPriority(void* thread);
    static bool SetPriority(void* thread, int priorityClass, int unused);
    static bool SetPriority(int priorityClass);
    static void CloseThreadHandle(void* handle);
    [[noreturn]] static void Exit();

    bool IsRunning() const { return running; }
    bool IsStarting() const { return starting; }
    bool IsStopped() const { return stopped; }
    bool IsTerminated() const { return terminated; }
    void* Handle() const { return handle; }
    void SetScheduler(unsigned int policy) { scheduler = policy; }

protected:
    // Starts Execute() on its own thread.
    void Start();

private:
    void Run();

    void* handle = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> starting{false};
    unsigned int scheduler = 0;
    std::atomic<bool> stopped{false};
    std::atomic<bool> terminated{false};
    // The thread has ended without its body returning (Exit, cancellation).
    std::atomic<bool> gone{false};
};

}  // namespace rozozi
