#pragma once
// Helpers of the envelope tests: frames as raw bytes, a channel with its
// receive loop, and bounded waits.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KLogTestSupport.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/tests/KLoopback.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/KCommChannel.h"

namespace rozozi::test {

using namespace std::chrono_literals;

// Keeps logging alive for the whole test program.
inline KLogger& CommTestLogger() {
    static KLogger logger(klsDQ7, -1, "COMMTEST", "commtest");
    return logger;
}

inline std::vector<uint8_t> FrameOf(rozozi::KSerializable& object) {
    KBufferHolder body;
    body.Build(object);
    std::vector<uint8_t> frame(KFrame::LengthSize);
    KFrame::PutLength(frame.data(), body.GetSize());
    frame.insert(frame.end(), body.GetData(), body.GetData() + body.GetSize());
    return frame;
}

// The next frame from a raw socket as an envelope; false when none came.
inline bool ReadEnvelope(int fd, comm::KEnvelope& envelope, std::vector<uint8_t>* raw = nullptr) {
    auto length = ReadBytes(fd, KFrame::LengthSize);
    if (length.size() != KFrame::LengthSize)
        return false;
    auto body = ReadBytes(fd, KFrame::GetLength(length.data()));
    if (raw)
        *raw = body;
    KBufferSerializer::Deserialize(envelope, body.data(), body.size());
    return true;
}

inline void WriteEnvelope(int fd, comm::KEnvelope envelope) {
    WriteBytes(fd, FrameOf(envelope));
}

// Polls a condition that no event announces (a line in a log file).
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline size_t LinesWith(const std::string& log, const std::string& piece) {
    size_t n = 0;
    for (auto& line : LogLines(log))
        if (line.find(piece) != std::string::npos)
            ++n;
    return n;
}

// A comm channel on one end of a loopback connection, with its owner's
// receive loop; the other end is a raw descriptor.
class KChannelEnd {
public:
    explicit KChannelEnd(KLogger& logger = CommTestLogger()) : channel(logger) {
        auto socket = std::make_unique<KClientSocket>();
        socket->Open("127.0.0.1", loopback.port);
        peer = loopback.Accept();
        own = std::move(socket);
        channel.SetConnection(std::make_unique<KSocketIpcChannel>(own.get()));
    }
    ~KChannelEnd() {
        shutdown(peer, SHUT_RDWR);
        if (loop.joinable())
            loop.join();
        else
            channel.SignTermination();
        channel.ClearConnection();
        close(peer);
    }

    void StartLoop() {
        loop = std::thread([this] {
            comm::KEnvelope envelope;
            while (channel.Receive(envelope)) {
                std::lock_guard<std::mutex> hold(mutex);
                delivered.push_back(envelope);
                changed.notify_all();
            }
            channel.SignTermination();
            std::lock_guard<std::mutex> hold(mutex);
            ended = true;
            changed.notify_all();
        });
    }
    bool WaitDelivered(size_t n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return delivered.size() >= n; });
    }
    bool WaitLoopEnded(std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return ended; });
    }
    std::deque<comm::KEnvelope> Delivered() {
        std::lock_guard<std::mutex> hold(mutex);
        return delivered;
    }

    KLoopback loopback;
    std::unique_ptr<KClientSocket> own;
    int peer = -1;
    comm::KCommChannel channel;

private:
    std::thread loop;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<comm::KEnvelope> delivered;
    bool ended = false;
};

}  // namespace rozozi::test
