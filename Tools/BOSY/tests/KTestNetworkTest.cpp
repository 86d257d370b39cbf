// The private network's child leaves no program of its own running however
// its case ends: the programs it started (and theirs) go with it when it
// dies by a signal or is ended at its limit, and a write to a program that
// ended fails rather than ending the case.
#include "KTestNetwork.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KChildProcess.h"

namespace {

using bosy::test::KTestNetwork;
using rozozi::test::KChildProcess;

constexpr const char* kMarkVariable = "KTEST_NETWORK_CASE";

// The processes whose environment holds the case's mark.
std::vector<pid_t> Marked(const std::string& mark) {
    const std::string entry = std::string(kMarkVariable) + "=" + mark;
    std::vector<pid_t> marked;
    DIR* proc = opendir("/proc");
    if (!proc)
        return marked;
    while (dirent* found = readdir(proc)) {
        const std::string name = found->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file("/proc/" + name + "/environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        std::istringstream entries(environment);
        for (std::string variable; std::getline(entries, variable, '\0');)
            if (variable == entry) {
                marked.push_back(pid_t(std::stol(name)));
                break;
            }
    }
    closedir(proc);
    return marked;
}

// Polls until the count of marked processes is count, up to 20 s.
bool MarkedBecome(const std::string& mark, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Marked(mark).size() != count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct KEnding {
    const char* name;
    // What the case does once its programs run.
    std::function<void(KChildProcess& ended)> end;
    unsigned limitSeconds;
    int verdict;
};

TEST(KTestNetworkTest, ACaseLeavesNoProgramOfItsOwnRunningHoweverItEnds) {
    const std::vector<KEnding> endings = {
        // The case goes on and ends well; its programs' destructors run.
        {"a write to a program that ended",
         [](KChildProcess& ended) { ended.Write("to nobody\n"); }, 60, 0},
        // A case that dies by the signal all the same skips every destructor.
        {"death by SIGPIPE",
         [](KChildProcess& ended) {
             signal(SIGPIPE, SIG_DFL);
             ended.Write("to nobody\n");
         },
         60, 128 + SIGPIPE},
        // Never ends by itself: its limit ends it and its process group.
        {"its limit", [](KChildProcess&) { for (;;) pause(); }, 8, 128 + SIGKILL},
    };
    for (const KEnding& ending : endings) {
        const std::string mark = std::to_string(getpid()) + "-" + ending.name;
        const int verdict = KTestNetwork::Run(
            [&](KTestNetwork&) {
                KChildProcess ended({"true"});
                ASSERT_EQ(ended.Wait(), 0);
                // A program (cat, which ends with its input), and one it
                // starts in the background, which no parent-death signal ends.
                KChildProcess::Options options;
                options.environment = {{kMarkVariable, mark}};
                KChildProcess program({"/bin/sh", "-c", "sleep 600 & exec cat"}, options);
                ASSERT_TRUE(MarkedBecome(mark, 2));
                ending.end(ended);
            },
            ending.limitSeconds);
        if (verdict == KTestNetwork::kNotAllowed)
            GTEST_SKIP() << "user and network namespaces are not allowed here";
        EXPECT_EQ(verdict, ending.verdict) << ending.name;
        EXPECT_TRUE(MarkedBecome(mark, 0)) << ending.name << ": " << Marked(mark).size()
                                           << " of its processes still run";
    }
}

}  // namespace
