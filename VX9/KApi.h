#pragma once
// The source of the events that belong to no device: the answer to a ping,
// watchdog and bypass-switch reports, configuration-reload reports. They
// are queued on the first device like that device's own events.

#include <cstddef>

#include "ROzozi/kstring.h"
#include "VX9/KEventBlock.h"
#include "VX9/KEventCreation.h"

class KApi {
public:
    static KApi* Instance();
    // Marks the event as an API event and queues it with object -1 on the
    // first device; without a device it is dropped with a warning.
    void PutEvent(KEventBlock event);
};
