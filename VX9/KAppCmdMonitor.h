#pragma once
// The command log: one line per command that the application sends, with
// the command's name, its parameters and its result.

#include <map>

#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogger.h"
#include "VX9/vx9api.h"

class KCommandLogger : public KLogBuilder {
public:
    using KLogBuilder::KLogBuilder;
    void LogResult(int result);
};

class KAppCmdMonitor : public KLogger {
public:
    KAppCmdMonitor();
    // A monitor that logs under another source and log, as the client
    // library's does.
    KAppCmdMonitor(KLogSource source, int options, const char* module, const char* logName, int flags);

    static rozozi::kstring CommandName(unsigned int code);
    void LogCommand(int device, VX9_COMMAND* command, int result);
    void VerboseCommand(int device, VX9_COMMAND* command, KLogBuilder& line);

    static void InitCmd();
    static std::map<unsigned int, rozozi::kstring>& Commands();
};

// Fixed-width text tables of the command and event lines.
extern const char CommandResultNames[16][30];
