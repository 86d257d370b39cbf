#pragma once
// Who is at the other end of a TCP connection on this host. A link that
// takes orders from whatever answers on a local port (log filters,
// configuration reloads), and a server that acts on what a local peer asks
// (calls, link resets, forged log lines), talks only to a peer of its own
// user, of the administrator or of one group; a peer on another host is what
// the configuration named.
//
// A peer is local when its address is a loopback address or one of this
// host's own: a local user reaching a server through the host's external
// address is still a local user. The owner of a local peer comes from the
// kernel (the socket's credentials, or its table of TCP sockets); group
// membership from the user database (primary group and the group's members),
// since a TCP peer carries no groups of its own.

#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "ROzozi/kstring.h"

namespace rozozi {

class KPeerCheck {
public:
    explicit KPeerCheck(uid_t user = geteuid(), bool trustAdministrator = true,
                        std::optional<gid_t> group = std::nullopt)
        : user(user), trustAdministrator(trustAdministrator), group(group) {}

    // Empty when the peer may be talked to; otherwise why not.
    kstring Refusal(int descriptor) const;

    // The user owning the other end of a connection on this host: from the
    // socket's credentials where the system keeps them, otherwise from the
    // row of the system's table of TCP sockets that a process still holds
    // (for a connection that its listener has not accepted yet, the
    // listener's).
    // None when no process holds the other end any more (its owner closed it
    // and what it sent may still be unread): such a peer's owner is unknown.
    static std::optional<uid_t> LocalPeerUser(int descriptor);
    static bool IsLoopbackPeer(int descriptor);
    // Whether the peer is on this host: a loopback address or one of the
    // addresses of this host's interfaces.
    static bool IsLocalPeer(int descriptor);
    // Whether the numeric address text is a loopback address (a name is not).
    static bool IsLoopbackAddress(const kstring& address);
    // The user's primary group is the group, or the user database lists the
    // user among the group's members.
    static bool IsMember(uid_t user, gid_t group);

    // The group that a server's setting names: a group name or number; an
    // empty setting names the group owning the work directory. None when it
    // names no group of this system (problem then says why).
    static std::optional<gid_t> GroupOfSetting(const kstring& setting, kstring& problem);
    // A server's check: the administrator, this process's user and the group
    // of the setting (none when it names no group).
    static KPeerCheck ForServer(const kstring& groupSetting);

private:
    uid_t user;
    bool trustAdministrator;
    std::optional<gid_t> group;
};

}  // namespace rozozi
