#pragma once
// A stream descriptor with a wake-up pipe: every wait polls the socket and the
// pipe together, so that another thread can end a blocked read without
// signals (SignalFinalization); the woken thread then closes the socket. A
// receive that waits in the system call (ReceiveWaiting) is ended instead by
// shutting the reading side (ShutdownReading).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/DQ7/Basics/KSocketPoll.h"
#include "ROzozi/kstring.h"

namespace rozozi {

class KThreadMutex;

class KTcpSocket : private KSocketInitializer {
public:
    static constexpr unsigned int Infinite = 0xFFFFFFFF;

    // Whole milliseconds left until a deadline, rounded up, 0 once it passed:
    // the wait a read may still take.
    static unsigned int MillisecondsUntil(std::chrono::steady_clock::time_point until) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return 0;
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms >= Infinite ? Infinite - 1 : static_cast<unsigned int>(ms);
    }

    virtual ~KTcpSocket();
    KTcpSocket(const KTcpSocket&) = delete;
    KTcpSocket& operator=(const KTcpSocket&) = delete;

    // Whole-buffer transfer (see KClientSocket).
    virtual unsigned int Write(void* buffer, unsigned int size) = 0;
    virtual int Read(void* buffer, unsigned int size) = 0;
    virtual KThreadMutex* GetReadMutex() = 0;
    virtual KThreadMutex* GetWriteMutex() = 0;

    void SetSOBuf() {}
    int SetSOReuseAddr();
    int SetTOS(const kstring& address, uint16_t port);
    int BindToDevice(const kstring& device);
    void Bind(uint16_t port, KAddressFamily family);
    void Bind(const kstring& address, uint16_t port);

    // Writes never block, reads look once.
    void SetAsync();
    // Reads and writes pass the don't-wait flag; reads skip the wait.
    void SetAllAsync();
    bool IsConnected() const;

    bool SafeSelect(bool write, unsigned int timeoutMs);
    bool WaitForData(unsigned int timeoutMs);

    // One system receive: the count, or 0 when the wait timed out or the call
    // would block. The peer's close raises KSocketClosedException.
    int RawRead(void* buffer, unsigned int size);
    // One receive that waits in the system call itself: the count, 0 when
    // the descriptor does not wait (non-blocking); the peer's close raises
    // KSocketClosedException. The wake-up pipe does not end it:
    // ShutdownReading does.
    int ReceiveWaiting(void* buffer, unsigned int size);
    // Ends a receive that waits in the system call (it meets the end of the
    // stream); nothing goes to the peer and the descriptor stays.
    void ShutdownReading();
    // One system send; may send less than size.
    unsigned int RawWrite(const void* buffer, unsigned int size);
    // One send that never waits, whatever the socket's mode: the count the
    // system took, 0 when it would have to wait, when there is no
    // descriptor or when the send failed (the writer that waits meets the
    // failure next and reports it).
    unsigned int SendWithoutWaiting(const void* buffer, unsigned int size);

    void GetRemoteAddress(kstring& address, uint16_t& port) const;
    void GetLocalAddress(kstring& address, uint16_t& port) const;

    // Wakes a thread waiting on this socket; that thread closes it.
    void SignalFinalization();
    // Ends the connection in both directions at once; the descriptor stays
    // until the socket is closed, so no other thread can meet a reused number.
    void Shutdown();

    int GetHandle() const { return handle; }
    bool IsAsync() const { return async; }
    bool IsAllAsync() const { return allAsync; }
    bool IsEndOfStream() const { return endOfStream; }
    unsigned int GetReadTimeout() const { return readTimeout; }
    void SetReadTimeout(unsigned int ms) { readTimeout = ms; }
    int GetNoDelayPreference() const { return noDelay; }
    void SetNoDelayPreference(int value) { noDelay = value; }

protected:
    KTcpSocket();

    void InitializeSignalFd();
    void InitializeSockPoll();
    void FinalizeSignalFd();
    void BindTo(const sockaddr_storage& address, const kstring& failure);

    unsigned int readTimeout = Infinite;
    int noDelay = 0;
    bool async = false;
    bool allAsync = false;
    bool endOfStream = false;
    std::unique_ptr<KSocketPoll> readPoll;
    std::unique_ptr<KSocketPoll> writePoll;
    bool readPrepared = false;
    bool writePrepared = false;
    int readPipeIndex = -1;
    int writePipeIndex = -1;
    // Read by a waiting thread while another one may close them.
    std::atomic<int> pipeRead{-1};
    std::atomic<int> pipeWrite{-1};
    std::atomic<int> handle{-1};

private:
    // One receive with flags: the count, 0 when it would block; the peer's
    // close raises.
    int Receive(void* buffer, unsigned int size, int flags);
    void PrepareSet(KSocketPoll& set, bool write, bool& prepared, int& pipeIndex);
    void DrainAndFinalize();
};

}  // namespace rozozi
