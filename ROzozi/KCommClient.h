#pragma once
// The client end of an envelope connection over TCP: connects with retries,
// checks the server's hello, identifies itself and takes the connection id
// the server gives, then runs a receive thread (keep-alive, reconnection on
// loss) and, once a callback is installed, an event thread that hands every
// received envelope to the owner in order. Requests go out from the caller's
// thread. Loss and recovery reach the owner as the local events "CONN_FAIL"
// and "RECONNECTED" in the same stream.

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "ROzozi/DQ7/KIPC/KBufferedSocketOptions.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogSource.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"

namespace rozozi {
class KTcpSocket;
}

namespace comm {

// The times of a client; the defaults are the protocol's, tests shorten them.
struct KCommClientTimes {
    unsigned int syncWaitMs = KCommChannel::DefaultSyncWaitMs;
    unsigned int keepAliveIdleMs = 5000;
    unsigned int keepAliveCheckMs = 2000;
    // The pauses between connection attempts are made of steps of this.
    unsigned int retryStepMs = 500;
    // How long a shutdown waits for the event thread before it says so; it
    // waits for it to end in any case.
    unsigned int eventThreadWaitMs = 2000;
    unsigned int terminationWaitMs = KCommChannel::DefaultTerminationWaitMs;
};

class KCommClient {
public:
    using EventCallback = void (*)(KCommClient*, KEnvelope&, unsigned int);
    static constexpr unsigned int NoTimeLimit = 0xFFFFFFFF;

    KCommClient(KLogSource source, unsigned int controlOptions, unsigned int commOptions,
                char const* logName, int flags);
    ~KCommClient();
    KCommClient(const KCommClient&) = delete;
    KCommClient& operator=(const KCommClient&) = delete;

    void Connect(rozozi::kstring name, rozozi::kstring address, unsigned int port,
                 KHelloMsg::KServiceId service, unsigned int major, unsigned int minor,
                 unsigned int build, unsigned int timeLimitMs, bool quickRetry);
    void Connect(rozozi::kstring name, rozozi::kstring address, unsigned int port,
                 KHelloMsg const& expected, unsigned int timeLimitMs, bool quickRetry);
    void Reconnect();

    void RequestEvents(EventCallback callback, bool wanted);
    void SetEventCallback(EventCallback callback);

    int SendCommand(KEnvelope& request, rozozi::KSerializable& result);
    int SendCommand(KEnvelope& request);
    int SendCommand(unsigned char module, unsigned int code, unsigned int group, unsigned int id,
                    rozozi::KSerializable const& body);
    int Query(unsigned char type, rozozi::kstring text, rozozi::kstring& answer);

    bool GetNextAsyncMessage(KEnvelope& envelope, unsigned int& count, unsigned int waitMs);
    void EnqueueEvent(KEnvelope& envelope);

    void Shutdown();
    static void NotifyAppTermination();
    void Log(KLogLevel level, char const* fmt, ...) KPRINTF_FORMAT(3, 4);

    // Set before Connect.
    void SetTimes(const KCommClientTimes& t);
    void UseBufferedTransport(bool on) { useBufferedTransport = on; }
    rozozi::KBufferedSocketOptions& BufferedOptions() { return bufferedOptions; }
    // How the handshake waits for the server's next message: true when data
    // came within ms. Unset, the socket's own wait; a test sets its own
    // before Connect to see the waits the handshake arms.
    using DataWait = std::function<bool(rozozi::KTcpSocket& socket, unsigned int ms)>;
    void SetDataWait(DataWait wait) { dataWait = std::move(wait); }

    bool IsShuttingDown() const { return shuttingDown; }
    bool IsConnected() { return channel.IsConnected(); }
    KCommChannel& GetChannel() { return channel; }
    KLogger& GetControlLogger() { return controlLogger; }
    const KHelloMsg& GetServerHello() const { return savedHello; }

private:
    void Attempt(const rozozi::kstring& name, const rozozi::kstring& address, unsigned int port,
                 const KHelloMsg& expected, unsigned int start, unsigned int timeLimitMs);
    // Waits for the server's next message no longer than the connect's time
    // limit leaves; throws the client exception with the text given (which
    // names the service) when it does not come in time.
    void AwaitWithinLimit(rozozi::KTcpSocket* socket, unsigned int start, unsigned int timeLimitMs,
                          const char* missing, const KHelloMsg& expected);
    std::unique_ptr<rozozi::KIpcChannel> OpenTransport(const rozozi::kstring& address,
                                                       unsigned int port);
    void CheckHello(const KHelloMsg& got, const KHelloMsg& expected);
    void Identify(const rozozi::kstring& name, const KHelloMsg& expected, rozozi::KTcpSocket* socket,
                  unsigned int start, unsigned int timeLimitMs);
    // false when the time limit has passed.
    bool PauseBeforeRetry(unsigned int attempt, bool quickRetry, unsigned int start,
                          unsigned int timeLimitMs);
    void PauseSteps(unsigned int steps);
    void CheckForWindowsThreadTermination(const std::thread& events, bool& waitEvents,
                                          bool& waitReceive);
    void StartEventThread();
    void HandleRemoteMessages();
    // false when a callback shut the client down: it may be gone then.
    bool ProcessEvents();
    bool Dispatch(KEnvelope& envelope);
    void ReceiveThread();
    void EventThread();
    void SendBroadcastsWish(bool wanted);
    void Join(std::thread& thread);

    rozozi::KThreadMutex clientMutex;
    std::thread receiveThread;
    std::thread eventThread;
    std::mutex threadsMutex;
    std::atomic<bool> eventThreadRunning{false};
    KLogger controlLogger;
    KLogger commLogger;
    KCommChannel channel;
    std::atomic<bool> shuttingDown{false};
    bool firstConnect = true;
    bool eventsWanted = false;
    rozozi::kstring savedName;
    rozozi::kstring savedAddress;
    unsigned int savedPort = 0;
    KHelloMsg savedHello;
    unsigned int connectionCounter = 0;
    std::atomic<EventCallback> callback{nullptr};
    rozozi::KThreadMutex eventsMutex;
    bool useBufferedTransport = false;
    rozozi::KBufferedSocketOptions bufferedOptions;
    rozozi::KSemaphore eventSemaphore{1048576};
    rozozi::KSemaphore eventThreadEnded{1048576};
    std::deque<KEnvelope> eventQueue;
    KCommClientTimes times;
    DataWait dataWait;

    static std::list<KCommClient*> _InstanceList;
    static std::mutex _InstListMutex;
};

}  // namespace comm
