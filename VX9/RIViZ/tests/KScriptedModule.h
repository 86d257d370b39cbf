#pragma once
// The board application's end of a control connection as a test scripts
// it: it connects to the module server on loopback, answers the host's
// hello with its name, then sends what the test gives and records every
// envelope the host sends, answering the host's synchronous TERMINATE.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KClientSocket.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KCommChannel.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "tests/support/KTestEnvironment.h"

namespace modtest {

inline KLogger& ModuleLogger() {
    static KLogger logger(klsDQ7, -1, "MODULE", "scripted-module");
    return logger;
}

// How often a log file holds a text.
inline size_t LogCount(const std::string& log, const std::string& text) {
    const std::string content = rozozi::test::KTestEnvironment::ReadFile(
        rozozi::test::KTestEnvironment::Get().LogFile(log));
    size_t n = 0;
    for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1))
        ++n;
    return n;
}

// Waits until a log file holds the text at least count times.
inline bool WaitForLog(const std::string& log, const std::string& text, size_t count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (LogCount(log, text) < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class KScriptedModule {
public:
    explicit KScriptedModule(uint16_t port, const std::string& name = "OBX") {
        socket.Open("127.0.0.1", port);
        channel.SetConnection(std::make_unique<rozozi::KSocketIpcChannel>(&socket));
        if (!channel.Receive(hello))
            return;
        channel.Send(comm::KEnvelope(comm::KEnvelope::CommModule, comm::kcmRemoteId,
                                     comm::KEnvelope::NoRoute, comm::KEnvelope::NoRoute,
                                     rozozi::kstring(name)));
        comm::KEnvelope id;
        if (!channel.Receive(id))
            return;
        id.GetPayload(connectionId);
        reader = std::thread([this] { Read(); });
    }
    ~KScriptedModule() {
        socket.Shutdown();
        if (reader.joinable())
            reader.join();
        channel.SignTermination();
        channel.ClearConnection();
    }
    KScriptedModule(const KScriptedModule&) = delete;
    KScriptedModule& operator=(const KScriptedModule&) = delete;

    void Send(uint8_t module, uint16_t code, uint32_t group, uint32_t id,
              const rozozi::KSerializable& payload) {
        channel.Send(comm::KEnvelope(module, code, group, id, payload));
    }
    void SendEvent(uint16_t code, uint32_t group, uint32_t id, const rozozi::KSerializable& body) {
        Send(KRiviz::ControlModule, code, group, id, body);
    }
    void SendEvent(uint16_t code, uint32_t group = 0, uint32_t id = 0) {
        SendEvent(code, group, id, rozozi::KEmptyData());
    }

    const comm::KEnvelope& Hello() const { return hello; }
    const rozozi::kstring& ConnectionId() const { return connectionId; }

    // The commands of a code received so far.
    std::vector<comm::KEnvelope> Received(uint16_t code) {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<comm::KEnvelope> matching;
        for (const comm::KEnvelope& e : received)
            if (e.Is(KRiviz::ControlModule, code))
                matching.push_back(e);
        return matching;
    }
    // The codes of every command received so far, in arrival order.
    std::vector<uint16_t> Codes() {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<uint16_t> codes;
        for (const comm::KEnvelope& e : received)
            if (e.module == KRiviz::ControlModule)
                codes.push_back(e.code);
        return codes;
    }
    size_t Count(uint16_t code) { return Received(code).size(); }
    bool WaitFor(uint16_t code, size_t count = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] {
            size_t n = 0;
            for (const comm::KEnvelope& e : received)
                n += e.Is(KRiviz::ControlModule, code) ? 1 : 0;
            return n >= count;
        });
    }
    // The host closed the connection.
    bool WaitClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return closed; });
    }
    bool IsClosed() {
        std::lock_guard<std::mutex> hold(mutex);
        return closed;
    }

private:
    void Read() {
        comm::KEnvelope envelope;
        while (channel.Receive(envelope)) {
            if (envelope.sync && envelope.Is(KRiviz::ControlModule, KRiviz::Cmd::TERMINATE)) {
                rozozi::KEmptyData none;
                channel.SyncResponse(envelope, 0, none);
            }
            std::lock_guard<std::mutex> hold(mutex);
            received.push_back(envelope);
            changed.notify_all();
        }
        std::lock_guard<std::mutex> hold(mutex);
        closed = true;
        changed.notify_all();
    }

    rozozi::KClientSocket socket;
    comm::KCommChannel channel{ModuleLogger()};
    comm::KEnvelope hello;
    rozozi::kstring connectionId;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<comm::KEnvelope> received;
    bool closed = false;
    std::thread reader;
};

}  // namespace modtest
