#pragma once
// The start of a service program (vx9server, infohub) on ports that the
// test finds free and writes into the work directory: the program binds
// them a moment later, while the tests beside this one bind theirs, so a
// start that finds one taken in between is made again on ports chosen anew.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

// Runs `start` (which chooses the ports, writes them into the work directory
// and makes `program`) until the program prints `started`. A program that
// ends instead is started again only when the file where it tells why (its
// syslog file or its own log) names a port in use since this start.
inline void StartOnFreePorts(std::unique_ptr<KChildProcess>& program, const std::string& started,
                             const std::string& toldIn, const std::function<void()>& start,
                             int waitMs = 20000) {
    for (int attempt = 1;; ++attempt) {
        const size_t mark = KTestEnvironment::ReadFile(toldIn).size();
        ASSERT_NO_FATAL_FAILURE(start());
        if (program->WaitForOutput(started, waitMs))
            return;
        const int status = program->Wait(waitMs);
        const std::string told = KTestEnvironment::ReadFile(toldIn);
        const bool taken = told.find("Address already in use", mark) != std::string::npos;
        ASSERT_TRUE(taken && attempt < 5)
            << "exit " << status << "\n" << program->Out() << program->Err()
            << told.substr(std::min(mark, told.size()));
        program.reset();
    }
}

}  // namespace rozozi::test
