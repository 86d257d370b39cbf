// A process of the system that logs remotely (klog.cfg names the log host),
// driven line by line on its standard input:
//   log TEXT    logs TEXT at Notice on the log "peer"
//   filters N   waits for the N-th filter from the log server, then prints
//               "filters N" (or "no filters N" after 10 s)
//   quit        ends the logging system and exits
// It prints "configuration reloaded" each time its configuration reload has
// run, and "remote" at start when its log manager is the remote log client.
#include <cstdio>
#include <iostream>
#include <string>

#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KRemoteLogClient.h"

namespace {

void Say(const std::string& text) {
    std::cout << text << std::endl;
}

void Reloaded(void*) {
    Say("configuration reloaded");
}

}  // namespace

int main() {
    rozozi::Initialize();
    config::KConfigReloader::SetReloadCallback(&Reloaded, nullptr);
    int code = 0;
    {
        KLogger log(klsVX9, -1, "PEER", "peer");
        auto* client = dynamic_cast<rozozi::KRemoteLogClient*>(KLogManager::GetMe());
        Say(client ? "remote" : "local");
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            if (line.rfind("log ", 0) == 0) {
                log.Notice("%s", line.c_str() + 4);
            } else if (line.rfind("filters ", 0) == 0 && client) {
                const unsigned count = unsigned(std::stoul(line.substr(8)));
                Say((client->WaitForFilters(count, 10000) ? "filters " : "no filters ") +
                    std::to_string(count));
            } else {
                Say("unknown command: " + line);
                code = 2;
            }
        }
    }
    rozozi::Finalize();
    return code;
}
