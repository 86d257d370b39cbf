/*
 * Serves the time with one thread per interface, all sharing a running flag, an interface list
 * guarded by the mutex and a thread count. Start fills the list and creates the threads; each
 * takes one interface in Run, then loops in ServerThread, where a request passes through
 * AnswerIfConfigured to ProcessRequest. Stop only clears the flag, which a thread sees after its
 * current receive. WaitTermination and the destructor then wait on the count, which a thread
 * leaves last.
 */
#include "Tools/BOSY/KTimeServer.h"

#include <exception>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KRunningLog.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "Tools/BOSY/KScoped.h"
#include "Tools/BOSY/KUDPSock.h"

namespace {

constexpr int kRequestSize = 4;  // the modules' request; the reply has the same size
// Must exceed kRequestSize: in a 4-byte buffer a longer datagram would be cut to 4 bytes and pass
// for a request.
constexpr int kReceiveBuffer = 1536;
constexpr unsigned kStartPauseMs = 250;
constexpr unsigned kTerminationWaitMs = 2000;
constexpr int kTerminationWaits = 3;

}  // namespace

KTimeServer::KTimeServer()
    : mutex(KHostSystem::CreateLocalMutex()),
      logger(std::make_unique<KLogger>(klsBOSY, klBosyTime, "Time", "bosy")) {}

KTimeServer::~KTimeServer() {
    Stop();
    // Run locks the mutex, so it can only be deleted once no thread is left; this wait has no time
    // limit.
    threads.WaitAll();
    KHostSystem::DeleteLocalMutex(mutex);
}

int KTimeServer::Start(const KNETInterfaceList& list, uint32_t newPort) {
    KLocalHold hold(mutex);
    if (running)
        return kFailed;
    port = newPort;
    if (list.empty())
        return kNoInterfaces;
    interfaces = list;
    running = true;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!KHostSystem::StartThread(reinterpret_cast<void*>(&ThreadStarter), this)) {
            KHostSystem::Delay(kStartPauseMs);
            // Stop takes no lock, so it can be called with the mutex held. Threads already created
            // get the mutex when Start returns, find running false and end without serving.
            Stop();
            return kFailed;
        }
        // Counted after creation, so a failed one leaves no entry. The new thread cannot reach
        // Leave first, because Run needs the mutex that Start holds.
        threads.Enter();
    }
    // The threads take their interfaces once the mutex is released.
    KHostSystem::Delay(kStartPauseMs);
    // Tells only that the threads exist: each binds its own socket, and a failed bind ends that
    // thread with a log line.
    return kStarted;
}

int KTimeServer::Stop() {
    return running.exchange(false) ? 0 : 1;
}

void KTimeServer::WaitTermination() {
    if (running)
        Stop();
    const int left = threads.WaitFor(kTerminationWaits, kTerminationWaitMs);
    if (left > 0)
        logger->Warning("Leaving with %d threads running.", left);
}

int KTimeServer::ThreadsRunning() {
    return threads.Value();
}

// At Unix time 0 and zone 0 the result is 2208988800; with a zone of 10800 it is 2208978000. With
// zone 0 the sum reaches 2^32 at 2085978496 and starts again at 0.
uint32_t KTimeServer::TimeValue(uint32_t unixSeconds, int zoneBias) {
    // Arithmetic modulo 2^32, as the protocol's field is.
    return unixSeconds - uint32_t(zoneBias) + kEpochOffset;
}

void* KTimeServer::ThreadStarter(KTimeServer* server) {
    _NotifyThreadInit(__FILE__, __func__, __LINE__);
    return reinterpret_cast<void*>(intptr_t(server->Run()));
}

int KTimeServer::Run() {
    KNETInterfaceEx interface;
    int result = 0;
    {
        // Held only while one interface is taken; ServerThread runs outside it, or the other
        // threads would not get theirs.
        KLocalHold hold(mutex);
        if (interfaces.empty()) {
            logger->Error("Time server: empty interface list");
            result = 255;
        } else {
            try {
                interface = interfaces.front();
                interfaces.pop_front();
            } catch (...) {
                logger->Error("Time server: interface list error");
                result = 254;
            }
        }
    }
    if (result == 0) {
        try {
            ServerThread(interface);
        } catch (const rozozi::KException& e) {
            logger->Error("Time server: error in server thread > %s", e.what());
        } catch (...) {
            logger->Error("Time server: critical error in server thread");
        }
    }
    // The last touch of this object: the destructor may run right after.
    threads.Leave();
    return result;
}

void KTimeServer::ServerThread(const KNETInterfaceEx& interface) {
    rozozi::kstring socketError;
    {
        KUDPSock socket(interface.address, int(port), true);
        logger->Trace("Listening on %s:%d", interface.address.c_str(), int(port));
        unsigned char buffer[kReceiveBuffer];
        while (running && socketError.empty()) {
            sockaddr_in sender{};
            // An expired wait matches none of the branches below, so it only leads back to the
            // test of running.
            const int got = socket.Receive(buffer, sizeof buffer, &sender, receiveTimeoutMs);
            if (!running)
                break;
            // RFC 868 over UDP: the standard clients send an empty datagram,
            // the modules 4 bytes.
            if (got == kRequestSize || got == 0)
                AnswerIfConfigured(socket, sender);
            else if (got == KUDPSock::kWaitFailed)
                logger->Warning("Time server: timeout waiting for packet[ %i ]",
                                socket.LastError());
            else if (got == KUDPSock::kReceiveFailed)
                socketError.sprintf("Time server: critical socket error waiting for packet[%d]",
                                    socket.LastError());
        }
    }
    if (!socketError.empty())
        throw rozozi::KException(socketError);
}

void KTimeServer::AnswerIfConfigured(KUDPSock& socket, const sockaddr_in& sender) {
    bool configured = false;
    try {
        configured = config::KConfig<config::BOSYDevs, 0>::instance()
                         ->FindByAddress(AddressText(sender.sin_addr))
                         .has_value();
    } catch (const std::exception& e) {
        // A device list that cannot be read answers nobody; the thread
        // goes on serving once the list is mended.
        logger->Error("Time server: device list not available > %s", e.what());
    }
    if (configured)
        ProcessRequest(socket, sender.sin_addr, ntohs(sender.sin_port));
}

void KTimeServer::ProcessRequest(KUDPSock& socket, const in_addr& address, uint16_t toPort) {
    int zone = 0;
    const uint32_t value = TimeValue(KHostSystem::GetSecondsSinceEpoch(zone), zone);
    // The high byte goes first: 2208988800 is 0x83AA7E80 and is sent as 83 AA 7E 80.
    const unsigned char reply[kRequestSize] = {uint8_t(value >> 24), uint8_t(value >> 16),
                                               uint8_t(value >> 8), uint8_t(value)};
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr = address;
    destination.sin_port = htons(toPort);
    if (socket.Send(reply, sizeof reply, &destination) < kRequestSize)
        logger->Warning("Time server: failed to send response to %s", AddressText(address).c_str());
}
