#pragma once
// What the remote link's senders need of a session: whether its connection
// is up, its send lock, and the two ways to send. The client sessions (one
// per configured link) and the server sessions (one per accepted
// connection) register here; a lookup gives the first match in list order.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/kstring.h"

namespace vx9remote {

class KRemoteSession {
public:
    virtual ~KRemoteSession() = default;
    int device = -1;
    int link = -1;
    // Client: the server's address; server: the peer's address.
    rozozi::kstring address;

    virtual bool IsUp() = 0;
    std::recursive_mutex& SendLock() { return sendLock; }
    // false when the envelope did not go out.
    virtual bool Send(comm::KEnvelope& envelope) = 0;
    // The answer's result code (13 when the request failed or timed out).
    virtual int SendSync(comm::KEnvelope& envelope, rozozi::KSerializable& result) = 0;

private:
    std::recursive_mutex sendLock;
};

// One list of sessions under a recursive lock.
class KSessionList {
public:
    void Append(std::shared_ptr<KRemoteSession> session);
    void Prepend(std::shared_ptr<KRemoteSession> session);
    void Remove(KRemoteSession* session);
    // First session of device and link (and of the address when given).
    std::shared_ptr<KRemoteSession> Find(int device, int link,
                                         const rozozi::kstring* address = nullptr);
    std::vector<std::shared_ptr<KRemoteSession>> Snapshot();
    std::recursive_mutex& Lock() { return lock; }

private:
    std::recursive_mutex lock;
    // Shared, so that a sender that found a session keeps it while it sends.
    std::vector<std::shared_ptr<KRemoteSession>> sessions;
};

// The process's client sessions (configuration order) and server sessions
// (newest first).
KSessionList& ClientSessions();
KSessionList& ServerSessions();

// The link whose session carries a message about a channel: 30 channels to a
// link, and a device has at most two links on the remote link.
inline int LinkOfChannel(int channel) {
    return static_cast<unsigned>(channel) > 29 ? 1 : 0;
}

}  // namespace vx9remote
