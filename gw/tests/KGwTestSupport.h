#pragma once
// Fixtures of the gateway tests: a recording SIP stack in place of the SIP
// application (the call state at each operation, results set by the test),
// the gateway's log read back, and a manager brought back to its first state
// between tests so that one process can run them all.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"

namespace gwtest {

// Logging ends with the last logger of the process; this one outlives every test.
inline KLogger keepLogging(klsSIP, -1, "TEST", "gwtest");

inline std::vector<std::string> GwLines() {
    return rozozi::test::LogLines("voip_vx9");
}

// True once a UDP socket is bound to 127.0.0.2 and the port (tcp: a TCP
// socket listens there), from the kernel's socket table, which has no
// change notification, within 10 s. The INVITE
// must find sipp listening: the process may run on a frozen virtual clock,
// where nothing is repeated.
inline bool ListeningOn127002(uint16_t port, bool tcp = false) {
    char wanted[32];
    snprintf(wanted, sizeof wanted, tcp ? "0200007F:%04X 00000000:0000 0A" : "0200007F:%04X", port);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream table(tcp ? "/proc/net/tcp" : "/proc/net/udp");
        for (std::string line; std::getline(table, line);)
            if (line.find(wanted) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The number of gateway log lines holding the text.
inline size_t GwLogCount(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : GwLines())
        n += line.find(text) != std::string::npos;
    return n;
}

// The lines written since the mark.
class KLogMark {
public:
    KLogMark() : start(GwLines().size()) {}
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines = GwLines();
        return {lines.begin() + std::min(start, lines.size()), lines.end()};
    }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    size_t start;
};

class KRecordingStack : public voip::KGwSipStack {
public:
    struct Entry {
        std::string operation;
        uint32_t state;  // the call's state then, or 0xFFFFFFFF without a call
    };

    int Init() override {
        Record("Init");
        if (releaseOnInit)
            voip::KGwManager::Instance()->StartSemaphore.Release();
        return 0;
    }
    void Finalize() override { Record("Finalize"); }
    void AddProfile(voip::KGwProfile& profile) override {
        Record("AddProfile");
        profiles.push_back(profile.RtpAddress);
    }
    void RemoveProfile(voip::KGwProfile&) override { Record("RemoveProfile"); }
    int RenewConfigStart(int id) override {
        return Record("RenewConfigStart " + std::to_string(id));
    }
    void ReorderCodecs(voip::KGwCall& call, voip::KGwSdpMedia&) override {
        Record("ReorderCodecs", &call);
    }
    int SendInviteRequest(voip::KGwCall& call, voip::KGwCmdId::Code, const char* uriHeaders) override {
        inviteUriHeaders.push_back(uriHeaders ? uriHeaders : "");
        return Record("SendInviteRequest", &call);
    }
    int SendInviteResult(voip::KGwCall& call, uint16_t status, bool, bool) override {
        inviteStatuses.push_back(status);
        return Record("SendInviteResult", &call);
    }
    int SendCloseSessionRequest(voip::KGwCall& call, uint16_t) override {
        return Record("SendCloseSessionRequest", &call);
    }
    int SendCallFlushRequest(voip::KGwCall& call) override {
        return Record("SendCallFlushRequest", &call);
    }
    int SendRegisterRequest(voip::KGwCall& call) override {
        return Record("SendRegisterRequest", &call);
    }
    int SendRegisterResult(voip::KGwCall& call, uint16_t) override {
        return Record("SendRegisterResult", &call);
    }
    int SendSubscribeRequest(voip::KGwCall& call) override {
        return Record("SendSubscribeRequest", &call);
    }
    int SendOptionsRequest(voip::KGwCall& call) override {
        return Record("SendOptionsRequest", &call);
    }
    int SendInfoRequest(voip::KGwCall& call) override { return Record("SendInfoRequest", &call); }
    int SendMessageRequest(voip::KGwCall& call) override {
        return Record("SendMessageRequest", &call);
    }
    int SendUpdateRequest(voip::KGwCall& call) override {
        return Record("SendUpdateRequest", &call);
    }
    int SendUpdateResult(voip::KGwCall& call, uint16_t, bool) override {
        return Record("SendUpdateResult", &call);
    }
    int SendPrackResult(voip::KGwCall& call, uint16_t, bool) override {
        return Record("SendPrackResult", &call);
    }
    int SendAckRequest(voip::KGwCall& call) override { return Record("SendAckRequest", &call); }
    int SendPrackRequest(voip::KGwCall& call) override { return Record("SendPrackRequest", &call); }
    // A received message that the NOTIFY relays is named by its status.
    int SendNotifyRequest(voip::KGwCall& call, char& state, const ssc_handle* received, uint16_t status) override {
        std::string text = std::string("SendNotifyRequest ") + state + " " + std::to_string(status);
        if (const ssc_header* line = received ? ssc_parse_header(received, sipkit::SSC_H_STATUS, 0, 1) : nullptr)
            text += " relaying " + std::to_string(line->number);
        return Record(text, &call);
    }
    int SendReferRequest(voip::KGwCall& call) override { return Record("SendReferRequest", &call); }
    int SendOptionsResult(voip::KGwCall& call, uint16_t) override {
        return Record("SendOptionsResult", &call);
    }
    int SendReferResult(voip::KGwCall& call, uint16_t status, const ssc_header*) override {
        return Record("SendReferResult " + std::to_string(status), &call);
    }
    int SendNotifyResult(voip::KGwCall& call, const ssc_handle*) override {
        return Record("SendNotifyResult", &call);
    }
    int SendInfoResult(voip::KGwCall& call) override { return Record("SendInfoResult", &call); }
    int SendMessageResult(voip::KGwCall& call) override {
        return Record("SendMessageResult", &call);
    }
    int SendCloseSessionResult(voip::KGwCall& call) override {
        return Record("SendCloseSessionResult", &call);
    }
    int CallTransferProcess(voip::KGwCall* call, uint8_t code, const ssc_handle*,
                            comm::KEnvelope*) override {
        return Record("CallTransferProcess " + std::to_string(code), call);
    }

