#include "ROzozi/KCommClient.h"

#include <exception>

#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KCommChannelKeepAlive.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KParser.h"
#include "ROzozi/KRunningLog.h"
#include "ROzozi/KThread.h"

namespace comm {

namespace {

// Logger flags every client adds: the executable's name in front of the log
// name, and the module label on every line.
constexpr int kClientLogFlags = 0x11;
constexpr int kReceivePriority = 3;
constexpr int kEventPriority = 2;
constexpr unsigned int kFirstAttempts = 4;
constexpr unsigned int kStepsAfterFirstAttempts = 5;
constexpr unsigned int kStepsQuickRetry = 10;
constexpr unsigned int kStepsSlowRetry = 20;

KEnvelope LocalEvent(uint16_t code) {
    return KEnvelope(KEnvelope::CommModule, code, 0, 0);
}

// The client whose callback this thread runs, while it runs. Shutting that
// client down from the callback clears it: the event thread then knows the
// client may be gone without looking at it.
thread_local KCommClient* tDispatching = nullptr;

}  // namespace

std::list<KCommClient*> KCommClient::_InstanceList;
std::mutex KCommClient::_InstListMutex;

KCommClient::KCommClient(KLogSource source, unsigned int controlOptions, unsigned int commOptions,
                         char const* logName, int flags)
    : controlLogger(source, int(controlOptions), "CONTROL", logName, flags | kClientLogFlags),
      commLogger(source, int(commOptions), "COMM", logName, flags | kClientLogFlags),
      channel(commLogger) {
    std::lock_guard<std::mutex> hold(_InstListMutex);
    _InstanceList.push_back(this);
}

KCommClient::~KCommClient() {
    {
        std::lock_guard<std::mutex> hold(_InstListMutex);
        _InstanceList.remove(this);
    }
    Shutdown();
}

void KCommClient::SetTimes(const KCommClientTimes& t) {
    times = t;
    channel.SetSyncWaitMs(t.syncWaitMs);
    channel.SetTerminationWaitMs(t.terminationWaitMs);
}

void KCommClient::Log(KLogLevel level, char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    controlLogger.vLog(level, fmt, args);
    va_end(args);
}

// ---- Connecting ---------------------------------------------------------------

void KCommClient::Connect(rozozi::kstring name, rozozi::kstring address, unsigned int port,
                          KHelloMsg const& expected, unsigned int timeLimitMs, bool quickRetry) {
    Connect(name, address, port, expected.service, expected.major, expected.minor, expected.build,
            timeLimitMs, quickRetry);
}

void KCommClient::Connect(rozozi::kstring name, rozozi::kstring address, unsigned int port,
                          KHelloMsg::KServiceId service, unsigned int major, unsigned int minor,
                          unsigned int build, unsigned int timeLimitMs, bool quickRetry) {
    const unsigned int start = KHostSystem::GetTick();
    if (shuttingDown)
        return;
    const KHelloMsg expected(service, major, minor, build);
    for (unsigned int attempt = 1;; ++attempt) {
        if (firstConnect)
            controlLogger.context = name;
        controlLogger.Notice("Connecting to [%s:%u], attempt %u", address.c_str(), port, attempt);
        std::exception_ptr failure;
        try {
            Attempt(name, address, port, expected, start, timeLimitMs);
            return;
        } catch (const KCommHandshakeException& e) {
            controlLogger.Notice("KCommClient handshake failed [%s]", e.what());
            channel.ClearConnection();
            throw;
        } catch (const std::exception& e) {
            controlLogger.Notice("Failed to connect to server [%s]", e.what());
            channel.ClearConnection();
            failure = std::current_exception();
        }
        if (!PauseBeforeRetry(attempt, quickRetry, start, timeLimitMs))
            std::rethrow_exception(failure);
        if (shuttingDown)
            return;
    }
}

bool KCommClient::PauseBeforeRetry(unsigned int attempt, bool quickRetry, unsigned int start,
                                   unsigned int timeLimitMs) {
    const unsigned int steps = attempt <= kFirstAttempts ? kStepsAfterFirstAttempts
                               : quickRetry              ? kStepsQuickRetry
                                                         : kStepsSlowRetry;
    for (unsigned int i = 0; i < steps && !shuttingDown; ++i) {
        if (timeLimitMs != NoTimeLimit && KHostSystem::diffTime(start) > timeLimitMs)
            return false;
        KHostSystem::Delay(times.retryStepMs);
    }
    return true;
}

void KCommClient::PauseSteps(unsigned int steps) {
    for (unsigned int i = 0; i < steps && !shuttingDown; ++i)
        KHostSystem::Delay(times.retryStepMs);
}

std::unique_ptr<rozozi::KIpcChannel> KCommClient::OpenTransport(const rozozi::kstring& address,
                                                                unsigned int port) {
    if (useBufferedTransport)
        return std::make_unique<rozozi::KBufferedSocketIpcChannel>(address.c_str(), port,
                                                                   bufferedOptions);
    return std::make_unique<rozozi::KSocketIpcChannel>(address.c_str(), uint16_t(port));
}

namespace {
constexpr const char* kHelloMissing =
    "Expected message (hello) not received, aborting connection to Server [%d]";
constexpr const char* kRemoteIdMissing =
    "Expected message (remote_id) not received, aborting connection to Server [%d]";
}  // namespace

void KCommClient::AwaitWithinLimit(rozozi::KTcpSocket* socket, unsigned int start, unsigned int timeLimitMs,
                                   const char* missing, const KHelloMsg& expected) {
    if (!socket || timeLimitMs == NoTimeLimit)
        return;
    const unsigned int spent = KHostSystem::diffTime(start);
    // Not a handshake failure: the server may only be slow, and the caller's
    // limit decides whether another attempt still fits.
    const unsigned int left = spent < timeLimitMs ? timeLimitMs - spent : 0;
    if (left == 0 || !(dataWait ? dataWait(*socket, left) : socket->WaitForData(left)))
        throw KCommClientException(missing, int(expected.service));
}

void KCommClient::Attempt(const rozozi::kstring& name, const rozozi::kstring& address,
                          unsigned int port, const KHelloMsg& expected, unsigned int start,
                          unsigned int timeLimitMs) {
    auto transport = OpenTransport(address, port);
    rozozi::kstring localAddress, remoteAddress;
    uint16_t localPort = 0, remotePort = 0;
    rozozi::KTcpSocket* socket = KCommChannel::SocketOf(*transport);
    if (socket) {
        socket->GetLocalAddress(localAddress, localPort);
        socket->GetRemoteAddress(remoteAddress, remotePort);
    }
    channel.ClearConnection();
    channel.SetConnection(std::move(transport));
    // A shutdown that terminated the channel before this connection was set
    // would not end it: a server that never says hello would keep the
    // receive thread, and so the shutdown, waiting.
    if (shuttingDown)
        throw KCommClientException("Shutting down, connection to Server [%d] abandoned",
                                   int(expected.service));

    KEnvelope hello;
    AwaitWithinLimit(socket, start, timeLimitMs, kHelloMissing, expected);
    if (!channel.Receive(hello))
        throw KCommHandshakeException(kHelloMissing, int(expected.service));
    if (!hello.IsComm(kcmHelloV2))
        throw KCommHandshakeException("Invalid hello msg (%s)", hello.GetDescription());
    KHelloMsg got;
    try {
        hello.GetPayload(got);
    } catch (const std::exception&) {
        throw KCommHandshakeException("Invalid hello msg (%s)", hello.GetDescription());
    }
    CheckHello(got, expected);
    controlLogger.Info("Connected from %s:%u to %s %s:%u", localAddress.c_str(),
                       unsigned(localPort), KHelloMsg::ServiceName(got.service),
                       remoteAddress.c_str(), unsigned(remotePort));
    Identify(name, expected, socket, start, timeLimitMs);
    if (firstConnect)
        receiveThread = std::thread(&KCommClient::ReceiveThread, this);
    firstConnect = false;
    savedName = name;
    savedAddress = address;
    savedPort = port;
    savedHello = got;
}

void KCommClient::CheckHello(const KHelloMsg& got, const KHelloMsg& expected) {
    if (got.service != expected.service)
        throw KCommHandshakeException("Invalid Server id: %d, expected: %d", int(got.service),
                                      int(expected.service));
    if (got.major != expected.major || got.minor != expected.minor)
        throw KCommHandshakeException("Version incompatibility, server: %d.%d, expected: %d.%d",
                                      int(got.major), int(got.minor), int(expected.major),
                                      int(expected.minor));
    if (got.build != expected.build)
        controlLogger.Trace("Running under different builds, server %d.%d.%d, client: %d.%d.%d",
                            int(got.major), int(got.minor), int(got.build), int(expected.major),
                            int(expected.minor), int(expected.build));
}

void KCommClient::Identify(const rozozi::kstring& name, const KHelloMsg& expected,
                          rozozi::KTcpSocket* socket, unsigned int start, unsigned int timeLimitMs) {
    rozozi::kstring identification = rozozi::fstring("%s-%u", name.c_str(), connectionCounter++);
    channel.Send(KEnvelope(KEnvelope::CommModule, kcmRemoteId, KEnvelope::NoRoute,
                           KEnvelope::NoRoute, identification));
    KEnvelope answer;
    AwaitWithinLimit(socket, start, timeLimitMs, kRemoteIdMissing, expected);
    if (!channel.Receive(answer))
        throw KCommClientException(kRemoteIdMissing, int(expected.service));
    rozozi::kstring connectionId;
    answer.GetPayload(connectionId);
    controlLogger.Notice("Connection id changing to (%s)", connectionId.c_str());
    controlLogger.context = connectionId;
    commLogger.context = connectionId;
}

void KCommClient::Reconnect() {
    try {
        channel.ClearConnection();
    } catch (const std::exception& e) {
        controlLogger.Error("Unexpected exception cleaning connection [%s]", e.what());
    }
    try {
        Connect(savedName, savedAddress, savedPort, savedHello.service, savedHello.major,
                savedHello.minor, savedHello.build, NoTimeLimit, false);
        if (shuttingDown)
            return;
        rozozi::KContextMutex hold(eventsMutex);
        if (eventsWanted)
            SendBroadcastsWish(true);
        KEnvelope back = LocalEvent(kcmReconnected);
        EnqueueEvent(back);
    } catch (...) {
        // The receive loop finds the channel unconnected and tries again.
    }
}

// ---- Threads ----------------------------------------------------------------

void KCommClient::ReceiveThread() {
    _NotifyThreadInit("ROzozi/KCommClient", "StartHandleRemoteMessagesThread", __LINE__);
    rozozi::KThread::SetPriority(kReceivePriority);
    HandleRemoteMessages();
    controlLogger.Notice("Msg thread signaling termination");
    channel.SignTermination();
}

void KCommClient::HandleRemoteMessages() {
    KCommChannelKeepAlive keepAlive(channel, true, times.keepAliveIdleMs, times.keepAliveCheckMs);
    for (;;) {
        try {
            if (shuttingDown) {
                keepAlive.Stop();
                return;
            }
            KEnvelope envelope;
            if (channel.Receive(envelope)) {
                EnqueueEvent(envelope);
                continue;
            }
            if (shuttingDown) {
                controlLogger.Notice("Client connection closed, leaving thread");
                continue;
            }
            keepAlive.Stop();
            controlLogger.Notice("Client connection fail, trying to reconnect");
            KEnvelope lost = LocalEvent(kcmConnFail);
            EnqueueEvent(lost);
            Reconnect();
            if (channel.IsConnected())
                keepAlive.Start();
            else
                // A server that refuses the handshake is not asked again at
                // once: that would flood the owner with lost connections.
                PauseSteps(kStepsSlowRetry);
        } catch (const std::exception& e) {
            controlLogger.Warning("Unexpected exception [%s] in %s", e.what(),
                                  "HandleRemoteMessages");
        } catch (...) {
            controlLogger.Error("Unknown exception in %s", "HandleRemoteMessages");
        }
    }
}

void KCommClient::EventThread() {
    _NotifyThreadInit("ROzozi/KCommClient", "StartProcessEventsThread", __LINE__);
    rozozi::KThread::SetPriority(kEventPriority);
    if (!ProcessEvents())
        return;
    eventThreadRunning = false;
    eventThreadEnded.Release();
}

bool KCommClient::ProcessEvents() {
    while (callback.load()) {
        try {
            KEnvelope envelope;
            unsigned int count = 0;
            if (GetNextAsyncMessage(envelope, count, NoTimeLimit)) {
                if (!Dispatch(envelope))
                    return false;
            } else if (shuttingDown) {
                controlLogger.Notice("Leaving event thread");
                return true;
            }
        } catch (const std::exception& e) {
            controlLogger.Warning("Unexpected exception [%s] in %s", e.what(), "ProcessEvents");
        } catch (...) {
            controlLogger.Error("Unknown exception in %s", "ProcessEvents");
        }
    }
    return true;
}

bool KCommClient::Dispatch(KEnvelope& envelope) {
    KCommClient* const self = this;
    eventsMutex.Lock();
    tDispatching = self;
    try {
        if (EventCallback call = callback.load())
            call(self, envelope, 0);
    } catch (...) {
        // Nobody is left to tell when the callback shut its client down.
        if (tDispatching != self)
            return false;
        tDispatching = nullptr;
        eventsMutex.Unlock();
        throw;
    }
    if (tDispatching != self)
        return false;
    tDispatching = nullptr;
    eventsMutex.Unlock();
    return true;
}

// ---- Events -------------------------------------------------------------------

void KCommClient::EnqueueEvent(KEnvelope& envelope) {
    {
        rozozi::KContextMutex hold(clientMutex);
        eventQueue.push_back(envelope);
    }
    eventSemaphore.Release();
}

bool KCommClient::GetNextAsyncMessage(KEnvelope& envelope, unsigned int&, unsigned int waitMs) {
    if (!eventSemaphore.Wait(waitMs) || shuttingDown)
        return false;
    rozozi::KContextMutex hold(clientMutex);
    if (eventQueue.empty()) {
        controlLogger.Error("GetNextAsyncMessage got no events!");
        return false;
    }
    envelope = eventQueue.front();
    eventQueue.pop_front();
    return true;
}

void KCommClient::SetEventCallback(EventCallback call) {
    rozozi::KContextMutex hold(eventsMutex);
    if (shuttingDown) {
        callback = nullptr;
        return;
    }
    callback = call;
    if (call && !eventThreadRunning)
        StartEventThread();
}

void KCommClient::StartEventThread() {
    // Taken with the shutdown's look at the thread: a thread started after
    // it would outlive the client.
    std::lock_guard<std::mutex> hold(threadsMutex);
    if (shuttingDown)
        return;
    // A thread that ended when its callback was removed is replaced, so that
    // a callback installed again still gets the events.
    if (eventThread.joinable()) {
        eventThread.join();
        while (eventThreadEnded.Wait(0)) {
        }
    }
    eventThreadRunning = true;
    eventThread = std::thread(&KCommClient::EventThread, this);
}

void KCommClient::SendBroadcastsWish(bool wanted) {
    channel.Send(KEnvelope(KEnvelope::CommModule, kcmReqBroadcasts, KEnvelope::NoRoute,
                           KEnvelope::NoRoute, rozozi::KPlainData<bool>(wanted)));
}

void KCommClient::RequestEvents(EventCallback call, bool wanted) {
    SetEventCallback(call);
    if (!channel.IsConnected())
        return;
    try {
        rozozi::KContextMutex hold(eventsMutex);
        eventsWanted = wanted || call != nullptr;
        SendBroadcastsWish(eventsWanted);
    } catch (const std::exception& e) {
        controlLogger.Warning("Could not request broadcast(%s) [%s]", call ? "false" : "true",
                              e.what());
    }
}

// ---- Requests -----------------------------------------------------------------

int KCommClient::SendCommand(KEnvelope& request, rozozi::KSerializable& result) {
    const bool tracing = controlLogger.IsActive(klTrace);
    if (tracing)
        controlLogger.Trace("CMD %d mod=%d (%d, %d)", int(request.code), int(request.module),
                            int(request.group), int(request.id));
    int answer;
    try {
        answer = channel.SyncMessage(request, result);
    } catch (const std::exception& e) {
        controlLogger.Notice("Exception [%s] sending command", e.what());
        answer = KCommChannel::GeneralCommFail;
    }
    if (tracing)
        controlLogger.Trace("Command [%s] returned %d", request.GetDescription(), answer);
    return answer;
}

int KCommClient::SendCommand(KEnvelope& request) {
    rozozi::KEmptyData none;
    return SendCommand(request, none);
}

int KCommClient::SendCommand(unsigned char module, unsigned int code, unsigned int group,
                             unsigned int id, rozozi::KSerializable const& body) {
    KEnvelope request(module, uint16_t(code), group, id, body);
    return SendCommand(request);
}

int KCommClient::Query(unsigned char type, rozozi::kstring text, rozozi::kstring& answer) {
    KEnvelope request(KEnvelope::CommModule, kcmQuery, type, 0, text);
    try {
        const int result = channel.SyncMessage(request, answer);
        if (controlLogger.IsActive(klTrace))
            controlLogger.Trace("Query env %d result %d answer [%s]", int(request.packetId), result,
                                KParser::RedactSecrets(answer.c_str()).c_str());
        return result;
    } catch (const std::exception& e) {
        controlLogger.Warning("Exception [%s] on query", e.what());
        return KCommChannel::GeneralCommFail;
    }
}

// ---- Shutdown -----------------------------------------------------------------

void KCommClient::CheckForWindowsThreadTermination(const std::thread& events, bool& waitEvents,
                                                   bool& waitReceive) {
    waitReceive = receiveThread.joinable();
    waitEvents =
        events.joinable() && eventThreadRunning && events.get_id() != std::this_thread::get_id();
    if (!waitReceive)
        channel.SignTermination();
}

void KCommClient::Shutdown() {
    if (shuttingDown.exchange(true))
        return;
    // Shut down from its own callback: the callback's hold of the events lock
    // is given back now, as the receive thread may need it to end.
    if (tDispatching == this) {
        tDispatching = nullptr;
        eventsMutex.Unlock();
    }
    controlLogger.Notice("Shutting connection down...");
    std::thread events;
    {
        std::lock_guard<std::mutex> hold(threadsMutex);
        events = std::move(eventThread);
    }
    eventSemaphore.Release();
    bool waitEvents = false, waitReceive = false;
    CheckForWindowsThreadTermination(events, waitEvents, waitReceive);
    if (waitEvents && !eventThreadEnded.Wait(times.eventThreadWaitMs))
        controlLogger.Notice("Could not release dispatch event thread");
    channel.Terminate(true);
    Join(receiveThread);
    Join(events);
}

void KCommClient::Join(std::thread& thread) {
    // Both threads use the client: each is joined before it goes, however
    // long it takes, except the one that shuts its own client down from a
    // callback, which leaves without touching the client again.
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void KCommClient::NotifyAppTermination() {
    std::lock_guard<std::mutex> hold(_InstListMutex);
    for (KCommClient* client : _InstanceList)
        client->Shutdown();
}

}  // namespace comm
