#pragma once
// The gateway's asynchronous commands: one FIFO queue and one thread that
// runs each command under the manager lock, in arrival order. Producers
// (STUN clients, ICE sessions, calls whose STUN-for-SIP result is known)
// only append, so they may hold any lock of their own. A command carries
// the call's unique id, never a pointer: a call closed meanwhile is not
// found and its command does nothing.

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/kstring.h"
#include "voip/KGwCodes.h"

namespace voip {

class KGwManager;
class KGwCall;

struct KGwAsynchronousParams {
    static constexpr size_t kMaxPacket = 2000;
    static constexpr uint32_t kNoCall = 0xFFFFFFFF;

    uint32_t Code = 0;
    uint32_t CallId = kNoCall;
    bool Success = false;
    // General parameters (codes 1 to 5 and 9).
    bool General = false;
    int32_t Channel = -1;
    uint16_t Status = 0;
    bool FlagA = false, FlagB = false;
    // STUN parameters (codes 20 to 22).
    bool Stun = false;
    uint16_t StunId = 0xFFFF;
    uint16_t Selector = 0xFFFF;
    rozozi::kstring LocalAddress;
    uint16_t LocalPort = 0;
    rozozi::kstring RemoteAddress;
    uint16_t RemotePort = 0;
    uint32_t StunType = 0;
    // At most kMaxPacket bytes: a longer packet travels as its start.
    std::vector<uint8_t> Packet;

    void SetPacket(const uint8_t* bytes, size_t length);
};

class KGwAsynchronousQueue {
public:
    explicit KGwAsynchronousQueue(KGwManager& manager) : manager(manager) {}
    ~KGwAsynchronousQueue() { Stop(); }
    KGwAsynchronousQueue(const KGwAsynchronousQueue&) = delete;
    KGwAsynchronousQueue& operator=(const KGwAsynchronousQueue&) = delete;

    // Appends; the thread starts with the first command.
    void Add(std::unique_ptr<KGwAsynchronousParams> command);
    // Runs what is queued, then ends and joins the thread.
    void Stop();
    // True once every queued command has run (bounded, real time).
    bool WaitIdle(uint32_t timeoutMs);

private:
    void Thread();
    void Run(const KGwAsynchronousParams& command);
    void RunStun(const KGwAsynchronousParams& command, KGwCall* call);

    KGwManager& manager;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<KGwAsynchronousParams>> queue;
    bool running = false;  // a command is under way
    bool stopping = false;
    std::thread thread;
};

}  // namespace voip
