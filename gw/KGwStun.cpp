/*
 * Runs STUN binding clients and the process-wide host that drives them. Init creates a client and
 * starts its first request; Send puts packets out through the own socket or queues them for the
 * call. Answers enter through ReadOwnSocket or StunMessageReceived, the client passes its verdict
 * to OnResult, and ReportStunCompleted settles the state and posts a first run's outcome to
 * KGwManager. One host thread polls the timers, another reads the own sockets. Where both locks
 * are held, the registry lock is taken before clientLock.
 */
#include "gw/KGwStun.h"
#include "vx9results.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "ROzozi/KClock.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "icekit/KStunSymbols.h"
#include "voip/KGwCodes.h"

namespace voip {

namespace {

// The same clock that PollTimers reads, so times given to a client and times given to the timer
// heap are comparable.
uint64_t NowMs() { return rozozi::KClock::Current().NowMs(); }

// A numeric address or a host name with its port; false when it does not
// resolve.
bool Resolve(const rozozi::kstring& host, uint16_t port, sockaddr_storage& out) {
    // The family stays unspecified, so either IPv4 or IPv6 may come back; only the first result is
    // used.
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    // Zeroing first leaves the tail defined when the shorter IPv4 address is copied; the copy must
    // come before freeaddrinfo.
    std::memset(&out, 0, sizeof(out));
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return out.ss_family == AF_INET || out.ss_family == AF_INET6;
}

// The way back from Resolve, to numeric text. Whatever is not AF_INET is read as IPv6, so other
// families must be ruled out before. An IPv4-mapped IPv6 address keeps its ::ffff: form. Ports
// leave network order: bytes 0x0D 0x96 give 3478.
void Unmap(const sockaddr_storage& address, rozozi::kstring& host, uint16_t& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        auto in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else {
        auto in = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
        port = ntohs(in->sin6_port);
    }
    host = text;
}

}  // namespace

// Unregistering comes first: it waits for the registry's write lock, so a receive pass in progress
// ends before it returns and later passes no longer find this object.
KGwStun::~KGwStun() {
    // An owner that forgot to remove the client must not leave the host's
    // threads a dangling entry.
    KGwPJManager::Instance().StunRemoved(this);
    {
        // The worker runs the client's timers under the write lock.
        std::unique_lock hold(KGwPJManager::Instance().RegistryLock());
        std::lock_guard own(clientLock);
        client.reset();
    }
    std::lock_guard own(clientLock);
    if (socketFd >= 0)
        close(socketFd);
    socketFd = -1;
}

int32_t KGwStun::GetUniqueCallId() const { return Call ? int32_t(Call->UniqueCallId) : -1; }

KLogContext KGwStun::Log() const {
    return (Call ? Call->Log : CallIdLog(-1)).With("stun=%u", Id);
}

int KGwStun::Init(int family, bool ownSocket, bool tcp) {
    if (ServerAddress.Host.empty() || ServerAddress.Port == 0 || ServerAddress.Port == kNoPort) {
        Log().Trace("Invalid STUN server address");
        return ksFail;
    }
    if (Open) {
        Log().Notice("STUN session already created");
        return ksFail;
    }
    if (tcp) {
        Log().Notice("%s", ownSocket ? "STUN can't use UDP and TCP simultaneously"
                                     : "STUN does not support TCP");
        return ksFail;
    }
    KGwPJManager& host = KGwPJManager::Instance();
    if (!host.Started()) {
        Log().Notice("Failed to create STUN session");
        return ksFail;
    }
    // Stored before the socket and the first request, because CreateLocalUdpSocket picks its
    // wildcard address by Family and Send its path by OwnSocket.
    OwnSocket = ownSocket;
    Family = family;
    sockaddr_storage server{};
    // Resolved before the locks are taken, since a name lookup can block and both host threads
    // need the registry lock. A failure is acted on only once the state is Running, so that it
    // gets reported.
    const bool resolved = Resolve(ServerAddress.Host, ServerAddress.Port, server);
    {
        // The write lock keeps the worker from polling the shared timer heap while a client is
        // being attached to it.
        std::unique_lock registry(host.RegistryLock());
        std::lock_guard own(clientLock);
        client = std::make_unique<icekit::KStunBindingClient>(
            host.Timers(), server,
            [this](const uint8_t* b, size_t n, const sockaddr_storage& to) { Send(b, n, to); },
            [this](const icekit::KBindingResult& r) { OnResult(r); },
            icekit::KBindingSchedule{300, 7, 16, kRefreshMs});
        Open = true;
        StunState = Running;
    }
    Log().Trace("STUN session initiated");
    if (ownSocket && CreateLocalUdpSocket())
        return ksFail;
    // clientLock is recursive, so Send can take it again when it is called on this thread from
    // within Start.
    std::unique_lock registry(host.RegistryLock());
    std::lock_guard own(clientLock);
    // An unresolved server is a failed run, not a failed Init: the caller gets zero and learns of
    // the failure from the completion command.
    if (!resolved) {
        GwLog().Trace("Failed to set STUN server address (stun=%u, server=%s:%d)", Id,
                      ServerAddress.Host.c_str(), ServerAddress.Port);
        ReportStunCompleted(false);
        return ksSuccess;
    }
    if (!client->Start(NowMs())) {
        GwLog().Notice("Failed to send STUN binding request (stun=%u)", Id);
        return ksSuccess;
    }
    RequestOutstanding = true;
    return ksSuccess;
}

int KGwStun::ReInit() {
    if (StunState == Running || StunState == Succeeded)
        return ksSuccess;
    Log().Trace("Reinitiating STUN");
    // Back to Running, or ReportStunCompleted would not post the outcome of this run.
    StunState = Running;
    // A failed run leaves the own socket open, so it is reused with its local port; a new one is
    // made only when there is none.
    if (OwnSocket && socketFd < 0 && CreateLocalUdpSocket())
        return ksFail;
    std::unique_lock registry(KGwPJManager::Instance().RegistryLock());
    std::lock_guard own(clientLock);
    if (!client || !client->Start(NowMs()))
        return ksFail;
    RequestOutstanding = true;
    return ksSuccess;
}

int KGwStun::CreateLocalUdpSocket() {
    std::lock_guard own(clientLock);
    sockaddr_storage local{};
    // Without a local host the wildcard of Family is bound, and kNoPort becomes 0, which lets the
    // system choose the port. A given host decides the family itself.
    if (!Resolve(LocalAddress.Host.empty() ? (Family ? "::" : "0.0.0.0") : LocalAddress.Host,
                 LocalAddress.Port == kNoPort ? 0 : LocalAddress.Port, local)) {
        GwLog().Notice("Failed to create STUN UDP socket (stun=%u) [%s]", Id, "bad local address");
        return ksFail;
    }
    // Non-blocking, because the receive pass reads it while holding the registry lock and must go
    // on when nothing has arrived.
    const int fd = socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local),
             local.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) != 0) {
        // Logged before the close, which could change errno.
        GwLog().Notice("Failed to create STUN UDP socket (stun=%u) [%s]", Id, strerror(errno));
        if (fd >= 0)
            close(fd);
        return ksFail;
    }
    socketFd = fd;
    return ksSuccess;
}

