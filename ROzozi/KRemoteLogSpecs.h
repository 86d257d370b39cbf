#pragma once
// The remote-log settings of klog.cfg: the log server a process sends its
// lines to (none: it logs locally) and the port of that server.

#include <cstdint>
#include <mutex>

#include "ROzozi/kstring.h"

namespace rozozi {

class KRemoteLogSpecs {
public:
    static constexpr uint16_t DefaultPort = 14110;

    static KRemoteLogSpecs& Instance();

    // Reads klog.cfg until one read finds both keys; until then every call
    // tries again and the values already taken stay.
    void LoadValues();
    // For the log server itself: the port as klog.cfg names it (or the
    // default), no remote host whatever the file says, and no later read.
    void LoadForLocalLogging();
    // Back to no values read, so that the next read takes klog.cfg as the
    // first one did: for a process that runs independent jobs one after the
    // other in one life (a test program running all its cases).
    void Forget();

    kstring GetRemoteLogHost() const;
    uint16_t GetRemoteLogPort() const;
    bool IsLoadPending() const;

private:
    KRemoteLogSpecs() = default;

    mutable std::mutex mutex;
    kstring remoteLogHost;
    uint16_t remoteLogPort = DefaultPort;
    bool loadPending = true;
};

}  // namespace rozozi
