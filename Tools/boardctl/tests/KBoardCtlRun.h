#pragma once
// boardctl run as a child process of the test, against a system.yaml whose
// Network section names the test's API server.

#include <string>
#include <vector>

#include "tests/support/KChildProcess.h"
#include "tests/support/KFreeLogPort.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"

namespace boardctl::test {

using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;

struct KRun {
    int status;
    std::string out, err;
};

// Runs the program with the arguments after its name and waits for its end.
inline KRun RunBoardCtl(const std::vector<std::string>& arguments,
                        const KChildProcess::Options& options = {},
                        int waitMs = KChildProcess::kWaitMs) {
    std::vector<std::string> command{PELMO_BOARDCTL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    rozozi::test::UseFreeLogPort();
    KChildProcess child(command, options);
    const int status = child.Wait(waitMs);
    return {status, child.Out(), child.Err()};
}

// Points the API client at a port, with a short connection time limit for a
// server that is not there.
inline void ConfigureApiPort(uint16_t port) {
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "---\nNetwork:\n  VX9ServerAddress: 127.0.0.1\n  VX9ServerPort: " +
                                    std::to_string(port) + "\n  ConnectionTimeout: 300\n");
}

}  // namespace boardctl::test
