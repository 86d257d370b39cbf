#pragma once
// Runs a command-line tool for a test with its output captured, with a
// bounded wait; the tool is killed when the test leaves early.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace infohub::testing {

// The full path of a program on PATH, or empty when it is not installed.
std::string FindProgram(const std::string& name);

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Collects stdout and stderr until the tool closes them, then its exit
    // code; false when either takes longer than the timeout.
    bool Finish(std::chrono::milliseconds timeout, std::string& output, int& exitCode);

private:
    pid_t pid = -1;
    int outputFd = -1;
};

// A fresh folder below the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path; }

private:
    std::string path;
};

}  // namespace infohub::testing
