#pragma once
// Who is at the other end of a TCP connection on this host. A link that
// takes orders from whatever answers on a local port (log filters,
// configuration reloads) talks only to a peer of its own user, or of the
// administrator; a peer on another host is what the configuration named.

#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "ROzozi/kstring.h"

namespace rozozi {

class KPeerCheck {
public:
    explicit KPeerCheck(uid_t user = geteuid(), bool trustAdministrator = true)
        : user(user), trustAdministrator(trustAdministrator) {}

    // Empty when the peer may be talked to; otherwise why not.
    kstring Refusal(int descriptor) const;

    // The user owning the other end of a connection on this host: from the
    // socket's credentials where the system keeps them, otherwise from the
    // system's table of TCP sockets.
    static std::optional<uid_t> LocalPeerUser(int descriptor);
    static bool IsLoopbackPeer(int descriptor);

private:
    uid_t user;
    bool trustAdministrator;
};

}  // namespace rozozi
