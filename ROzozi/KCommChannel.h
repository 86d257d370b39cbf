#pragma once
// One end of an envelope connection over an IPC channel. It sends envelopes,
// receives them for its owner while consuming its own control messages
// (answers to its synchronous request, the peer's keep-alive probes), runs
// one synchronous request at a time, answers the peer's requests, does the
// server side of the handshake, and ends the connection in order. It has no
// thread: the owner runs the receive loop and sends from any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/DQ7/KIPC/KIpcChannel.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KMutex.h"
#include "ROzozi/KReadWriteLock.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

namespace rozozi {
class KTcpSocket;
}

namespace comm {

struct Msg_t {
    unsigned int code;
    const char* name;
};

struct KMessageIdStrings {
    const char* moduleName = nullptr;
    std::map<unsigned int, const char*> commands;
    std::map<unsigned int, const char*> events;
};

class KCommChannel : NonCopyable {
public:
    static constexpr int GeneralCommFail = 13;
    static constexpr unsigned int DefaultSyncWaitMs = 30000;
    static constexpr unsigned int DefaultTerminationWaitMs = 30000;
    static constexpr unsigned int DefaultHandshakeWaitMs = 30000;

    explicit KCommChannel(KLogger& logger);
    virtual ~KCommChannel();

    bool Send(KEnvelope const& envelope);
    bool Receive(KEnvelope& envelope);
    int SyncMessage(KEnvelope& request, rozozi::KSerializable& result);
    void SyncResponse(KEnvelope& request, int result, rozozi::KSerializable& body);
    void SyncFailResponse(KEnvelope& request, rozozi::kstring text, int code);
    bool KeepAlive(unsigned int idleLimitMs);
    // Ends a keep-alive probe that awaits its answer (KeepAlive then returns
    // true) and refuses the next ones until AllowKeepAlive. The owner stops
    // its keep-alive from its receive loop, the one thread that would
    // deliver the probe's answer, so it must never wait for that answer.
    void StopKeepAlive();
    void AllowKeepAlive();
    void HandShake(KHelloMsg& hello, rozozi::kstring& remoteId);
    void Terminate(bool waitForReader);
    void SignTermination();
    void ClearConnection();
    // Binds a transport; call ClearConnection first.
    void SetConnection(std::unique_ptr<rozozi::KIpcChannel> transport);
    bool IsConnected();
    unsigned int GetLastActivity() const { return lastActivity; }

    // How long a synchronous request waits for its answer, and Terminate for
    // the owner's receive loop.
    void SetSyncWaitMs(unsigned int ms) { syncWaitMs = ms; }
    unsigned int GetSyncWaitMs() const { return syncWaitMs; }
    void SetTerminationWaitMs(unsigned int ms) { terminationWaitMs = ms; }
    // How long the server side of the handshake waits for the client's
    // identification: a silent peer must not hold the server (in inline
    // mode, every other client with it).
    void SetHandshakeWaitMs(unsigned int ms) { handshakeWaitMs = ms; }

    // The stream socket under a socket transport; null for other transports.
    static rozozi::KTcpSocket* SocketOf(rozozi::KIpcChannel& transport);

    // Called with the channel when it is destroyed.
    void AddClosingListener(std::function<void(KCommChannel*)> listener);

    KLogger& GetLogger() { return logger; }

    // "[%d]" numbering the connections this process accepted.
    static rozozi::kstring GetNextId();

    // The process's table of message names for trace lines.
    static bool RegisterMessageStrings(unsigned int module, char const* moduleName,
                                       unsigned int commandCount, Msg_t const* commands,
                                       unsigned int eventCount, Msg_t const* events);
    static bool AreMessageStringsRegistered(unsigned int module);
    static std::map<unsigned int, KMessageIdStrings>& VerboseStrings();
    static unsigned int& MaxMessageNameLength();
    static rozozi::kstring Verbose(bool transmit, KEnvelope const& envelope);

private:
    enum class KStep { Deliver, Consumed };
    // false when the peer sent nothing within ms (socket transports only).
    bool AwaitPeer(unsigned int ms);
    bool ReceiveOne(KEnvelope& envelope);
    KStep Consume(KEnvelope& envelope);
    void StoreResponse(KEnvelope& envelope);
    // A synchronous request with syncMutex held. For a probe, probeStopped
    // tells that StopKeepAlive refused or ended it (the result is then 0).
    int SyncHeld(KEnvelope& request, rozozi::KSerializable& result, bool* probeStopped);
    int ReadAnswer(KEnvelope& request, KResultMsg& answer, rozozi::KSerializable& result);
    void SendAnswer(KEnvelope& request, uint16_t code, uint32_t group,
                    rozozi::KSerializable const& body, const char* answeredWarning);
    void Trace(bool transmit, KEnvelope const& envelope);
    static void RegisterCommNames();

    std::unique_ptr<rozozi::KIpcChannel> transport;
    rozozi::KSemaphore terminationSemaphore{1048576};
    std::atomic<bool> readerEnded{false};
    KLogger& logger;
    std::atomic<unsigned int> lastActivity{0};
    rozozi::KThreadMutex receiveMutex;
    rozozi::KThreadMutex syncMutex;
    KReadWriteLock connectionLock;
    rozozi::KSemaphore responseSemaphore{1048576};
    // Guards the stored response and the expected packet id between the
    // receiving thread and the requester. Whether an answer is awaited is
    // its own flag: packet ids wrap, and 0 is as valid an id as any other.
    std::mutex responseMutex;
    KResultMsg storedResponse;
    uint16_t expectedPacketId = 0;
    bool responsePending = false;
    // Whether the awaited answer is a keep-alive probe's, and whether probes
    // are stopped (StopKeepAlive).
    bool probeAwaited = false;
    bool keepAliveStopped = false;
    std::mutex listenersMutex;
    std::vector<std::function<void(KCommChannel*)>> closingListeners;
    unsigned int syncWaitMs = DefaultSyncWaitMs;
    unsigned int terminationWaitMs = DefaultTerminationWaitMs;
    unsigned int handshakeWaitMs = DefaultHandshakeWaitMs;
};

}  // namespace comm
