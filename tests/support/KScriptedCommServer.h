#pragma once
// An envelope server over real sockets for tests of comm clients: every
// connection gets the server side of the handshake with the hello set here,
// then each envelope the client sends is recorded and handed to the
// handler, which answers or not. Envelopes can be pushed to every session.

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KLogger.h"
#include "tests/support/KLoopbackServer.h"

namespace rozozi::test {

inline KLogger& CommServerLogger() {
    static KLogger logger(klsDQ7, -1, "SERVER", "scripted-server");
    return logger;
}

class KScriptedCommServer : public KLoopbackServer {
public:
    using Handler = std::function<void(comm::KCommChannel&, comm::KEnvelope&)>;

    // Answers every synchronous request with its code as the result.
    static void AnswerWithCode(comm::KCommChannel& channel, comm::KEnvelope& request) {
        rozozi::KEmptyData none;
        if (request.sync)
            channel.SyncResponse(request, request.code, none);
    }

    explicit KScriptedCommServer(comm::KHelloMsg h = comm::KHelloMsg(comm::KHelloMsg::VX9Server, 3,
                                                                     4, 5),
                                 uint16_t port = 0)
        : KLoopbackServer(port), hello(h) {}
    ~KScriptedCommServer() override { Down(); }

    void SetHello(const comm::KHelloMsg& h) {
        std::lock_guard<std::mutex> hold(mutex);
        hello = h;
    }
    void SetHandler(Handler h) {
        std::lock_guard<std::mutex> hold(mutex);
        handler = std::make_shared<const Handler>(std::move(h));
    }
    // Off for measurements: the envelopes are then only handed to the
    // handler, so a client's round trip is not charged with the copy of
    // every envelope into the record.
    void SetRecording(bool on) {
        std::lock_guard<std::mutex> hold(mutex);
        recording = on;
    }

    std::vector<std::string> RemoteIds() {
        std::lock_guard<std::mutex> hold(mutex);
        return remoteIds;
    }
    std::vector<comm::KEnvelope> Received() {
        std::lock_guard<std::mutex> hold(mutex);
        return received;
    }
    bool WaitForReceived(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return received.size() >= n; });
    }
    // Keep-alive probes and answers are consumed by the channel and not
    // recorded here.
    bool WaitForEnvelope(uint8_t module, uint16_t code, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] {
            for (auto& e : received)
                if (e.Is(module, code))
                    return true;
            return false;
        });
    }

    // Sessions past the handshake.
    bool WaitForChannels(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return channels.size() >= n; });
    }

    // Sends the envelope on every session past the handshake.
    void Push(const comm::KEnvelope& envelope) {
        std::lock_guard<std::mutex> hold(mutex);
        for (auto* channel : channels)
            channel->Send(envelope);
    }

    // A synchronous request on the first session past the handshake: the
    // answer's result, its body in result. A refusal throws its text (a
    // KCommClientException), and so does an answer that does not come.
    int Request(comm::KEnvelope& request, rozozi::KSerializable& result) {
        comm::KCommChannel* channel = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (channels.empty())
                throw std::runtime_error("no session to send the request on");
            channel = *channels.begin();
        }
        // The session's own loop receives the answer and hands it over.
        return channel->SyncMessage(request, result);
    }

protected:
    void Serve(KClientSocket& socket) override {
        comm::KCommChannel channel(CommServerLogger());
        channel.SetConnection(std::make_unique<KSocketIpcChannel>(&socket));
        try {
            comm::KHelloMsg h;
            {
                std::lock_guard<std::mutex> hold(mutex);
                h = hello;
            }
            kstring id;
            channel.HandShake(h, id);
            {
                std::lock_guard<std::mutex> hold(mutex);
                remoteIds.push_back(id);
                channels.insert(&channel);
                changed.notify_all();
            }
            Loop(channel);
        } catch (const std::exception&) {
        }
        {
            std::lock_guard<std::mutex> hold(mutex);
            channels.erase(&channel);
        }
        channel.SignTermination();
        channel.ClearConnection();
    }

private:
    void Loop(comm::KCommChannel& channel) {
        comm::KEnvelope envelope;
        while (channel.Receive(envelope)) {
            std::shared_ptr<const Handler> h;
            {
                std::lock_guard<std::mutex> hold(mutex);
                if (recording) {
                    received.push_back(envelope);
                    changed.notify_all();
                }
                h = handler;
            }
            if (h && *h)
                (*h)(channel, envelope);
            envelope = comm::KEnvelope();
        }
    }

    comm::KHelloMsg hello;
    std::shared_ptr<const Handler> handler =
        std::make_shared<const Handler>(&KScriptedCommServer::AnswerWithCode);
    bool recording = true;
    std::vector<std::string> remoteIds;
    std::vector<comm::KEnvelope> received;
    std::set<comm::KCommChannel*> channels;
};

}  // namespace rozozi::test
