#include "ROzozi/KCommChannel.h"

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KCommErrors.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KParser.h"

namespace comm {

namespace {

constexpr uint32_t kPacketIdMask = 0xFFFF;

uint16_t AnsweredPacketId(const KEnvelope& answer) {
    return uint16_t(answer.id & kPacketIdMask);
}

// Text from the peer, as a log line may show it.
rozozi::kstring Shown(const rozozi::kstring& text) {
    return KParser::RedactSecrets(text.c_str());
}

}  // namespace

KCommChannel::KCommChannel(KLogger& l) : logger(l) {
    if (!AreMessageStringsRegistered(KEnvelope::CommModule))
        RegisterCommNames();
}

KCommChannel::~KCommChannel() {
    {
        std::lock_guard<std::mutex> hold(listenersMutex);
        for (auto& listener : closingListeners)
            listener(this);
    }
    Terminate(true);
}

void KCommChannel::AddClosingListener(std::function<void(KCommChannel*)> listener) {
    std::lock_guard<std::mutex> hold(listenersMutex);
    closingListeners.push_back(std::move(listener));
}

rozozi::kstring KCommChannel::GetNextId() {
    static std::atomic<unsigned int> seed{0};
    return rozozi::fstring("[%u]", seed.fetch_add(1));
}

void KCommChannel::Trace(bool transmit, KEnvelope const& envelope) {
    if (logger.IsActive(klTrace))
        logger.Trace("%s", Verbose(transmit, envelope).c_str());
}

bool KCommChannel::IsConnected() {
    rozozi::KReaderMutex hold(connectionLock);
    return transport != nullptr;
}

void KCommChannel::ClearConnection() {
    rozozi::KWriterMutex hold(connectionLock);
    transport.reset();
}

void KCommChannel::SetConnection(std::unique_ptr<rozozi::KIpcChannel> t) {
    rozozi::KWriterMutex hold(connectionLock);
    transport = std::move(t);
}

bool KCommChannel::Send(KEnvelope const& envelope) {
    rozozi::KReaderMutex hold(connectionLock);
    if (!transport)
        throw KCommException("IPC not initialized!");
    Trace(true, envelope);
    return transport->Send(envelope);
}

// ---- Receiving --------------------------------------------------------------

bool KCommChannel::Receive(KEnvelope& envelope) {
    rozozi::KContextMutex hold(receiveMutex);
    for (;;) {
        try {
            if (!ReceiveOne(envelope))
                return false;
            if (Consume(envelope) == KStep::Deliver)
                return true;
        } catch (const rozozi::KSocketException& e) {
            logger.Notice("Receive failed: connection ended with message [%s]", e.what());
            return false;
        } catch (const std::exception& e) {
            logger.Warning("Receive failed: unexpected exception [%s] handling COMM msg [%s]",
                           e.what(), envelope.GetDescription());
            return false;
        }
    }
}

bool KCommChannel::ReceiveOne(KEnvelope& envelope) {
    rozozi::KReaderMutex hold(connectionLock);
    if (!transport) {
        logger.Warning("Receive failed, not connected");
        return false;
    }
    const bool got = transport->Receive(envelope);
    hold.Unlock();
    if (!got) {
        logger.Trace("Receive failed");
        return false;
    }
    Trace(false, envelope);
    lastActivity = KHostSystem::GetTick();
    return true;
}

KCommChannel::KStep KCommChannel::Consume(KEnvelope& envelope) {
    if (envelope.module != KEnvelope::CommModule)
        return KStep::Deliver;
    switch (envelope.code) {
        case kcmSyncResponse:
        case kcmSyncFail:
            StoreResponse(envelope);
            return KStep::Consumed;
        case kcmKeepAlive: {
            rozozi::KEmptyData none;
            SyncResponse(envelope, 0, none);
            envelope = KEnvelope();
            return KStep::Consumed;
        }
        default:
            return KStep::Deliver;
    }
}

void KCommChannel::StoreResponse(KEnvelope& envelope) {
    std::unique_lock<std::mutex> hold(responseMutex);
    // Only the answer of the request that waits is kept: a late answer must
    // not overwrite the one the requester is about to read.
    if (!responsePending || AnsweredPacketId(envelope) != expectedPacketId) {
        const unsigned int expected = expectedPacketId;
        hold.unlock();
        logger.Notice("Response dropped! Expected %u received %u packet=[%s]", expected,
                      unsigned(AnsweredPacketId(envelope)), envelope.GetDescription());
        return;
    }
    storedResponse = KResultMsg(envelope);
    responsePending = false;
    hold.unlock();
    if (envelope.IsComm(kcmSyncFail) && logger.IsActive(klTrace)) {
        rozozi::kstring text;
        envelope.GetPayload(text);
        logger.Trace("Remote error [%s]", Shown(text).c_str());
    }
    responseSemaphore.Release();
}

// ---- Synchronous requests ---------------------------------------------------

int KCommChannel::SyncMessage(KEnvelope& request, rozozi::KSerializable& result) {
    if (!IsConnected()) {
        logger.Trace("Msg [%s] not sent because client is not connected", request.GetDescription());
        return GeneralCommFail;
    }
    rozozi::KContextMutex hold(syncMutex);
    return SyncHeld(request, result, nullptr);
}

int KCommChannel::SyncHeld(KEnvelope& request, rozozi::KSerializable& result,
                           bool* probeStopped) {
    {
        std::lock_guard<std::mutex> response(responseMutex);
        if (probeStopped && keepAliveStopped)
            return *probeStopped = true, 0;
        storedResponse = KResultMsg();
        expectedPacketId = request.packetId;
        responsePending = true;
        probeAwaited = probeStopped != nullptr;
        // A wake-up left over from an answer that came as its request gave up.
        while (responseSemaphore.Wait(0)) {
        }
    }
    if (logger.IsActive(klTrace))
        logger.Trace("SyncMsg %s", request.GetDescription());
    request.sync = true;
    try {
        Send(request);
    } catch (...) {
        std::lock_guard<std::mutex> response(responseMutex);
        responsePending = false;
        throw;
    }
    const bool woken = responseSemaphore.Wait(syncWaitMs);
    KResultMsg answer;
    {
        std::lock_guard<std::mutex> response(responseMutex);
        if (probeStopped && keepAliveStopped) {
            responsePending = false;
            return *probeStopped = true, 0;
        }
        if (!woken) {
            responsePending = false;
            throw KCommClientException("Sync message %s timeout", request.GetDescription());
        }
        answer = storedResponse;
    }
    return ReadAnswer(request, answer, result);
}

int KCommChannel::ReadAnswer(KEnvelope& request, KResultMsg& answer,
                             rozozi::KSerializable& result) {
    if (!answer.received) {
        logger.Warning("The response for [%s] was not received", request.GetDescription());
        return GeneralCommFail;
    }
    if (AnsweredPacketId(answer) != request.packetId)
        throw KCommClientException("Packet sync fail - expected %d received %d (sent[%s] recv[%s]",
                                   int(request.packetId), int(AnsweredPacketId(answer)),
                                   request.GetDescription(), answer.GetDescription());
    if (answer.IsComm(kcmSyncFail)) {
        rozozi::kstring text;
        answer.GetPayload(text);
        throw KCommClientException("Remote error [%s] sent [%s]", Shown(text).c_str(),
                                   request.GetDescription());
    }
    if (answer.IsComm(kcmSyncResponse)) {
        answer.GetPayload(result);
        return int(answer.group);
    }
    logger.Error("Synchronization fail - received %s while expecting RESPONSE",
                 answer.GetDescription());
    throw KCommClientException("Synchronization fail");
}

void KCommChannel::SyncResponse(KEnvelope& request, int result, rozozi::KSerializable& body) {
    SendAnswer(request, kcmSyncResponse, uint32_t(result), body, "Envelope already answered [%s]");
}

void KCommChannel::SyncFailResponse(KEnvelope& request, rozozi::kstring text, int code) {
    SendAnswer(request, kcmSyncFail, uint32_t(code), text,
               "Fail on envelope already answered [%s]");
}

void KCommChannel::SendAnswer(KEnvelope& request, uint16_t code, uint32_t group,
                              rozozi::KSerializable const& body, const char* answeredWarning) {
    if (request.answered) {
        logger.Warning(answeredWarning, request.GetDescription());
        return;
    }
    if (!request.sync) {
        logger.Warning("Trying to send a sync response to an async envelope [%s]",
                       request.GetDescription());
        return;
    }
    request.answered = true;
    KEnvelope answer(KEnvelope::CommModule, code, group, request.packetId, body);
    // The requester waits for it: a buffered sender writes it at once.
    answer.SetUrgent(true);
    Send(answer);
}

// ---- Keep-alive, handshake, termination -------------------------------------

bool KCommChannel::KeepAlive(unsigned int idleLimitMs) {
    rozozi::KReaderMutex hold(connectionLock);
    if (!transport || KHostSystem::diffTime(lastActivity) <= idleLimitMs)
        return true;
    // A request of the owner's in flight shows soon enough whether the peer
    // answers; the probe never queues behind it, as the receive loop that
    // would answer both may be stopping the keep-alive meanwhile.
    if (!syncMutex.TryLock())
        return true;
    struct KRelease {
        rozozi::KThreadMutex& mutex;
        ~KRelease() { mutex.Unlock(); }
    } release{syncMutex};
    try {
        KEnvelope probe(KEnvelope::CommModule, kcmKeepAlive, 0, 0);
        rozozi::KEmptyData none;
        bool stopped = false;
        const int result = SyncHeld(probe, none, &stopped);
        if (stopped)
            return true;
        if (result != 0)
            throw KCommException("Invalid keep alive return %d", result);
    } catch (const std::exception& e) {
        logger.Warning("KeepAlive failed, closing connection [%s]", e.what());
        if (transport)
            transport->Terminate();
        return false;
    }
    return true;
}

void KCommChannel::StopKeepAlive() {
    std::lock_guard<std::mutex> response(responseMutex);
    keepAliveStopped = true;
    if (responsePending && probeAwaited) {
        responsePending = false;
        responseSemaphore.Release();
    }
}

void KCommChannel::AllowKeepAlive() {
    std::lock_guard<std::mutex> response(responseMutex);
    keepAliveStopped = false;
}

rozozi::KTcpSocket* KCommChannel::SocketOf(rozozi::KIpcChannel& transport) {
    if (auto* plain = dynamic_cast<rozozi::KSocketIpcChannel*>(&transport))
        return plain->GetSocket();
    if (auto* buffered = dynamic_cast<rozozi::KBufferedSocketIpcChannel*>(&transport))
        return buffered->GetSocket();
    return nullptr;
}

bool KCommChannel::AwaitPeer(unsigned int ms) {
    rozozi::KReaderMutex hold(connectionLock);
    rozozi::KTcpSocket* socket = transport ? SocketOf(*transport) : nullptr;
    return !socket || socket->WaitForData(ms);
}

void KCommChannel::HandShake(KHelloMsg& hello, rozozi::kstring& remoteId) {
    Send(KEnvelope(KEnvelope::CommModule, kcmHelloV2, KEnvelope::NoRoute, KEnvelope::NoRoute,
                   hello));
    static constexpr const char* kNoIdentification =
        "Handshake failed. OBX firmware and VX9 with incompatible versions. Aborting connection to Client.";
    if (!AwaitPeer(handshakeWaitMs)) {
        logger.Warning("Client sent no identification in %u ms, closing the connection", handshakeWaitMs);
        throw KCommException(kNoIdentification);
    }
    KEnvelope answer;
    if (!Receive(answer))
        throw KCommException(kNoIdentification);
    if (!answer.IsComm(kcmRemoteId))
        throw KCommException("Invalid remote id [%s]", answer.GetDescription());
    rozozi::kstring text;
    answer.GetPayload(text);
    remoteId = text + GetNextId();
    logger.context = remoteId;
    Send(KEnvelope(KEnvelope::CommModule, kcmRemoteId, KEnvelope::NoRoute, KEnvelope::NoRoute,
                   remoteId));
}

void KCommChannel::SignTermination() {
    readerEnded = true;
    terminationSemaphore.Release();
}

void KCommChannel::Terminate(bool waitForReader) {
    {
        rozozi::KReaderMutex hold(connectionLock);
        if (transport)
            transport->Terminate();
    }
    if (!waitForReader) {
        logger.Notice("Comm channel could not be properly terminated (windows thread release)");
        return;
    }
    if (!readerEnded && !terminationSemaphore.Wait(terminationWaitMs)) {
        logger.Warning("Comm channel could not be properly terminated (timeout)");
        return;
    }
    if (!IsConnected())
        return;
    ClearConnection();
    {
        std::lock_guard<std::mutex> response(responseMutex);
        storedResponse = KResultMsg(KEnvelope(KEnvelope::CommModule, kcmConnFail, 0, 0));
        responsePending = false;
    }
    responseSemaphore.Release();
}

}  // namespace comm
