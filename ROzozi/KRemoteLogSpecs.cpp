#include "ROzozi/KRemoteLogSpecs.h"

#include "ROzozi/KConfigReader.h"
#include "ROzozi/KHostSystem.h"

namespace rozozi {

KRemoteLogSpecs& KRemoteLogSpecs::Instance() {
    // Never destroyed: a detached thread may make the first logger of the
    // process while it exits.
    static auto* instance = new KRemoteLogSpecs();
    return *instance;
}

void KRemoteLogSpecs::LoadValues() {
    std::lock_guard<std::mutex> guard(mutex);
    if (!loadPending)
        return;
    try {
        KConfigReader reader;
        reader.LoadFile(fstring("%s/config/klog.cfg", KHostSystem::GetWorkDirectory()));
        int port = reader.GetInteger("RemoteLogPort");
        // A port that does not fit is refused like a value that is no number.
        if (port <= 0 || port > 65535)
            return;
        remoteLogPort = static_cast<uint16_t>(port);
        remoteLogHost = reader.GetString("RemoteLogHost");
        loadPending = false;
    } catch (...) {
        // No file or an incomplete one: local logging; the next call reads again.
    }
}

void KRemoteLogSpecs::LoadForLocalLogging() {
    LoadValues();
    std::lock_guard<std::mutex> guard(mutex);
    remoteLogHost.clear();
    loadPending = false;
}

void KRemoteLogSpecs::Forget() {
    std::lock_guard<std::mutex> guard(mutex);
    remoteLogHost.clear();
    remoteLogPort = DefaultPort;
    loadPending = true;
}

kstring KRemoteLogSpecs::GetRemoteLogHost() const {
    std::lock_guard<std::mutex> guard(mutex);
    return remoteLogHost;
}

uint16_t KRemoteLogSpecs::GetRemoteLogPort() const {
    std::lock_guard<std::mutex> guard(mutex);
    return remoteLogPort;
}

bool KRemoteLogSpecs::IsLoadPending() const {
    std::lock_guard<std::mutex> guard(mutex);
    return loadPending;
}

}  // namespace rozozi
