#pragma once
// A log server that takes the log manager's reload link at once and never
// speaks, for the targets that run long on one process. Without one the
// manager's reload thread tries to reach the log server every few seconds
// on the real clock, and each failed attempt (a socket, its poll, the
// exception's text) allocates in that thread while an input runs and frees
// after it: libFuzzer took such inputs for ones that keep memory, and
// turned its leak check after each input off.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogServerLink.h"

namespace fuzz {

class KQuietLogServerLink : public KLogServerLink {
public:
    void Send(const rozozi::kstring&, const rozozi::kstring&) override {}
    KReceive Receive(KReloadMessage&) override {
        std::unique_lock<std::mutex> hold(mutex);
        ended.wait(hold, [this] { return terminated; });
        return KReceive::Closed;
    }
    void Terminate() override {
        std::lock_guard<std::mutex> hold(mutex);
        terminated = true;
        ended.notify_all();
    }

    // The manager's next connection attempt takes it and keeps it.
    static void Install() {
        KLogManager::SetLogServerConnector([](const char*, int) -> std::unique_ptr<KLogServerLink> {
            return std::make_unique<KQuietLogServerLink>();
        });
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool terminated = false;
};

}  // namespace fuzz
