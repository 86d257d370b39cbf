#pragma once
// Sessions of the remote link that record what the senders give them.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/SS7/KSS7Client.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "VX9/VX9Remote/KVX9RMessages.h"
#include "VX9/VX9Remote/KVX9RSessions.h"

namespace vx9remote::test {

using comm::KEnvelope;
using rozozi::kstring;

// A server instance whose one level-2 link and circuit group are at this
// host, for the client's device 100, link 0.
inline const std::string kServerConfig = R"(Mtp2:
  - a: {Device: 100, Link: 0, Address: 127.0.0.1}
PointCodes:
  - A: [1, 2, 3]
  - B: [2, 100, 5]
Isup:
  CircuitGroups:
    - G1: {Origin: A, Destination: B, Address: 127.0.0.1, Device: 100, Link: 0, BaseCIC: 1, TimeslotMap: 0xFFFEFFFE}
)";

// A session that keeps what it is asked to send and answers synchronous
// requests from a script.
class KRecordingSession : public KRemoteSession {
public:
    KRecordingSession(int dev, int lnk, kstring addr, bool up = true) : up(up) {
        device = dev;
        link = lnk;
        address = std::move(addr);
    }
    bool IsUp() override { return up; }
    bool Send(KEnvelope& envelope) override {
        sent.push_back(envelope);
        return true;
    }
    int SendSync(KEnvelope& envelope, rozozi::KSerializable& result) override {
        sent.push_back(envelope);
        rozozi::KPlainData<kstring> text(answerText);
        rozozi::KBufferHolder wire;
        wire.Build(text);
        if (envelope.code == vx9rcomm::RF_QUERY_INFORMATION)
            rozozi::KBufferSerializer::Deserialize(result, wire);
        return answerCode;
    }
    bool up;
    int answerCode = 0;
    kstring answerText;
    std::vector<KEnvelope> sent;
};

// Registers sessions for one test and takes them out again.
struct KClientSessionsFixture : ::testing::Test {
    std::shared_ptr<KRecordingSession> Add(int dev, int link, kstring addr, bool up = true) {
        auto session = std::make_shared<KRecordingSession>(dev, link, std::move(addr), up);
        vx9remote::ClientSessions().Append(session);
        added.push_back(session);
        return session;
    }
    ~KClientSessionsFixture() override {
        for (auto& session : added)
            vx9remote::ClientSessions().Remove(session.get());
    }
    std::vector<std::shared_ptr<KRecordingSession>> added;
};

// The program's one virtual clock, installed before anything starts: the
// process timer service starts on it and keeps it for the life of the
// process.
inline rozozi::KVirtualClock& VirtualClock() {
    static auto* clock = [] {
        auto* made = new rozozi::KVirtualClock(1000000);
        rozozi::KClock::Install(made);
        return made;
    }();
    return *clock;
}

// Waits for a condition while the virtual clock moves on (the comm client's
// pauses between attempts run on it); false after 15 s of real time.
inline bool Drive(const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        VirtualClock().Advance(10);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Times for tests whose waits move the virtual clock: no keep-alive and no
// request that gives up while the clock runs ahead of a busy machine; short
// pauses between the comm client's attempts.
struct KDrivenTimes {
    KDrivenTimes() {
        KLinkTimes times;
        times.keepAliveCheckMs = 3600000;
        times.client.syncWaitMs = 3600000;
        times.client.keepAliveIdleMs = 3600000;
        times.client.keepAliveCheckMs = 3600000;
        times.client.retryStepMs = 10;
        SetTimes(times);
    }
    ~KDrivenTimes() { SetTimes(KLinkTimes()); }
};

// Ends a client session while the virtual clock moves: its comm client may
// be pausing between two attempts, on that clock.
inline void CloseDriving(std::shared_ptr<KRemoteSession>& session) {
    ClientSessions().Remove(session.get());
    std::atomic<bool> closed{false};
    std::thread closing([&] {
        session.reset();
        closed = true;
    });
    Drive([&] { return closed.load(); });
    closing.join();
}

// A board layer that activates every link and sends nothing.
class KNoHdlc : public KHDLCManager {
public:
    void LinkActivateInd(KDevice*, int) override {}
    void LinkDeactivateInd(KDevice*, int) override {}
    int LinkActivateRequest(KDevice*, uint8_t) override { return 0; }
    void DataConf(KDevice*, uint8_t*) override {}
    void DataInd(KDevice*, uint8_t*) override {}
    void ErrorInd(KDevice*, uint8_t*) override {}
};

// The SS7 client is the process's manager before any channel exists: the
// ISUP channels find their manager when they are made.
struct KClientFirst {
    KClientFirst() : client(std::make_unique<KSS7Client>()) {
        KSS7Manager::Instance = client.get();
    }
    std::unique_ptr<KSS7Client> client;
};

}  // namespace vx9remote::test
