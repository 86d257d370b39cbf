#pragma once
// What the TLS and WebSocket entity tests share: a recorder of the entity's
// messages and log lines, certificates made with the openssl tool, loopback
// sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "ROzozi/tests/KTempDir.h"
#include "sipkit/KSipHooks.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSslTransport.h"
#include "sipkit/tests/KShellOutput.h"
#include "sipkit/tests/KTestCertificates.h"

namespace sipkit::test {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;

// Log lines and messages the entity sends, waited on by the test.
struct KRecorder {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<KMsgPtr> messages;
    std::vector<std::string> lines;

    static KRecorder*& Current() {
        static KRecorder* current = nullptr;
        return current;
    }
    static void OnLog(int, const char* text) {
        if (KRecorder* r = Current()) {
            std::lock_guard<std::mutex> hold(r->lock);
            r->lines.push_back(text);
            r->changed.notify_all();
        }
    }
    int Send(message* msg) {
        std::lock_guard<std::mutex> hold(lock);
        messages.emplace_back(msg);
        changed.notify_all();
        return 2;
    }
    KMsgPtr Next(uint8_t code) {
        std::unique_lock<std::mutex> hold(lock);
        KMsgPtr found;
        changed.wait_for(hold, kWait, [&] {
            for (auto it = messages.begin(); it != messages.end(); ++it)
                if ((*it)->code == code) {
                    found = std::move(*it);
                    messages.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }
    // The first line matching `pattern`, waited for.
    std::string Line(const std::string& pattern) {
        const std::regex re(pattern);
        std::unique_lock<std::mutex> hold(lock);
        std::string found;
        changed.wait_for(hold, kWait, [&] {
            for (const std::string& l : lines)
                if (std::regex_search(l, re))
                    return found = l, true;
            return false;
        });
        return found;
    }
    bool Has(const std::string& pattern) {
        const std::regex re(pattern);
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& l : lines)
            if (std::regex_search(l, re))
                return true;
        return false;
    }
};

// A TCP socket bound to a free loopback port.
inline int LoopbackSocket(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET, at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) < 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
    return fd;
}

// A port nothing listens on (free a moment ago).
inline uint16_t FreePort() {
    uint16_t port = 0;
    close(LoopbackSocket(port));
    return port;
}

inline int TcpConnect(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET, at.sin_port = htons(port), at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval bound{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A certificate name list as (kind, name) pairs.
inline std::vector<std::pair<int, std::string>> Names(const cert_name* n) {
    std::vector<std::pair<int, std::string>> out;
    for (; n; n = n->next)
        out.emplace_back(n->kind, n->name);
    return out;
}

// The kit's log goes to a recorder while this lives.
class KRecordedLog {
public:
    explicit KRecordedLog(KRecorder& recorder) : saved(Hooks()) {
        KSipHooks hooks = saved;
        hooks.log = &KRecorder::OnLog;
        KRecorder::Current() = &recorder;
        InstallHooks(hooks);
    }
    ~KRecordedLog() {
        KRecorder::Current() = nullptr;
        InstallHooks(saved);
    }

private:
    KSipHooks saved;
};

// An entity's stack calls under test: its messages go to the recorder, its
// timers are recorded as (ces, reference), the id being the position + 1.
inline KSslStackCalls RecordingCalls(KRecorder& recorder,
                                     std::vector<std::pair<uint16_t, uint32_t>>& timers) {
    KSslStackCalls calls;
    calls.send = [&recorder](message* m) { return recorder.Send(m); };
    calls.startTimer = [&recorder, &timers](uint32_t, uint16_t ces, uint32_t ref) {
        std::lock_guard<std::mutex> hold(recorder.lock);
        timers.push_back({ces, ref});
        recorder.changed.notify_all();
        return uint32_t(timers.size());
    };
    calls.stopTimer = [](uint32_t) {};
    return calls;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline constexpr const char* kPython = "/usr/bin/python3";

// Debian's python3 with its websockets 10.4.
inline bool HavePeer() { return Output(std::string(kPython) + " -c 'import websockets' 2>&1 && echo ok") == "ok\n"; }

// A peer in a process of its own (a shell command); its lines are read as
// they come.
// The command of a python3 peer of tests/sip: its script and arguments.
inline std::string Python(const std::string& arguments) {
    return std::string(kPython) + " " SIPKIT_SCENARIO_DIR "/" + arguments;
}

class KPeerProcess {
public:
    explicit KPeerProcess(const std::string& command) {
        pipe = popen((command + " 2>&1").c_str(), "r");
        reader = std::thread([this] {
            char line[512];
            while (pipe && fgets(line, sizeof line, pipe)) {
                std::lock_guard<std::mutex> hold(lock);
                lines.emplace_back(line, strcspn(line, "\n"));
                changed.notify_all();
            }
            std::lock_guard<std::mutex> hold(lock);
            ended = true;
            changed.notify_all();
        });
    }
    ~KPeerProcess() { Join(); }
    // Every line, once the peer has ended (it bounds each of its steps).
    std::vector<std::string> Join() {
        if (reader.joinable())
            reader.join();
        if (pipe)
            pclose(pipe), pipe = nullptr;
        return lines;
    }
    // The first line that starts with `head`, waited for.
    std::string WaitLine(const std::string& head) {
        std::unique_lock<std::mutex> hold(lock);
        std::string found;
        changed.wait_for(hold, kWait, [&] {
            for (const std::string& l : lines)
                if (l.rfind(head, 0) == 0)
                    return found = l, true;
            return ended;
        });
        return found;
    }

private:
    FILE* pipe = nullptr;
    std::thread reader;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool ended = false;
};

}  // namespace sipkit::test
