#pragma once
// The abstract level-2 signalling link: its index in the stack's list of
// links, its name, a copy of its configuration and its transmission thread,
// which asks the link for the next signal unit every transmission interval
// (and, on a line that is not paced, at once for each message waiting for
// transmission).

#include <pthread.h>

#include <atomic>

#include "ROzozi/KThread.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"
#include "ss7/config/Kss7.h"

class KLevel3Link;
class MTP2;

class TransmissionThread : public rozozi::KThread {
public:
    explicit TransmissionThread(MTP2& link);
    ~TransmissionThread() override;

    void Execute() override;
    void Begin() { Start(); }
    // Asks the body to end and waits (without a time limit) until it has.
    void StopAndWait();
    // The clock time of the next request; 0 while a request runs.
    uint64_t NextRequestMs() const { return nextRequest.load(); }
    // At least that many requests more, made without waiting for the
    // interval.
    void WakeFor(size_t requests);

private:
    MTP2& link;
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    bool stopRequested = false;
    bool bodyEnded = false;
    size_t woken = 0;
    std::atomic<uint64_t> nextRequest{0};
};

class MTP2 {
public:
    MTP2(const config::KMtp2Link& configuration, const rozozi::kstring& name, unsigned index);
    virtual ~MTP2();
    MTP2(const MTP2&) = delete;
    MTP2& operator=(const MTP2&) = delete;

    virtual int QueryLink(const char* query, char* answer, unsigned size) = 0;
    virtual void SetMtp3(KLevel3Link* link) = 0;
    virtual void SignalUnit(unsigned char* data, unsigned length) = 0;
    virtual void SignalUnitInError() = 0;
    virtual void CanTransmit() = 0;
    virtual void TransmissionRequest() = 0;
    virtual void PhysicalLinkFailure() = 0;
    virtual void Emergency() = 0;
    virtual void EmergencyCeases() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void RetrievalRequestAndFSNC() = 0;
    virtual void FlushBuffers() = 0;
    virtual void Continue() = 0;
    // ksSuccess when queued, ksInvalidParams when refused.
    virtual int MessageForTransmission(unsigned char* data, unsigned length) = 0;

    // The lock that serialises the link's events, which level 3 also takes
    // for its own timer expiries; null when the link has none.
    virtual rozozi::KThreadMutex* EventLock() { return nullptr; }

    // Ends the work that the link runs on threads of its own and that
    // reaches other links of the stack (the Q781 tester's test sequence);
    // the stack calls it on every link it drops before it destroys any.
    virtual void StopActivity() {}
    // True once its physical side has started the link: a reload that
    // rebuilds it starts its successor.
    virtual bool WasStarted() { return false; }

    // The transmission thread's request; the link serialises it itself.
    virtual void ThreadRequest() { TransmissionRequest(); }
    // Binds level 3 (SetMtp3) and remembers which link it is.
    void BindLevel3(KLevel3Link* link) {
        boundLevel3 = link;
        SetMtp3(link);
    }
    // Unbinds level 3 when it is still that link: a link set rebuilt by a
    // reload may have bound this kept link since.
    void UnbindLevel3(KLevel3Link* link) {
        if (boundLevel3.compare_exchange_strong(link, nullptr))
            SetMtp3(nullptr);
    }
    // A link taken out of the stack by a reload: it sends nothing more.
    void Retire() { retired = true; }
    bool IsRetired() const { return retired; }

    // True when the transmission thread's next request is due or running
    // at the clock's present time.
    bool TransmissionDue() const;

    // Off: the links built afterwards start no transmission thread, and the
    // program makes their requests itself (ThreadRequest), for a program
    // that runs every step of the stack in one thread. On by default.
    static void SetOwnTransmissionThreads(bool on);

    // The physical side takes a unit at any time and never reports the line
    // free: a queued message is then asked for at once, not at the next
    // interval (which still sends the FISUs that acknowledge).
    void SetUnpacedLine(bool unpaced) { unpacedLine = unpaced; }

    unsigned GetIndex() const { return index; }
    const rozozi::kstring& GetName() const { return name; }
    const config::KMtp2Link& GetConfiguration() const { return configuration; }

protected:
    // Called by the concrete link once it is completely built, and before
    // anything of it is torn down.
    void StartTransmissionThread();
    void StopTransmissionThread();
    // Messages wait in the transmission buffer: on an unpaced line the
    // transmission thread asks for them at once.
    void MessagesWaiting(size_t queued);

    const unsigned index;
    const rozozi::kstring name;
    const config::KMtp2Link configuration;

private:
    TransmissionThread thread;
    std::atomic<bool> retired{false};
    std::atomic<KLevel3Link*> boundLevel3{nullptr};
    std::atomic<bool> unpacedLine{false};
    bool threadStarted = false;
};