// The client's way out for requests. A request going out ends the refresh wait, so the two flags
// swap here; with a call, ReadOwnSocket drops datagrams unless RequestOutstanding is set.
void KGwStun::Send(const uint8_t* bytes, size_t length, const sockaddr_storage& to) {
    const int32_t callId = GetUniqueCallId();
    if (!OwnSocket) {
        // Relayed: the asynchronous-commands thread hands the packet to the
        // call, which sends it from its media or SIP port.
        rozozi::kstring host;
        uint16_t port = 0;
        Unmap(to, host, port);
        std::lock_guard own(clientLock);
        RequestOutstanding = true;
        RefreshRunning = false;
        // Ids are handed over instead of pointers, so the work can look the objects up again
        // later. SendRefused is the way back when the packet could not be sent.
        KGwManager::Instance()->AddAsynchronousOnStunSendMessageCommand(
            Call ? Call->UniqueCallId : KGwAsynchronousParams::kNoCall, Id, host, port, bytes, length);
        return;
    }
    std::lock_guard own(clientLock);
    RequestOutstanding = true;  // also a refresh's first request
    RefreshRunning = false;
    if (socketFd < 0) {
        Log().Trace("STUN UDP socket is not created");
        return;
    }
    const socklen_t size = to.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // A send error ends the run at once. In a first run this posts a failure; in a refresh the
    // state only moves from Succeeded to Failed.
    if (sendto(socketFd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), size) < 0) {
        GwLog().Notice("Failed to send STUN UDP packet (callid=%d, stun=%u) [%s]", callId, Id,
                       strerror(errno));
        ReportStunCompleted(false);
    }
}

