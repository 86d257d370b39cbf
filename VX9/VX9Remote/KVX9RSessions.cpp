/*
 * Keeps the process's client and server sessions in two separate lists, each with its own
 * recursive mutex. Find and Snapshot return shared pointers, so a session taken from a list
 * outlives its removal from that list.
 */
#include "VX9/VX9Remote/KVX9RSessions.h"

#include <algorithm>

namespace vx9remote {

void KSessionList::Append(std::shared_ptr<KRemoteSession> session) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    sessions.push_back(std::move(session));
}

void KSessionList::Prepend(std::shared_ptr<KRemoteSession> session) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    sessions.insert(sessions.begin(), std::move(session));
}

void KSessionList::Remove(KRemoteSession* session) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    std::erase_if(sessions, [&](const auto& kept) { return kept.get() == session; });
}

std::shared_ptr<KRemoteSession> KSessionList::Find(int device, int link,
                                                   const rozozi::kstring* address) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Several sessions may share a device and link; without an address the earliest in the list
    // wins, so a prepended one hides older ones.
    for (const auto& session : sessions)
        if (session->device == device && session->link == link &&
            (!address || session->address == *address))
            return session;
    return nullptr;
}

std::vector<std::shared_ptr<KRemoteSession>> KSessionList::Snapshot() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return sessions;
}

KSessionList& ClientSessions() {
    // Constructed once, on the first call, even if several threads arrive together.
    static KSessionList list;
    return list;
}

KSessionList& ServerSessions() {
    static KSessionList list;
    return list;
}

}  // namespace vx9remote
