#pragma once
// The log server's start and stop sequence: the remote log server, the log
// maintenance worker, then the configuration (system.yaml's LogServer, the
// Network document's LocalPeerGroup and the modules' addresses of
// devices.yaml, applied again after every configuration reload).

namespace logdepot {

class KSystem {
public:
    // Does nothing when already started; a failure propagates and leaves
    // the system stopped.
    static void Start();
    // Does nothing when not started.
    static void Stop();
    static void ApplyConfigs();
    static void ConfigReloadCallback(void* data);
    // The members of LocalPeerGroup may log and ask for reloads from this
    // host; a setting that names no group is warned of and admits none.
    static void ApplyLocalPeerGroup();
    // The modules of devices.yaml may send log records.
    static void ApplyModuleAddresses();

    static bool System;
};

}  // namespace logdepot
