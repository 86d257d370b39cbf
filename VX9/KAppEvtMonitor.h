#pragma once
// The event log: one line per event that the library delivers.

#include <map>

#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogger.h"
#include "VX9/vx9api.h"

class KAppEvtMonitor : public KLogger {
public:
    KAppEvtMonitor();
    // A monitor that logs under another source and log, as the client
    // library's does.
    KAppEvtMonitor(KLogSource source, int options, const char* module, const char* logName, int flags);

    static rozozi::kstring EventName(unsigned int code);
    void LogEvent(int object, VX9_EVENT* event);

    static void InitEvt();
    static std::map<unsigned int, rozozi::kstring>& Events();

    // The device type of a device number (-1 when unknown); installed by the
    // API front end once devices exist.
    static int (*DeviceTypeOf)(int device);
};

void VerboseEvent(int object, VX9_EVENT* event, KLogBuilder& line);
