#pragma once
// A socket without a connection behind it, for tests of the senders.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"

namespace rozozi::test {

// Stands in for the connection: records every write, can hold writes back
// (a peer that does not read) or fail them (a broken connection). Given a
// descriptor (owned from then on), the sends that never wait go to it, so
// that a test tells them from the writes of the blocking writer.
class KRecordingSocket : public KTcpSocket {
public:
    KRecordingSocket() = default;
    explicit KRecordingSocket(int descriptor) { handle = descriptor; }

    unsigned int Write(void* buffer, unsigned int size) override {
        std::unique_lock<std::mutex> hold(lock);
        ++writing;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
        --writing;
        if (broken) {
            errno = EPIPE;
            KSOCKET_THROW(-1);
        }
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        writes.emplace_back(bytes, bytes + size);
        total += size;
        changed.notify_all();
        return size;
    }
    int Read(void*, unsigned int) override { return 0; }
    KThreadMutex* GetReadMutex() override { return nullptr; }
    KThreadMutex* GetWriteMutex() override { return nullptr; }

    void Hold() { Set(open, false); }
    void Release() { Set(open, true); }
    void Break() { Set(broken, true); }
    bool AwaitTotal(size_t n, int waitMs = 5000) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(waitMs),
                                [&] { return total >= n; });
    }
    // Until a writer is inside Write, held there while the socket is held:
    // the bytes it writes were taken out of the sender's ring before.
    bool AwaitWriter(int waitMs = 5000) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(waitMs),
                                [&] { return writing > 0; });
    }
    std::vector<size_t> Sizes() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<size_t> sizes;
        for (const auto& w : writes)
            sizes.push_back(w.size());
        return sizes;
    }
    std::vector<uint8_t> Bytes() {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<uint8_t> all;
        for (const auto& w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }

private:
    void Set(bool& flag, bool value) {
        std::lock_guard<std::mutex> hold(lock);
        flag = value;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    bool broken = false;
    std::vector<std::vector<uint8_t>> writes;
    size_t total = 0;
    int writing = 0;
};

}  // namespace rozozi::test
