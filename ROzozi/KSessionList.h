#pragma once
// The live sessions of a server that serves every connection in a thread of
// its own: each session lives on its connection thread's stack and is in the
// list while its thread runs it. The count has a lock of its own, so that a
// wait for it does not queue behind a walk of the list (a broadcast holds
// the list's lock while it sends).

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KThreadMutex.h"

namespace rozozi {

template <typename Session>
class KSessionList {
public:
    // Builds the connection's session, keeps it listed while it runs and
    // catches whatever leaves it ("UNHANDLED EXCEPTION %s").
    template <typename Socket>
    void Serve(Socket* socket, KLogger& logger) {
        try {
            Session session(socket);
            KListed listed(*this, session);
            session.StartAndWait();
        } catch (const std::exception& e) {
            logger.Error("UNHANDLED EXCEPTION %s", e.what());
        } catch (...) {
            logger.Error("UNHANDLED UNKNOWN EXCEPTION");
        }
    }

    // Calls f with every session, holding the list's lock.
    template <typename F>
    void ForEach(F&& f) {
        KContextMutex hold(&lock);
        for (Session* session : sessions)
            f(*session);
    }

    size_t Count() {
        std::lock_guard<std::mutex> counted(countMutex);
        return count;
    }
    // True once n sessions are listed, waiting at most waitMs.
    bool WaitForCount(size_t n, unsigned int waitMs) {
        std::unique_lock<std::mutex> counted(countMutex);
        return countChanged.wait_for(counted, std::chrono::milliseconds(waitMs),
                                     [&] { return count == n; });
    }

private:
    struct KListed {
        KListed(KSessionList& list, Session& session) : list(list), session(session) {
            list.Change([&] { list.sessions.push_back(&session); });
        }
        ~KListed() {
            list.Change([&] { list.sessions.remove(&session); });
        }
        KSessionList& list;
        Session& session;
    };

    template <typename F>
    void Change(F&& change) {
        KContextMutex hold(&lock);
        change();
        std::lock_guard<std::mutex> counted(countMutex);
        count = sessions.size();
        countChanged.notify_all();
    }

    std::list<Session*> sessions;
    KThreadMutex lock;
    std::mutex countMutex;
    std::condition_variable countChanged;
    size_t count = 0;
};

}  // namespace rozozi
