#pragma once
// The log server's start and stop sequence: the remote log server, the log
// maintenance worker, then the configuration (system.yaml's LogServer and the
// modules' addresses of devices.yaml, applied again after every
// configuration reload).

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
    // The modules of devices.yaml may send log records.
    static void ApplyModuleAddresses();

    static bool System;
};

}  // namespace logdepot