    std::vector<std::string> Operations() const {
        std::vector<std::string> names;
        for (const Entry& e : entries)
            names.push_back(e.operation);
        return names;
    }

    std::vector<Entry> entries;
    std::vector<std::string> profiles;
    // The URI headers of each INVITE and the status of each INVITE answer.
    std::vector<std::string> inviteUriHeaders;
    std::vector<uint16_t> inviteStatuses;
    int result = 0;
    bool releaseOnInit = true;

private:
    int Record(const std::string& operation, voip::KGwCall* call = nullptr) {
        entries.push_back({operation, call ? call->State : 0xFFFFFFFFu});
        return result;
    }
};

// The timer service on a test's clock for the helper's life, then on the
// clock in force before. The service times its passes and timers on the
// clock it started with, so it starts again each way: a service left
// running across the change would wait for a time of the other clock's
// line, which the clock in force may not reach for years.
class KTimerServiceClock {
public:
    explicit KTimerServiceClock(rozozi::KClock& clock) : previous(rozozi::KClock::Current()) {
        TimerManager::instance();
        TimerManager::stop();
        rozozi::KClock::Install(&clock);
        started = TimerManager::start();
    }
    ~KTimerServiceClock() {
        TimerManager::stop();
        rozozi::KClock::Install(&previous);
        TimerManager::start();
    }
    KTimerServiceClock(const KTimerServiceClock&) = delete;
    KTimerServiceClock& operator=(const KTimerServiceClock&) = delete;

    bool Started() const { return started; }

private:
    rozozi::KClock& previous;
    bool started = false;
};

// The kit's own timers on a clock the test moves: installed before the kit
// starts, the clock before it put back after the kit stopped. The call
// timers' service lives on from case to case, so it starts again on each
// clock. The clock outlives every test, and a thread of the process that
// still waits on it is sent back to the clock in force.
struct KVirtualTime {
    KVirtualTime() { service.emplace(clock); }
    ~KVirtualTime() {
        service.reset();
        clock.Advance(uint64_t(1) << 40);
    }
    rozozi::KVirtualClock& clock = *[] {
        static auto* const shared = new rozozi::KVirtualClock(0);
        return shared;
    }();
    std::optional<KTimerServiceClock> service;
};

// Ends a case's use of the manager's interface watch when the scope ends,
// also when an assertion ends the case early: declared after the clock and
// the objects the watch's reconfiguration uses, it stops the watch's threads
// before those go, and then hands the manager back the stack given and no
// address source of the case's.
struct KInterfaceWatchEnd {
    KInterfaceWatchEnd(voip::KGwManager& manager, voip::KGwSipStack* after)
        : manager(manager), after(after) {}
    ~KInterfaceWatchEnd() {
        manager.StopInterfaceChange();
        manager.SetSipStack(after);
        manager.SetAddressSource(nullptr);
    }
    KInterfaceWatchEnd(const KInterfaceWatchEnd&) = delete;
    KInterfaceWatchEnd& operator=(const KInterfaceWatchEnd&) = delete;
    voip::KGwManager& manager;
    voip::KGwSipStack* after;
};

// A manager as a process starts it, with the recording stack in place.
class KGwManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KLogger::OverwriteOption(klsSIP, KLogAllOptions);
        Reset();
        manager.SetSipStack(&stack);
    }
    void TearDown() override {
        Reset();
        manager.SetSipStack(nullptr);
    }
    void Reset() {
        manager.StopInterfaceChange();
        {
            // Under the lock of the stack's callbacks, as the gateway ends
            // its calls: one still running after the kit stopped forwarding
            // ends before the calls go, and one after finds none.
            rozozi::KContextMutex hold(manager.ManagerLock);
            manager.RemoveChannels();
            manager.RemoveUserAgents();
        }
        manager.HostAddresses.clear();
        manager.SipInterfaces.clear();
        manager.RtpAddresses.clear();
        manager.VoipChannelCount = manager.InterconnectionChannelCount = 0;
        manager.Initialized = manager.Configured = false;
        // A test's own host network ends with it.
        manager.UseHostNetwork(voip::KGwHostNetwork::System());
        manager.SetAddressSource(nullptr);
        // The ICE host that Init starts ends with the test as well.
        voip::KGwPJManager::Instance().Shutdown();
        for (unsigned code = 0; code <= voip::KGwCmdId::Last; ++code)
            manager.SetCommandHandler(code, nullptr);
    }
    // Initialised and configured, with channels, as the frame wants it.
    void Ready(uint32_t voip = 2, uint32_t interconnection = 1) {
        manager.SetChannelCount(voip, interconnection);
        manager.Initialized = manager.Configured = true;
    }
    static voip::KGwInterfaceAddress Address(const char* text) {
        voip::KGwInterfaceAddress address;
        address.Address = text;
        address.UdpPort = address.TcpPort = 5060;
        return address;
    }

    voip::KGwManager& manager = *voip::KGwManager::Instance();
    KRecordingStack stack;
};

// A ready manager with one user agent and its call (connection id 3).
class KGwOneCallTest : public KGwManagerTest {
protected:
    void SetUp() override {
        KGwManagerTest::SetUp();
        Ready();
        userAgent = manager.AddUserAgent(Address("192.0.2.1"));
        call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 3);
    }
    voip::KGwUserAgent* userAgent = nullptr;
    voip::KGwCall* call = nullptr;
};

}  // namespace gwtest
