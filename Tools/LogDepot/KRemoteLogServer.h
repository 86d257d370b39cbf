#pragma once
// The server side of the remote log protocol. Processes that log remotely
// send their lines as KLogMessage records, which land in the log of the same
// name under this process's log folder (Error, Warning and Info lines also in
// "messages"); every process of the host keeps a reload connection here, over
// which it asks for logging ("reload") and configuration ("config_reload")
// reloads and receives what the server broadcasts.
//
// Who may do what: requests come only from this host; records from this host
// and from the addresses given to AllowRecordsFrom (the modules'). Anything
// else is refused with one Warning per peer address. On this host, only the
// administrator, the server's own user and the members of the group given to
// AdmitLocalGroup send either: the records and requests of any other local
// user are dropped, with one Warning per session.
//
// Every process of the host holds a connection here, so the connections are
// capped: kMaxSessions in all, and kMaxSessionsPerPeer for each peer other
// than the trusted local users (administrator, own user, admitted group):
// another host by its address, the other local users together. A connection
// past a cap is closed at once, with one Warning per peer while it is at its
// cap, so that no user can take the descriptors that maintenance needs.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <sys/types.h>
#include <string>

#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"

class KReloadMessage;

namespace rozozi {

class KSocketIpcChannel;
class KLogMessage;

class KRemoteLogServer : public KServerSocket {
public:
    static constexpr uint32_t SplitSourcesFlag = 1;
    // A peer that does not read gets this long for each broadcast frame.
    static constexpr unsigned SendTimeoutMs = 2000;
    static constexpr unsigned kMaxSessions = 256;
    static constexpr unsigned kMaxSessionsPerPeer = 32;

    static KRemoteLogServer& GetServer();
    // Starts listening on RemoteLogPort (all IPv4 addresses); wait runs the
    // listener here. Throws "Could not start Remote Log Server. ..." when
    // the port cannot be taken.
    static void Run(bool wait);
    // The same on the given port (0: one of the system's choice).
    static void Run(bool wait, uint16_t port);
    // Stops the listener and every session; returns when all have ended.
    static void Terminate();
    static void BroadcastMessage(KReloadMessage& message);
    static void FiltersUpdated(bool remote);

    static void SetSplitSources(bool on);
    static bool IsSplitSources();
    // The addresses (numeric text) whose log records are taken besides this
    // host's.
    static void AllowRecordsFrom(const std::set<std::string>& addresses);
    // The group whose members are taken from this host, besides the
    // administrator and this process's user (none: only those two). Sessions
    // that start afterwards are checked against it.
    static void AdmitLocalGroup(std::optional<gid_t> group);
    // Whether records are taken from a peer address that is not this host.
    static bool TakesRecordsFrom(const kstring& peer);
    // The port listened on (after Run).
    static uint16_t ListeningPort();
    static size_t SessionCount();
    // Other caps than kMaxSessions and kMaxSessionsPerPeer (for tests).
    static void SetSessionCaps(unsigned total, unsigned perPeer);

    // The writer name a record goes to, or empty when the record is refused.
    static kstring RouteName(const kstring& writer, const kstring& peer, bool split);
    // A record's text as the line written: ended by one newline.
    static kstring RecordLine(const kstring& text);
    // The text copied into "messages", or empty when it is not copied.
    static kstring MessagesLine(const kstring& writer, const kstring& text);

    void OnClientConnect(KClientSocket* client) override;

    class KClientSession {
    public:
        KClientSession(KRemoteLogServer& server, KClientSocket* socket);
        ~KClientSession();
        void StartAndWait();
        void HandleRemoteMessages();
        void Send(KReloadMessage& message);
        void Stop();

    private:
        void Take(const KLogMessage& record);
        void WriteRecord(const KLogMessage& record);
        bool Permitted(bool request);

        KRemoteLogServer& server;
        KClientSocket* socket;
        KLogger logger;
        kstring name;
        bool local = false;
        // Why this local peer is not taken; empty when it is.
        kstring refusal;
        bool refusalLogged = false;
        KSocketIpcChannel* channel;
    };

private:
    KRemoteLogServer();
    void Broadcast(KReloadMessage& message);
    bool WarnOnce(const kstring& peer);
    bool RecordsAllowedFrom(const kstring& peer);
    // Whom the connection counts against; none for a trusted local user.
    std::optional<std::string> CappedPeer(KClientSocket* client);
    // Counts the connection against its peer's cap under sessionLock; false
    // (after the Warning) when the peer is at its cap.
    bool Admit(const std::optional<std::string>& peer, const kstring& address);
    void Release(const std::optional<std::string>& peer);

    std::list<KClientSession*> sessions;
    // Set by Terminate under sessionLock: a connection accepted just before
    // the stop is closed at once instead of joining a list already stopped.
    bool terminating = false;
    KThreadMutex sessionLock;
    KLogger logger;
    std::atomic<uint32_t> flags{0};
    std::mutex peersMutex;
    std::set<std::string> recordPeers;
    std::set<std::string> warnedPeers;
    std::optional<gid_t> localGroup;
    // Under sessionLock: connections held per capped peer, and the peers
    // warned of while at their cap.
    std::map<std::string, unsigned> peerSessions;
    std::set<std::string> cappedPeers;
    std::atomic<unsigned> perPeerCap{kMaxSessionsPerPeer};
};

}  // namespace rozozi
