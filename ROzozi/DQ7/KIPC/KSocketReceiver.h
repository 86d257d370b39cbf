#pragma once
// The receiving half of the TCP channel. A frame is read whole, then the
// object is read out of exactly its bytes: a frame shorter or longer than its
// object, or longer than MaxFrameSize, closes the connection, and so does a
// frame whose bytes stop coming: once its first byte is read, the rest must
// arrive within the frame deadline.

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
    void ReadAll(void* data, uint32_t length, Deadline deadline);
    void ReadBody(KSerializable& object, uint32_t length, Deadline deadline);
    [[noreturn]] void Refuse(const char* reason, uint32_t length);
    [[noreturn]] void Stalled(uint32_t missing);

    KTcpSocket* socket;
    std::atomic<unsigned int> frameDeadlineMs;
    std::atomic<bool> terminated{false};
    std::vector<uint8_t> frame;
};

}  // namespace rozozi
