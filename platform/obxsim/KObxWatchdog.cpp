#include "platform/obxsim/KObxWatchdog.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace obxsim {

namespace {

// The pids of /proc/<pid>/status's NSpid line, outermost namespace first.
std::vector<pid_t> NamespacePids(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::vector<pid_t> pids;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(6));
        for (long value; fields >> value;)
            pids.push_back(pid_t(value));
        break;
    }
    return pids;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0)
            return pid_t(std::stol(line.substr(5)));
    return 0;
}

std::string PidNamespace(pid_t pid) {
    char target[64] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/pid";
    const ssize_t got = readlink(link.c_str(), target, sizeof target - 1);
    return got > 0 ? std::string(target, size_t(got)) : std::string();
}

}  // namespace

KObxWatchdog::KObxWatchdog(uint64_t timeoutMs, Reset reset)
    : timeoutMs(timeoutMs), reset(reset ? std::move(reset) : Reset(&EndModule)) {}

void KObxWatchdog::Open(pid_t by, uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(lock);
    owner = by;
    if (!counting) {
        counting = true;
        lastPing = nowMs;
        // The boot loader learns from it that the board now resets a module
        // whose programs stop feeding the watchdog, also one whose first
        // program ended.
        printf("obxsim: watchdog counting, time-out %llu ms\n",
               static_cast<unsigned long long>(timeoutMs));
        fflush(stdout);
    }
}

void KObxWatchdog::Ping(uint64_t nowMs) {
    std::lock_guard<std::mutex> hold(lock);
    lastPing = nowMs;
}

bool KObxWatchdog::Poll(uint64_t nowMs) {
    pid_t target = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!counting || fired || nowMs - lastPing <= timeoutMs)
            return false;
        fired = true;
        target = owner;
    }
    printf("obxsim: watchdog expired, no ping for %llu ms: module reset\n",
           static_cast<unsigned long long>(nowMs - lastPing));
    fflush(stdout);
    reset(target);
    return true;
}

bool KObxWatchdog::Fired() {
    std::lock_guard<std::mutex> hold(lock);
    return fired;
}

pid_t KObxWatchdog::NamespaceInit(pid_t pid) {
    const std::string own = PidNamespace(getpid());
    const std::string theirs = PidNamespace(pid);
    if (pid <= 0 || theirs.empty() || theirs == own)
        return 0;
    // Up the parents to the one that is pid 1 in that namespace.
    for (pid_t at = pid; at > 1; at = ParentOf(at)) {
        if (PidNamespace(at) != theirs)
            return 0;
        const std::vector<pid_t> pids = NamespacePids(at);
        if (!pids.empty() && pids.back() == 1)
            return at;
    }
    return 0;
}

void KObxWatchdog::EndModule(pid_t owner) {
    if (owner <= 0)
        return;
    const pid_t init = NamespaceInit(owner);
    // SIGKILL is the one signal a namespace's first process cannot refuse
    // from outside; its end ends every process of the namespace.
    kill(init > 0 ? init : owner, SIGKILL);
}

}  // namespace obxsim
