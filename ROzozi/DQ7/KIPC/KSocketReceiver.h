#pragma once
// The receiving half of the TCP channel. A frame is read whole, then the
// object is read out of exactly its bytes: a frame shorter or longer than its
// object, or longer than MaxFrameSize, closes the connection.

#include <atomic>
#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/KIPC/KReceiver.h"

namespace rozozi {

class KTcpSocket;

class KSocketReceiver : public KReceiver {
public:
    // Well above the largest object of the system's links; a count beyond it
    // is a broken or hostile peer, not a message.
    static constexpr uint32_t MaxFrameSize = 1024 * 1024;

    explicit KSocketReceiver(KTcpSocket* socket);
    bool Receive(KSerializable& object) override;
    void Terminate() override;

    bool IsTerminated() const { return terminated; }

private:
    void ReadAll(void* data, uint32_t length);
    void ReadBody(KSerializable& object, uint32_t length);
    [[noreturn]] void Refuse(const char* reason, uint32_t length);

    KTcpSocket* socket;
    std::atomic<bool> terminated{false};
    std::vector<uint8_t> frame;
};

}  // namespace rozozi