void KGwStun::StunMessageReceived(const rozozi::kstring& host, uint16_t port, const uint8_t* data,
                                  uint16_t length) {
    std::lock_guard own(clientLock);
    if (!Open)
        return;
    // Counted before the source is parsed, so a datagram with an unusable source counts too.
    ++Received;
    if (!client)
        return;
    sockaddr_storage source{};
    // The source arrives as text and is turned back into the binary form the client takes. Text
    // made by Unmap is numeric and needs no name lookup.
    if (!Resolve(host, port, source) || host.empty()) {
        Log().Trace("Failed to parse STUN source address");
        return;
    }
    client->OnPacket(data, length, reinterpret_cast<const sockaddr*>(&source), NowMs());
}

// Called by Receiver under the registry's read lock. With one datagram per pass and 50 ms between
// passes, at most about 20 a second are taken; the rest wait in the socket's buffer.
void KGwStun::ReadOwnSocket() {
    std::lock_guard own(clientLock);
    if (socketFd < 0)
        return;
    // A longer datagram is cut to 2000 bytes, so the length fits the 16-bit parameter below.
    uint8_t buffer[2000];
    sockaddr_storage from{};
    socklen_t size = sizeof(from);
    const ssize_t got =
        recvfrom(socketFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) {
        // Nothing waiting is the normal case on a non-blocking socket; other errors end the run.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            GwLog().Notice("Failed to receive STUN UDP packet (stun=%u) [%s]", Id, strerror(errno));
            ReportStunCompleted(false);
        }
        return;
    }
    if (got == 0 || (from.ss_family != AF_INET && from.ss_family != AF_INET6))
        return;
    rozozi::kstring host;
    uint16_t port = 0;
    Unmap(from, host, port);
    // Without a call the datagram is queued with its local and source addresses, whether or not a
    // request is outstanding, instead of going straight to this client.
    if (!Call) {
        KGwManager::Instance()->AddAsynchronousStunMessageReceivedCommand(
            KGwAsynchronousParams::kNoCall, 0xFFFF, LocalAddress.Host, LocalAddress.Port, host, port,
            0, buffer, size_t(got));
        return;
    }
    // With a call, datagrams outside a request are read and dropped, so they do not pile up in the
    // socket.
    if (RequestOutstanding)
        StunMessageReceived(host, port, buffer, uint16_t(got));
}

