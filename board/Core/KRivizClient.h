#pragma once
// The module's client of the control protocol: one envelope connection to
// the host's module server. It connects with the module's identity,
// announces the module with its device descriptor, hands every received
// command to the handler of its code, sends the board's events, shuts the
// peripherals down while the host is away and reboots the module when the
// host stays away too long.

#include <atomic>
#include <shared_mutex>
#include <vector>

#include "ROzozi/KCommClient.h"
#include "ROzozi/KEnvelope.h"
#include "board/Core/BoardLoggers.h"

namespace KRiviz {

class KRivizClient : public comm::KCommClient {
public:
    using Handler = void (*)(KRivizClient*, comm::KEnvelope&);
    // Command codes 0 to 92.
    static constexpr unsigned HandlerCount = 93;

    // How long the host may stay away, and the pause after a first
    // connection that failed, before the module reboots.
    static constexpr uint32_t DisconnectedRebootMs = 300000;
    static constexpr uint32_t ConnectFailRebootMs = 30000;
    static constexpr uint32_t DisconnectedCountdownMs = 200;
    // The sender's ring: this many bytes per ObxBuffer unit, written to the
    // socket in pieces of at most FlushLimit bytes.
    static constexpr uint32_t SendBufferUnit = 9000;
    static constexpr uint32_t FlushLimit = 1500;
    static constexpr uint32_t FlushSleep = 0;
    static constexpr uint32_t SendRetryCount = 10;
    static constexpr int32_t SenderPriority = 2;

    // The client, created and connected on first use.
    static KRivizClient* Instance();

    // Asks the host to stop sending and ends the connection.
    void Disconnect();
    // Ends the client when one exists: CommunicationReady cleared, Client
    // cleared, disconnected and destroyed; first waits for the destruction
    // of a client that TERMINATE released. Not on the client's own event
    // thread (TERMINATE defers the destruction).
    static void Release();
    void SendDeviceDescriptor();
    // Writes one envelope to the host; never throws (a failure is logged
    // and the envelope lost).
    void Send(const comm::KEnvelope& envelope);

    static void EventCallback(comm::KCommClient* client, comm::KEnvelope& envelope,
                              unsigned int flags);
    void OnChannelEvent(comm::KEnvelope& envelope);
    void DispatchCommand(comm::KEnvelope& envelope);

    static void TerminateHdlr(KRivizClient* client, comm::KEnvelope& envelope);
    static void DirectCommandHandler(KRivizClient* client, comm::KEnvelope& envelope);
    static void DisconnectedTimerCallback(void* context);

    // The table as filled for the module: code -> handler, empty where the
    // module serves no such command.
    const std::vector<Handler>& Handlers() const { return handlers; }
    // The module's table itself, HandlerCount entries.
    static std::vector<Handler> ModuleHandlerTable();

    static KRivizClient* Client;
    // Held shared by every event sender while it uses Client, and
    // exclusively while Client is cleared: a sender on another thread never
    // holds a client that is being destroyed.
    static std::shared_mutex ClientLifetime;
    // Events reach the host only while it is set: from the descriptor's
    // hand-over until the next loss of the host, TERMINATE or stop.
    static std::atomic<bool> CommunicationReady;
    // The comm client's times; tests lengthen the keep-alive so that their
    // virtual clock does not age the connection.
    static comm::KCommClientTimes Times;

    static const KLogChannel error;
    static const KLogChannel warn;
    static const KLogChannel info;
    static const KLogChannel trace;

private:
    KRivizClient();
    void BuildHandlerTable();
    void Connect();
    void StartDisconnectedTimer();
    void StopDisconnectedTimer();
    // Clears Client and CommunicationReady; the client that was published.
    static KRivizClient* Unpublish();
    // Destroys the client on another thread (the caller is its event
    // thread).
    static void DeferRelease(KRivizClient* client);

    std::vector<Handler> handlers;
    std::atomic<unsigned int> disconnectedTimer{0};
};

// The event sending of the board: a module-4 envelope with a fresh packet
// id, sent while CommunicationReady is set and dropped silently otherwise.
void SendEventEnvelope(const comm::KEnvelope& envelope);
void SendEmptyEvent(uint16_t code, uint32_t group, uint32_t item);
void SendEmptyItemEvent(uint16_t code, uint32_t item);
void SendPayloadEvent(uint16_t code, const rozozi::KSerializable& payload);
void SendItemEvent(uint16_t code, uint32_t item, const rozozi::KSerializable& payload);
void SendEvent(uint16_t code, uint32_t group, uint32_t item, const rozozi::KSerializable& payload);

}  // namespace KRiviz
