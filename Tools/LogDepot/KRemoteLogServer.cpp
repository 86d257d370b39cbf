#include "Tools/LogDepot/KRemoteLogServer.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KPrintable.h"
#include <chrono>
#include <thread>
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KLogWriter.h"
#include "ROzozi/KReloadMessage.h"
#include "ROzozi/KRemoteLogSpecs.h"

namespace rozozi {

namespace {

constexpr int AllOptions = -1;
const char* const FallbackLog = "remotelog";

// A log name a peer may choose: a plain file name, nothing that picks a
// folder or hides in a listing.
bool PlainName(const kstring& name) {
    if (name == "." || name == "..")
        return false;
    // Every byte the peer sent counts: a NUL inside the name would hide what
    // follows it from this check while the log's file name stops at it.
    for (char c : static_cast<const std::string&>(name)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

void WriteLocked(const kstring& writerName, const kstring& text) {
    KLogManager* manager = KLogManager::GetMe();
    if (!manager)
        throw std::runtime_error("no log manager");
    KLogWriter* writer = manager->GetWriter(writerName.c_str());
    KLogWriterLock hold(writer->GetMutex());
    writer->FmtWrite("%s", text.c_str());
    writer->Flush(false);
}

void LoggingReload(KReloadMessage& message) {
    KLogManager* manager = KLogManager::GetMe();
    if (manager && manager->GetFilter())
        message.GetLogFilter().CopyFrom(*manager->GetFilter());
}

}  // namespace

KRemoteLogServer::KRemoteLogServer()
    : KServerSocket(false), logger(klsKLogger, AllOptions, "SERVER", "logdepot", 16) {
    SetMaxConnections(kMaxSessions);
}

void KRemoteLogServer::SetSessionCaps(unsigned total, unsigned perPeer) {
    KRemoteLogServer& server = GetServer();
    server.SetMaxConnections(total);
    server.perPeerCap = perPeer;
}

KRemoteLogServer& KRemoteLogServer::GetServer() {
    // Never destroyed: detached session threads may outlive main.
    static auto* server = new KRemoteLogServer();
    return *server;
}

void KRemoteLogServer::Run(bool wait) {
    Run(wait, KRemoteLogSpecs::Instance().GetRemoteLogPort());
}

void KRemoteLogServer::Run(bool wait, uint16_t port) {
    KLogger::SetFilterConfigCallback(&KRemoteLogServer::FiltersUpdated);
    KRemoteLogServer& server = GetServer();
    {
        KContextMutex hold(server.sessionLock);
        server.terminating = false;
    }
    try {
        server.Listen("0.0.0.0", port, wait);
    } catch (const std::exception& e) {
        const kstring line =
            fstring("Could not start Remote Log Server. Error listening on port %d: %s", int(port),
                    e.what());
        server.logger.Error("%s", line.c_str());
        throw std::runtime_error(line.c_str());
    }
}

void KRemoteLogServer::Terminate() {
    KRemoteLogServer& server = GetServer();
    server.logger.Info("Shutting server down...");
    server.Stop();
    {
        KContextMutex hold(server.sessionLock);
        server.terminating = true;
        for (KClientSession* session : server.sessions) {
            try {
                session->Stop();
            } catch (const std::exception& e) {
                server.logger.Error("Ignoring terminate message due to exception: %s!", e.what());
            }
        }
    }
    server.logger.Info("Disconnecting clients");
    // Each session leaves the list from its own thread.
    while (SessionCount() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.logger.Info("Server successfully shutdown");
}

size_t KRemoteLogServer::SessionCount() {
    KRemoteLogServer& server = GetServer();
    KContextMutex hold(server.sessionLock);
    return server.sessions.size();
}

uint16_t KRemoteLogServer::ListeningPort() {
    return GetServer().GetPort();
}

void KRemoteLogServer::SetSplitSources(bool on) {
    if (on)
        GetServer().flags.fetch_or(SplitSourcesFlag);
    else
        GetServer().flags.fetch_and(~SplitSourcesFlag);
}

bool KRemoteLogServer::IsSplitSources() {
    return (GetServer().flags.load() & SplitSourcesFlag) != 0;
}

void KRemoteLogServer::AllowRecordsFrom(const std::set<std::string>& addresses) {
    KRemoteLogServer& server = GetServer();
    std::lock_guard<std::mutex> hold(server.peersMutex);
    server.recordPeers = addresses;
}

void KRemoteLogServer::AdmitLocalGroup(std::optional<gid_t> group) {
    KRemoteLogServer& server = GetServer();
    std::lock_guard<std::mutex> hold(server.peersMutex);
    server.localGroup = group;
}

bool KRemoteLogServer::TakesRecordsFrom(const kstring& peer) {
    return GetServer().RecordsAllowedFrom(peer);
}

bool KRemoteLogServer::RecordsAllowedFrom(const kstring& peer) {
    std::lock_guard<std::mutex> hold(peersMutex);
    return recordPeers.count(peer.c_str()) != 0;
}

bool KRemoteLogServer::WarnOnce(const kstring& peer) {
    std::lock_guard<std::mutex> hold(peersMutex);
    return warnedPeers.insert(peer.c_str()).second;
}

void KRemoteLogServer::BroadcastMessage(KReloadMessage& message) {
    GetServer().Broadcast(message);
}

void KRemoteLogServer::Broadcast(KReloadMessage& message) {
    KContextMutex hold(sessionLock);
    for (KClientSession* session : sessions) {
        try {
            session->Send(message);
        } catch (const std::exception& e) {
            logger.Notice("Ignoring broadcast reload message due to exception: %s!", e.what());
            try {
                session->Stop();
            } catch (...) {
            }
        }
    }
}

void KRemoteLogServer::FiltersUpdated(bool remote) {
    if (remote)
        return;
    KReloadMessage message(KReloadMessage::ktLogging);
    LoggingReload(message);
    BroadcastMessage(message);
}

kstring KRemoteLogServer::RouteName(const kstring& writer, const kstring& peer, bool split) {
    if (writer.length() < 2)
        return FallbackLog;
    if (!PlainName(writer))
        return kstring();
    if (split)
        return fstring("%s/%s", peer.c_str(), writer.c_str());
    return writer;
}

kstring KRemoteLogServer::RecordLine(const kstring& text) {
    std::string line(text.c_str(), text.length());
    if (line.empty() || line.back() != '\n')
        line += '\n';
    return kstring(line.data(), line.size());
}

kstring KRemoteLogServer::MessagesLine(const kstring& writer, const kstring& text) {
    if (text.length() == 0)
        return kstring();
    const char level = text.c_str()[0];
    if (level != 'E' && level != 'W' && level != 'I')
        return kstring();
    // The tag goes before the line's end, which a record that has none gets.
    std::string line(RecordLine(text).c_str());
    line.insert(line.size() - 1, fstring(" (%s)", writer.c_str()).c_str());
    return line.c_str();
}

std::optional<std::string> KRemoteLogServer::CappedPeer(KClientSocket* client) {
    const int descriptor = client->GetHandle();
    if (!KPeerCheck::IsLocalPeer(descriptor))
        return std::string(client->GetRemoteAddressText().c_str());
    std::optional<gid_t> group;
    {
        std::lock_guard<std::mutex> hold(peersMutex);
        group = localGroup;
    }
    if (KPeerCheck(geteuid(), true, group).Refusal(descriptor).empty())
        return std::nullopt;
    // Their records and requests are refused anyway: together they get one
    // peer's share, whoever they are (an owner may also be unknown).
    return std::string("the local users who are not admitted");
}

bool KRemoteLogServer::Admit(const std::optional<std::string>& peer, const kstring& address) {
    if (!peer)
        return true;
    unsigned& held = peerSessions[*peer];
    if (held < perPeerCap) {
        ++held;
        return true;
    }
    if (held == 0)
        peerSessions.erase(*peer);
    if (cappedPeers.insert(*peer).second)
        logger.Warning("Connection from %s refused: %s hold %u connections already, the most",
                       address.c_str(), peer->c_str(), unsigned(perPeerCap));
    return false;
}

void KRemoteLogServer::Release(const std::optional<std::string>& peer) {
    if (!peer)
        return;
    const auto found = peerSessions.find(*peer);
    if (found == peerSessions.end())
        return;
    cappedPeers.erase(*peer);
    if (--found->second == 0)
        peerSessions.erase(found);
}

void KRemoteLogServer::OnClientConnect(KClientSocket* client) {
    try {
        const std::optional<std::string> peer = CappedPeer(client);
        {
            KContextMutex hold(sessionLock);
            if (!Admit(peer, client->GetRemoteAddressText()))
                return;
        }
        struct Count {
            KRemoteLogServer& server;
            const std::optional<std::string>& peer;
            ~Count() {
                KContextMutex hold(server.sessionLock);
                server.Release(peer);
            }
        } count{*this, peer};
        KClientSession session(*this, client);
        {
            KContextMutex hold(sessionLock);
            if (terminating) {
                session.Stop();
                return;
            }
            sessions.push_back(&session);
        }
        struct Leave {
            KRemoteLogServer& server;
            KClientSession* session;
            ~Leave() {
                KContextMutex hold(server.sessionLock);
                server.sessions.remove(session);
            }
        } leave{*this, &session};
        session.StartAndWait();
    } catch (const std::exception& e) {
        logger.Error("UNHANDLED EXCEPTION %s", e.what());
    } catch (...) {
        logger.Error("UNHANDLED UNKNOWN EXCEPTION");
    }
}

KRemoteLogServer::KClientSession::KClientSession(KRemoteLogServer& s, KClientSocket* c)
    : server(s),
      socket(c),
      logger(klsKLogger, AllOptions, "CLIENT", "logdepot", 16),
      channel(new KSocketIpcChannel(c)) {
    // A peer that stops reading must not hold a broadcast (and the session
    // lock) for long.
    timeval limit{SendTimeoutMs / 1000, (SendTimeoutMs % 1000) * 1000};
    setsockopt(c->GetHandle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

KRemoteLogServer::KClientSession::~KClientSession() {
    delete channel;
}

void KRemoteLogServer::KClientSession::Send(KReloadMessage& message) {
    if (!channel->Send(message))
        throw std::runtime_error("send failed");
}

void KRemoteLogServer::KClientSession::Stop() {
    channel->Terminate();
    socket->Shutdown();
}

void KRemoteLogServer::KClientSession::StartAndWait() {
    name = socket->GetRemoteAddressText();
    local = KPeerCheck::IsLoopbackPeer(socket->GetHandle());
    std::optional<gid_t> group;
    {
        std::lock_guard<std::mutex> hold(server.peersMutex);
        group = server.localGroup;
    }
    refusal = KPeerCheck(geteuid(), true, group).Refusal(socket->GetHandle());
    logger.Notice("Client connected: \"%s\"!", name.c_str());
    HandleRemoteMessages();
    logger.Notice("Client disconnected: \"%s\"!", name.c_str());
}

void KRemoteLogServer::KClientSession::HandleRemoteMessages() {
    try {
        KReloadMessage first(KReloadMessage::ktLogging);
        LoggingReload(first);
        Send(first);
    } catch (const std::exception& e) {
        logger.Notice("Connection dropped. Addr=%s Msg=%s", name.c_str(), e.what());
        return;
    }
    try {
        for (;;) {
            KLogMessage record;
            // A record that cannot be decoded ends the session: the stream
            // has no marker to find the next record by.
            if (!channel->Receive(record))
                return;
            Take(record);
        }
    } catch (const std::exception& e) {
        logger.Trace("Socket failed [%s]", e.what());
    } catch (...) {
        logger.Warning("Unknown exception receiving remote log. Addr=%s", name.c_str());
    }
}

bool KRemoteLogServer::KClientSession::Permitted(bool request) {
    if (!refusal.empty()) {
        if (!refusalLogged)
            logger.Warning("Refusing log records and reload requests from %s: %s", name.c_str(),
                           refusal.c_str());
        refusalLogged = true;
        return false;
    }
    if (local || (!request && server.RecordsAllowedFrom(name)))
        return true;
    if (server.WarnOnce(name))
        logger.Warning("Refusing %s from %s: not a peer of this host",
                       request ? "reload requests" : "log records", name.c_str());
    return false;
}

void KRemoteLogServer::KClientSession::Take(const KLogMessage& record) {
    const bool request = record.writerName == KLogMessage::RequestWriter;
    if (request && record.text == "reload") {
        if (!Permitted(true))
            return;
        server.logger.Info("Logger config reload requested");
        KLogManager* manager = KLogManager::GetMe();
        try {
            if (manager && manager->GetFilter())
                manager->GetFilter()->LoadConfig();
        } catch (const std::exception& e) {
            // The processes keep the filter they have; the session goes on.
            server.logger.Warning("Logger config reload failed: %s", e.what());
            return;
        }
        KReloadMessage message(KReloadMessage::ktLogging);
        LoggingReload(message);
        server.Broadcast(message);
        return;
    }
    if (request && record.text == "config_reload") {
        if (!Permitted(true))
            return;
        server.logger.Info("Full configurarion reload requested");
        KReloadMessage message(KReloadMessage::ktConfiguration);
        server.Broadcast(message);
        return;
    }
    if (!Permitted(false))
        return;
    try {
        WriteRecord(record);
    } catch (const std::exception& e) {
        logger.Warning("Exception logging received log. Addr=%s Msg=%s", name.c_str(), e.what());
    }
}

void KRemoteLogServer::KClientSession::WriteRecord(const KLogMessage& record) {
    const kstring target = RouteName(record.writerName, name, IsSplitSources());
    if (target.length() == 0) {
        logger.Warning("Refusing log record from %s: log name \"%s\" is not a plain name",
                       name.c_str(), rozozi::PrintableText(record.writerName.c_str()).c_str());
        return;
    }
    if (record.text.length() == 0)
        throw std::runtime_error("empty log text");
    // A record is one line: one without its final newline gets it, so that
    // the next record starts a line of its own.
    WriteLocked(target, RecordLine(record.text));
    const kstring copy = MessagesLine(record.writerName, record.text);
    if (copy.length() != 0)
        WriteLocked("messages", copy);
}

}  // namespace rozozi
