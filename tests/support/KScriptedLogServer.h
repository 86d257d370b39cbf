#pragma once
// An in-process log server for tests of the reload link: every connection a
// process opens becomes a session of this server. It answers the requests
// "reload" and "config_reload" as the log server does (a logging reload
// carrying the current filter, or a configuration reload, to every session),
// records every other record, and can refuse connections, push any message
// or end a session.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KLogServerLink.h"
#include "ROzozi/KReloadMessage.h"

namespace rozozi::test {

class KScriptedLogServer {
public:
    struct Record {
        std::string writer;
        std::string text;
    };

    // The connector to install with KLogManager::SetLogServerConnector.
    KLogServerConnector Connector() {
        return [this](const char* host, int port) -> std::unique_ptr<KLogServerLink> {
            std::lock_guard<std::mutex> hold(mutex);
            lastHost = host;
            lastPort = port;
            ++attempts;
            changed.notify_all();
            if (refusals > 0) {
                --refusals;
                throw std::runtime_error("connection refused");
            }
            auto session = std::make_shared<Session>();
            sessions.push_back(session);
            changed.notify_all();
            return std::make_unique<Link>(*this, session);
        };
    }

    // The next n connection attempts fail.
    void Refuse(int n) {
        std::lock_guard<std::mutex> hold(mutex);
        refusals = n;
    }

    // Sends the message to every connected session, as the log server does.
    void Broadcast(KReloadMessage& message) {
        KBufferHolder bytes;
        bytes.Build(message);
        std::lock_guard<std::mutex> hold(mutex);
        for (auto& s : sessions)
            if (!s->ended) s->inbox.emplace_back(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        changed.notify_all();
    }

    // Ends every session from the server's side.
    void EndSessions() {
        std::lock_guard<std::mutex> hold(mutex);
        for (auto& s : sessions) s->ended = true;
        sessions.clear();
        changed.notify_all();
    }

    bool WaitForSessions(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return sessions.size() >= n; });
    }
    bool WaitForAttempts(int n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return attempts >= n; });
    }
    // Waits until every session has taken all messages sent to it.
    bool WaitUntilDelivered(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] {
            for (auto& s : sessions)
                if (!s->inbox.empty() || s->handling) return false;
            return true;
        });
    }

    std::vector<Record> Records() {
        std::lock_guard<std::mutex> hold(mutex);
        return records;
    }
    std::vector<std::string> ServerLog() {
        std::lock_guard<std::mutex> hold(mutex);
        return serverLog;
    }
    int Port() {
        std::lock_guard<std::mutex> hold(mutex);
        return lastPort;
    }
    std::string Host() {
        std::lock_guard<std::mutex> hold(mutex);
        return lastHost;
    }

private:
    struct Session {
        std::deque<std::vector<uint8_t>> inbox;
        bool ended = false;
        bool terminated = false;
        // Set from the hand-over of a message until the next Receive, so
        // that "delivered" means "handled".
        bool handling = false;
    };

    class Link : public KLogServerLink {
    public:
        Link(KScriptedLogServer& s, std::shared_ptr<Session> se) : server(s), session(std::move(se)) {}
        ~Link() override { Terminate(); }

        void Send(const kstring& writer, const kstring& text) override {
            {
                std::lock_guard<std::mutex> hold(server.mutex);
                if (session->terminated || session->ended)
                    throw std::runtime_error("connection closed");
            }
            server.OnRecord(writer, text);
        }

        KReceive Receive(KReloadMessage& message) override {
            std::vector<uint8_t> bytes;
            {
                std::unique_lock<std::mutex> hold(server.mutex);
                session->handling = false;
                server.changed.notify_all();
                server.changed.wait(hold, [&] {
                    return session->terminated || session->ended || !session->inbox.empty();
                });
                if (session->terminated) return KReceive::Closed;
                if (session->inbox.empty()) return KReceive::Ended;
                bytes = std::move(session->inbox.front());
                session->inbox.pop_front();
                session->handling = true;
            }
            KBufferSerializer::Deserialize(message, bytes.data(), bytes.size());
            return KReceive::Message;
        }

        void Terminate() override {
            std::lock_guard<std::mutex> hold(server.mutex);
            session->terminated = true;
            session->handling = false;
            server.changed.notify_all();
        }

    private:
        KScriptedLogServer& server;
        std::shared_ptr<Session> session;
    };

    void OnRecord(const kstring& writer, const kstring& text) {
        if (writer == "0" && text == "reload") {
            Note("Logger config reload requested");
            KReloadMessage message(KReloadMessage::ktLogging);
            Broadcast(message);
            return;
        }
        if (writer == "0" && text == "config_reload") {
            Note("Full configurarion reload requested");
            KReloadMessage message(KReloadMessage::ktConfiguration);
            Broadcast(message);
            return;
        }
        std::lock_guard<std::mutex> hold(mutex);
        records.push_back({writer, text});
    }

    void Note(const std::string& line) {
        std::lock_guard<std::mutex> hold(mutex);
        serverLog.push_back(line);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<Record> records;
    std::vector<std::string> serverLog;
    std::string lastHost;
    int lastPort = 0;
    int attempts = 0;
    int refusals = 0;
};

}  // namespace rozozi::test
