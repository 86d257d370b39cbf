#pragma once
// A log server over real sockets for tests of the logging links: it records
// every KLogMessage a process sends, answers the requests "reload" and
// "config_reload" as the log server does (a logging reload carrying its
// filter, or a configuration reload, to every connected process), and can
// push any reload message or raw frame to every session.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogMessage.h"
#include "ROzozi/KReloadMessage.h"
#include "tests/support/KLoopbackServer.h"

namespace rozozi::test {

class KLogServerStandIn : public KLoopbackServer {
public:
    struct Record {
        std::string writer;
        std::string text;
    };

    explicit KLogServerStandIn(uint16_t port = 0) : KLoopbackServer(port) {}
    ~KLogServerStandIn() override {
        ResumeReading();
        Down();
    }

    // The filter a logging reload carries.
    KLogFilter filter;

    void Broadcast(KReloadMessage& message) {
        std::lock_guard<std::mutex> hold(mutex);
        for (auto* channel : channels)
            channel->Send(message);
    }
    // A frame of any bytes, as a broken or hostile server might send.
    void BroadcastRaw(const std::vector<uint8_t>& body) {
        std::vector<uint8_t> frame(KFrame::LengthSize);
        KFrame::PutLength(frame.data(), uint32_t(body.size()));
        frame.insert(frame.end(), body.begin(), body.end());
        std::lock_guard<std::mutex> hold(mutex);
        for (auto* channel : channels)
            channel->GetSocket()->Write(frame.data(), unsigned(frame.size()));
    }

    // While held, the sessions read nothing more, so that what a client
    // sends backs up in the sockets and in its queue.
    void HoldReading() {
        std::lock_guard<std::mutex> hold(mutex);
        held = true;
    }
    void ResumeReading() {
        std::lock_guard<std::mutex> hold(mutex);
        held = false;
        changed.notify_all();
    }

    std::vector<Record> Records() {
        std::lock_guard<std::mutex> hold(mutex);
        return records;
    }
    // Records of one log whose text holds the given piece.
    size_t Count(const std::string& writer, const std::string& piece) {
        std::lock_guard<std::mutex> hold(mutex);
        return CountLocked(writer, piece);
    }
    bool WaitFor(const std::string& writer, const std::string& piece, size_t n,
                 std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return CountLocked(writer, piece) >= n; });
    }
    bool WaitForChannels(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return channels.size() >= n; });
    }

protected:
    void Serve(KClientSocket& socket) override {
        KSocketIpcChannel channel(&socket);
        {
            std::lock_guard<std::mutex> hold(mutex);
            channels.insert(&channel);
            changed.notify_all();
        }
        try {
            KLogMessage message;
            while (AwaitReading() && channel.Receive(message))
                Take(message);
        } catch (const std::exception&) {
        }
        std::lock_guard<std::mutex> hold(mutex);
        channels.erase(&channel);
        changed.notify_all();
    }

private:
    bool AwaitReading() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return !held; });
        return true;
    }
    size_t CountLocked(const std::string& writer, const std::string& piece) {
        size_t n = 0;
        for (auto& r : records)
            if (r.writer == writer && r.text.find(piece) != std::string::npos)
                ++n;
        return n;
    }

    void Take(const KLogMessage& message) {
        if (message.writerName == KLogMessage::RequestWriter && message.text == "reload") {
            KReloadMessage reload(KReloadMessage::ktLogging);
            reload.GetLogFilter().CopyFrom(filter);
            Broadcast(reload);
        } else if (message.writerName == KLogMessage::RequestWriter &&
                   message.text == "config_reload") {
            KReloadMessage reload(KReloadMessage::ktConfiguration);
            Broadcast(reload);
        }
        std::lock_guard<std::mutex> hold(mutex);
        records.push_back({message.writerName, message.text});
        changed.notify_all();
    }

    std::vector<Record> records;
    std::set<KSocketIpcChannel*> channels;
    bool held = false;
};

}  // namespace rozozi::test
