#pragma once
// The boot server service. Until the daemon skeleton is in place this holds
// only what its servers share: the class-wide logger of the service and of
// the progress notifiers.

class KLogger;

class BOSYService {
public:
    // Log source BOSY, option "General", log bosy; made on first use, so
    // that it never logs before the process has set up its log places.
    static KLogger& Logger();
};
