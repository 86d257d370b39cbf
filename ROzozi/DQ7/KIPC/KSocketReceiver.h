#pragma once
// The receiving half of the TCP channel. A frame is read whole, then the
// object is read out of exactly its bytes: a frame shorter or longer than its
// object, or longer than MaxFrameSize, closes the connection, and so does a
// frame whose bytes stop coming: once its first byte is read, the rest must
// arrive within the frame deadline. What the socket holds is taken in one
// receive, so a frame usually costs one call; bytes of the next frames read
// with it stay for the next Receive.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/KIPC/KBufferedSocketOptions.h"
#include "ROzozi/DQ7/KIPC/KReceiver.h"

namespace rozozi {

class KTcpSocket;

class KSocketReceiver : public KReceiver {
public:
    // Well above the largest object of the system's links; a count beyond it
    // is a broken or hostile peer, not a message.
    static constexpr uint32_t MaxFrameSize = 1024 * 1024;

    static constexpr unsigned int DefaultFrameDeadlineMs =
        KBufferedSocketOptions::DEFAULT_FRAME_DEADLINE;

    explicit KSocketReceiver(KTcpSocket* socket,
                             unsigned int frameDeadlineMs = DefaultFrameDeadlineMs);
    bool Receive(KSerializable& object) override;
    void Terminate() override;

    bool IsTerminated() const { return terminated; }
    void SetFrameDeadlineMs(unsigned int ms) { frameDeadlineMs = ms; }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    // Bytes received and not yet read out as a frame, from the front.
    class KAhead {
    public:
        uint32_t Size() const { return end - start; }
        const uint8_t* Data() const { return bytes.data() + start; }
        // Room behind the bytes held for a frame of length bytes in all (at
        // least kReadAhead), the held bytes moved to the front.
        uint8_t* Room(uint32_t length) {
            if (start > 0) {
                std::copy(bytes.begin() + start, bytes.begin() + end, bytes.begin());
                end -= start;
                start = 0;
            }
            const size_t wanted = std::max<size_t>(length, kReadAhead);
            if (bytes.size() < wanted)
                bytes.resize(wanted);
            return bytes.data() + end;
        }
        uint32_t RoomSize() const { return static_cast<uint32_t>(bytes.size()) - end; }
        void Added(uint32_t n) { end += n; }
        void Consume(uint32_t n) {
            start += n;
            if (start == end)
                start = end = 0;
        }

    private:
        static constexpr size_t kReadAhead = 16384;
        std::vector<uint8_t> bytes;
        uint32_t start = 0;
        uint32_t end = 0;
    };

    // The wait for the next frame's first bytes; false when there is none
    // (terminated, or an async receiver found nothing).
    bool AwaitFrame();
    // Until at least length bytes are held.
    void Take(uint32_t length, Deadline deadline);
    void ReadAll(void* data, uint32_t length, Deadline deadline);
    [[noreturn]] void Refuse(const char* reason, uint32_t length);
    [[noreturn]] void Stalled(uint32_t missing);

    KTcpSocket* socket;
    std::atomic<unsigned int> frameDeadlineMs;
    std::atomic<bool> terminated{false};
    KAhead ahead;
};

}  // namespace rozozi