void KGwStun::OnResult(const icekit::KBindingResult& result) {
    RequestOutstanding = false;
    using icekit::KBindingOutcome;
    if (result.Outcome == KBindingOutcome::Timeout || result.Outcome == KBindingOutcome::ErrorResponse) {
        // The server's error code when there is one, otherwise the number of the outcome.
        Log()
            .With("status=%d", result.ErrorCode ? result.ErrorCode : int(result.Outcome))
            .Notice("STUN failed");
        ReportStunCompleted(false);
        return;
    }
    if (result.Outcome == KBindingOutcome::NoMappedAddress) {
        Log().Notice("Failed to get STUN mapped address attribure");
        ReportStunCompleted(false);
        return;
    }
    // A mapping of the other family counts as a failure: with Family 0, an IPv6 mapped address
    // ends the run as failed.
    const int wanted = Family == 0 ? AF_INET : AF_INET6;
    if (result.Mapped.ss_family != wanted) {
        Log().Notice("Failed to get IPv%d STUN mapped address attribure", Family == 0 ? 4 : 6);
        ReportStunCompleted(false);
        return;
    }
    rozozi::kstring host;
    uint16_t port = 0;
    Unmap(result.Mapped, host, port);
    // Written only on a change, so a refresh that confirms the mapping leaves Flags alone, while a
    // new address clears them.
    if (host != MappedAddress.Host || port != MappedAddress.Port) {
        MappedAddress.Host = host;
        MappedAddress.Flags = 0;
        MappedAddress.Port = port;
    }
    if (StunState == Running)
        Log().Trace("STUN request completed successfully");
    // The mapping is stored before this, as the command carries only ids and success.
    // RefreshRunning is set after it, because the report clears that flag.
    ReportStunCompleted(true);
    RefreshRunning = true;  // the client refreshes in kRefreshMs
}

void KGwStun::ReportStunCompleted(bool success) {
    RefreshRunning = false;
    // After a failure the client stops: no refresh, no late answer.
    if (!success && client)
        client->Stop();
    // Only the first run is reported; refreshes update the mapping silently.
    // A session of no call (STUN for SIP) reaches the calls that share it.
    if (StunState == Running)
        KGwManager::Instance()->AddAsynchronousOnStunCompletedCommand(
            Call ? Call->UniqueCallId : KGwAsynchronousParams::kNoCall, success, Id);
    // Assigned after the test for Running. A first success posts and becomes Succeeded; a refresh
    // failing 15000 ms later becomes Failed without a command.
    StunState = success ? Succeeded : Failed;
    RequestOutstanding = false;
}

// Only a first run is ended here. A refusal that arrives after the run is over, or that concerns a
// refresh, changes nothing.
void KGwStun::SendRefused() {
    std::lock_guard own(clientLock);
    if (Open && StunState == Running)
        ReportStunCompleted(false);
}

bool KGwStun::TimerRunning(Timer timer) const {
    return timer == REFRESH_TIMER && RefreshRunning;
}

void KGwStun::StopTimer(Timer timer) {
    std::lock_guard own(clientLock);
    if (timer != REFRESH_TIMER)
        return;
    // Stopping is for a client waiting between requests. With a request outstanding it keeps
    // running, and a success sets RefreshRunning again.
    if (RefreshRunning && client && !client->Outstanding())
        client->Stop();
    RefreshRunning = false;
}

KGwPJManager& KGwPJManager::Instance() {
    static KGwPJManager host;
    return host;
}

int KGwPJManager::Start() {
    if (started)
        return ksFail;
    // With libnice's STUN calls taken by another library no check or
    // binding request could be built, and some would abort the process.
    std::string clash;
    if (!icekit::LibniceStunIntact(&clash)) {
        GwLog().Error("ICE not configured - libnice's STUN functions are overridden (%s)", clash.c_str());
        return ksFail;
    }
    // The condition and the stop flag must be ready before the threads start, since both threads
    // begin in Pause. Shutdown leaves stopping true, which would end new threads at once.
    rozozi::KClock::InitCondition(&stopSignal);
    stopping = false;
    worker = std::thread([this] { Worker(); });
    receiver = std::thread([this] { Receiver(); });
    KGwIce::StartCompletionThread();
    // Set last, so Init refuses clients until the threads exist.
    started = true;
    GwLog().Notice("ICE configured successfully");
    return ksSuccess;
}

// Waits up to ms and returns early when Shutdown signals. The deadline is fixed once, so a
// spurious wakeup does not lengthen the wait.
bool KGwPJManager::Pause(uint32_t ms) {
    pthread_mutex_lock(&stopLock);
    const uint64_t deadline = pace.NowMs() + ms;
    while (!stopping)
        if (!pace.WaitUntil(&stopSignal, &stopLock, deadline))
            break;
    const bool stop = stopping;
    pthread_mutex_unlock(&stopLock);
    return !stop;
}

