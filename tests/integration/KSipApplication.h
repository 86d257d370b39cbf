#pragma once
// An application of the main library with its SIP device, run as its own
// process (integration/peers/sip_api_peer.cpp) on a work directory: the
// test sends it channel commands line by line and waits for the events it
// prints. Started, it waits until both the device's channels are free and
// the gateway has renewed its stack, the point from which channel commands
// are taken.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

// API codes of the commands and events the tests use.
enum KSipApiCode : int {
    CM_DISCONNECT = 5,
    CM_CONNECT = 6,
    CM_MAKE_CALL = 13,
    CM_LOCK_INCOMING = 16,
    CM_UNLOCK_INCOMING = 17,
    EV_CHANNEL_FREE = 1,
    EV_CONNECT = 3,
    EV_DISCONNECT = 4,
    EV_CALL_SUCCESS = 5,
    EV_NEW_CALL = 14,
    EV_SIP_MEDIA_START = 104,
};

// One event line of the application: "event <object> <code> #<n> ...".
inline std::string EventLine(int object, int code, int n = 1) {
    return "event " + std::to_string(object) + " " + std::to_string(code) + " #" +
           std::to_string(n) + " ";
}

// The rest of the first line of the output that starts with `start`.
inline std::string LineAfter(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    if (at == std::string::npos)
        return {};
    const size_t from = at + start.size();
    return out.substr(from, out.find('\n', from) - from);
}

// The codes of one channel's events in the order the application got them.
inline std::vector<int> EventCodes(const std::string& out, int object) {
    std::vector<int> codes;
    std::istringstream lines(out);
    const std::string prefix = "event " + std::to_string(object) + " ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            codes.push_back(std::stoi(line.substr(prefix.size())));
    return codes;
}

class KSipApplication {
public:
    static constexpr int kWaitMs = 20000;

    // `environment`: the variables the application runs with besides the
    // test's (a work and log directory of its own, say); `logDir`: where
    // its gateway logs.
    KSipApplication(std::vector<std::pair<std::string, std::string>> environment,
                    std::string logDir)
        : logDir(std::move(logDir)), logStart(Log().size()) {
        KChildProcess::Options options;
        options.environment = std::move(environment);
        options.environment.emplace_back("LD_LIBRARY_PATH", PELMO_HELPER_STUBS);
        process = std::make_unique<KChildProcess>(std::vector<std::string>{PELMO_SIP_API_PEER},
                                                  options);
    }
    ~KSipApplication() {
        if (process->Started())
            Stop();
    }
    KSipApplication(const KSipApplication&) = delete;
    KSipApplication& operator=(const KSipApplication&) = delete;

    // Waits until the application takes channel commands on its `channels`,
    // or until its gateway tells that a SIP listen port was taken (PortTaken).
    void WaitReady(int channels) {
        ASSERT_TRUE(process->WaitForOutput("started ", kWaitMs)) << process->Out() << process->Err();
        // The device reports its channels free once the gateway runs.
        for (int object = 0; object < channels; ++object)
            ASSERT_TRUE(WaitFor(object, EV_CHANNEL_FREE)) << process->Out();
        // The SIP device's start reloads the gateway's settings, and the
        // first reload after a start renews the stack, refusing channel
        // commands with 12 meanwhile: the commands below wait for it.
        const std::string renewal = AwaitLogLine({kRenewed, kFailedStart});
        if (renewal == kFailedStart && Log().find(kPortInUse, logStart) != std::string::npos) {
            portTaken = true;
            return;
        }
        ASSERT_EQ(renewal, kRenewed) << process->Out() << Log().substr(logStart);
        // The gateway takes channel commands once its stack is configured;
        // until then an INVITE would find no one to take it.
        ASSERT_EQ(Command(channels - 1, CM_UNLOCK_INCOMING, "", true), 0) << process->Out();
    }
    // Ends the application (end of its input); its exit status.
    int Stop() {
        process->CloseInput();
        return process->Wait(kWaitMs);
    }

    // Sends one command and waits for the library's result; -1 when none
    // came.
    int Command(int object, int code, const std::string& params = "", bool retry = false) {
        process->Write((retry ? "retry " : "") + std::to_string(object) + " " +
                       std::to_string(code) + " " + params + "\n");
        const std::string result = "result #" + std::to_string(++commands) + " " +
                                   std::to_string(object) + " " + std::to_string(code) + " ";
        if (!process->WaitForOutput(result, kWaitMs))
            return -1;
        return std::stoi(LineAfter(process->Out(), result));
    }
    bool WaitFor(int object, int code, int n = 1) {
        return process->WaitForOutput(EventLine(object, code, n), kWaitMs);
    }
    const std::string& Out() const { return process->Out(); }
    const std::string& Err() const { return process->Err(); }
    std::string Log() const { return KTestEnvironment::ReadFile(logDir + "/voip_vx9.log"); }
    // Whether WaitReady found the gateway's start failed on a SIP listen
    // port that another program took after the test chose it: the
    // application is then not ready, and the test chooses its ports again.
    bool PortTaken() const { return portTaken; }

private:
    static constexpr const char* kRenewed = "Reconfiguring...";
    static constexpr const char* kFailedStart =
        "Failed to start the SIP stack (its SIP listeners could not be opened)";
    static constexpr const char* kPortInUse = "(Address already in use)";

    // The first of the texts that this application's lines of the gateway's
    // log hold; empty when none came in time. No event tells of them.
    std::string AwaitLogLine(const std::vector<std::string>& texts) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            const std::string log = Log();
            for (const std::string& text : texts)
                if (log.find(text, logStart) != std::string::npos)
                    return text;
            if (std::chrono::steady_clock::now() > end)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const std::string logDir;
    // Where this application's lines begin: an application that a test
    // started before it, on the same folder, wrote the lines before.
    const size_t logStart;
    bool portTaken = false;
    std::unique_ptr<KChildProcess> process;
    int commands = 0;
};

// Runs `start` (which chooses the SIP ports, writes the work directory,
// makes `application` and waits until it is ready) until an application
// finds its ports free. The ports are found free and opened by the
// application a moment later, while the tests beside this one bind theirs:
// a start that finds one taken in between is made again on ports chosen anew.
inline void StartOnFreeSipPorts(std::unique_ptr<KSipApplication>& application,
                                const std::function<void()>& start) {
    for (int attempt = 1;; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(start());
        if (!application || !application->PortTaken())
            return;
        ASSERT_LT(attempt, 5) << "the SIP ports chosen were taken each time";
        EXPECT_EQ(application->Stop(), 0) << application->Out() << application->Err();
        application.reset();
    }
}

}  // namespace rozozi::test