void KGwPJManager::Worker() {
    while (Pause(kWorkerTurnMs))
        PollTimers();
}

void KGwPJManager::Receiver() {
    // At most one datagram per client and pass.
    while (Pause(kReceivePassMs)) {
        // Held for the whole pass, so no client can be unregistered while it is read, and released
        // before the next pause so that writers get their turn.
        std::shared_lock hold(registryLock);
        for (auto& [id, stun] : stuns)
            if (stun->OwnSocket)
                stun->ReadOwnSocket();
    }
}

// Callbacks fired by the timers, such as Send and OnResult, run with this lock held and must not
// take it again: a shared_mutex is not recursive.
void KGwPJManager::PollTimers() {
    std::unique_lock hold(registryLock);
    timers.Poll(rozozi::KClock::Current().NowMs());
}

// The caller must not hold the registry lock, because the joined threads may be waiting for it. A
// repeated call, as from the destructor, returns at once.
int KGwPJManager::Shutdown() {
    if (!started || !worker.joinable())
        return ksSuccess;
    // The flag changes under stopLock, so the signal cannot fall between Pause's test and its
    // wait.
    pthread_mutex_lock(&stopLock);
    stopping = true;
    pthread_cond_broadcast(&stopSignal);
    pthread_mutex_unlock(&stopLock);
    worker.join();
    receiver.join();
    KGwIce::StopCompletionThread();
    // Nothing outlives the threads, so the host may start again.
    started = false;
    return ksSuccess;
}
// Called with the registry's write lock held. STUN clients and ICE sessions share one range of
// ids, which wraps from 0xFFFE to 0.
uint16_t KGwPJManager::NextId() {
    // 0xFFFF stands for no id; an id still registered is skipped.
    for (;;) {
        const uint16_t id = nextId;
        nextId = uint16_t(nextId == 0xFFFE ? 0 : nextId + 1);
        if (!stuns.count(id) && !ices.count(id))
            return id;
    }
}

namespace {

// Takes the object out of its registry; the owner deletes it afterwards.
template <typename Object>
bool Erase(std::shared_mutex& lock, std::map<uint32_t, Object*>& registry, Object* object) {
    std::unique_lock hold(lock);
    // The pointer is compared as well as the id, so an object that was never registered or is
    // already removed cannot take out another one. A second removal returns false and logs
    // nothing.
    auto found = registry.find(object->Id);
    if (found == registry.end() || found->second != object)
        return false;
    registry.erase(found);
    return true;
}

}  // namespace

void KGwPJManager::StunCreated(KGwStun* stun) {
    {
        std::unique_lock hold(registryLock);
        stun->Id = NextId();
        stuns[stun->Id] = stun;
    }
    stun->Log().Trace("STUN created");
}

void KGwPJManager::StunRemoved(KGwStun* stun) {
    if (Erase(registryLock, stuns, stun))
        stun->Log().Trace("STUN removed");
}

void KGwPJManager::IceCreated(KGwIce* ice) {
    {
        std::unique_lock hold(registryLock);
        ice->Id = NextId();
        ices[ice->Id] = ice;
    }
    ice->Log().Trace("ICE created");
}

void KGwPJManager::IceRemoved(KGwIce* ice) {
    if (Erase(registryLock, ices, ice))
        ice->Log().Trace("ICE removed");
}

// The pointer is good only while the registry lock is held, since removal waits for nothing else.
KGwStun* KGwPJManager::FindStun(uint32_t id) {
    auto found = stuns.find(id);
    return found == stuns.end() ? nullptr : found->second;
}

KGwIce* KGwPJManager::FindIce(uint32_t id) {
    auto found = ices.find(id);
    return found == ices.end() ? nullptr : found->second;
}

}  // namespace voip
