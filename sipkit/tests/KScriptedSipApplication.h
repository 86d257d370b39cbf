#pragma once
// A scripted application entity (65) for tests: starts the stack, answers
// stack management's configuration request, pushes configuration blocks,
// sends session-control requests through handles and records every event
// with its parsed headers. A script (run in the application's own server
// thread) may answer events as they come.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSscHandle.h"

namespace sipkit::test {

struct KEvent {
    uint8_t from = 0;
    uint8_t code = 0;
    uint16_t nai = 0;
    uint16_t ces = 0;
    std::vector<uint8_t> payload;
    ssc_handle handle;  // parsed headers of a session-control event

    int Status() const {
        const ssc_header* h = ssc_parse_header(&handle, SSC_H_STATUS, 0, 1);
        return h ? int(h->number) : -1;
    }
    std::string CSeqMethod() const {
        const ssc_header* h = ssc_parse_header(&handle, SSC_H_CSEQ, 0, 1);
        return h ? h->name : "";
    }
};

class KScriptedSipApplication {
public:
    using Script = std::function<void(const KEvent&)>;
    static constexpr auto kWait = std::chrono::seconds(10);

    explicit KScriptedSipApplication(const KSipHooks& hooks = {}) {
        current = this;
        KStackConfig config;
        config.hooks = hooks;
        config.application = &Entry;
        started = netbricks_init(config) == 0;
    }
    ~KScriptedSipApplication() {
        netbricks_shutdown();
        current = nullptr;
        // Every message, buffer and block the stack made was freed once.
        const KMemoryCounters live = MemoryCounters();
        EXPECT_EQ(live.messages, 0);
        EXPECT_EQ(live.buffers, 0);
        EXPECT_EQ(live.blocks, 0);
    }

    bool Started() const { return started; }
    // Session-control messages go to this entry (a real application's
    // callback, which owns them) instead of being recorded; null: recorded.
    void Forward(int (*entry)(message*)) { forward = entry; }
    void SetScript(Script s) {
        std::lock_guard<std::mutex> guard(lock);
        script = std::move(s);
    }

    // The next recorded event with this code (and connection, unless 0xFFFF
    // is asked for any), consumed; code 0 when none came in time.
    KEvent WaitFor(uint8_t code, uint16_t ces = kNoConnection) {
        std::unique_lock<std::mutex> guard(lock);
        KEvent found;
        changed.wait_for(guard, kWait, [&] {
            for (auto it = events.begin(); it != events.end(); ++it)
                if (it->code == code && (ces == kNoConnection || it->ces == ces)) {
                    found = *it;
                    events.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }
    // The recorded events not consumed are let go (those of a case that is over).
    void DropEvents() {
        std::lock_guard<std::mutex> guard(lock);
        events.clear();
    }
    // Every code recorded so far, in order (not consumed).
    std::vector<int> Codes() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> out;
        for (const KEvent& e : history)
            out.push_back(e.code);
        return out;
    }

    // Pushes a configuration block to an entity and waits for its confirm:
    // the result byte, or -1.
    int PushConfig(uint8_t entity, const std::vector<uint8_t>& block) {
        message* msg = NewMessage(kEntityApplication, kEntitySm, SM_SET_CONFIG_RQ);
        msg->inline_data[0] = entity;
        msg->inline_size = 1;
        msg->p_buffer = om_segment_into_buffers(block.data(), uint32_t(block.size()));
        msg->data_length = uint32_t(block.size());
        o_send_message(msg);
        const KEvent confirm = WaitFor(SM_SET_CONFIG_CO);
        return confirm.code && !confirm.payload.empty() ? confirm.payload[0] : -1;
    }

    // UDP and TCP listener of user agent 0 on 127.0.0.1 (port 0: any free one).
    int ConfigureLoopback(uint16_t udpPort = 0, uint16_t tcpPort = 0) {
        std::vector<KIpConfigEntry> entries(2);
        for (KIpConfigEntry& e : entries) {
            e.isIpv4 = 1;
            const uint8_t loopback[4] = {127, 0, 0, 1};
            std::memcpy(e.ipv4, loopback, 4);
        }
        entries[0].accessId = 1, entries[0].protocol = kProtocolUdp, entries[0].port = udpPort;
        entries[1].accessId = 2, entries[1].protocol = kProtocolTcp, entries[1].listening = 1;
        entries[1].maxConnections = 128, entries[1].port = tcpPort;
        return PushConfig(kEntityIp, EncodeIpConfig(entries));
    }
    static uint16_t LocalPort(char transport) {
        KLocalAccess local;
        return FindLocalAccess(0, transport, local) ? local.addr.port : 0;
    }

    // Sends one session-control message; `fill` adds the headers.
    static int Send(uint16_t connid, uint8_t messageId,
                    const std::function<void(ssc_handle*)>& fill = {}) {
        ssc_handle* handle = ssc_alloc_handle();
        ssc_init_handle(handle, messageId);
        if (fill)
            fill(handle);
        const int result = ssc_format_and_send_msg(0, connid, 255, handle);
        ssc_free_handle(handle);
        return result;
    }
    static void Status(ssc_handle* handle, uint32_t code) {
        ssc_alloc_header_id(handle, SSC_H_STATUS, 1)->number = code;
    }
    static void RequestUri(ssc_handle* handle, const std::string& host, uint16_t port,
                           const std::string& params = "") {
        ssc_header* h = ssc_alloc_header_id(handle, SSC_H_REQUEST_URI, 1);
        h->uri.user = "service";
        h->uri.host = host;
        h->uri.port = port;
        h->uri.params = params;
    }

private:
    static int Entry(message* msg) {
        KScriptedSipApplication* self = current;
        if (msg->from == kEntitySm && msg->code == SM_SET_CONFIG_RQ) {
            // The configuration request becomes its confirm.
            msg->from = kEntityApplication;
            msg->to = kEntitySm;
            msg->code = SM_SET_CONFIG_CO;
            const uint8_t done[3] = {kResultDone, 0, 0};
            SetPayload(msg, done, 3);
            self->Record(KEvent{kEntitySm, SM_SET_CONFIG_RQ, 0, 0, {}, {}});
            o_send_message(msg);
            return 2;
        }
        if (int (*entry)(message*) = self->forward.load(); entry && msg->from == kEntitySsc)
            return entry(msg);
        KEvent event{msg->from, msg->code, msg->nai, msg->ces, ReadPayload(msg), {}};
        if (msg->from == kEntitySsc && msg->code != SSC_ERROR_IN) {
            EXPECT_EQ(ssc_unformat_msg(&event.handle, msg), 2) << "event " << int(msg->code);
        }
        if (msg->to_free)
            free_msg(msg);
        Script run;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            run = self->script;
        }
        if (run)
            run(event);
        self->Record(std::move(event));
        return 2;
    }

    void Record(KEvent event) {
        std::lock_guard<std::mutex> guard(lock);
        history.push_back(event);
        events.push_back(std::move(event));
        changed.notify_all();
    }

    static inline KScriptedSipApplication* current = nullptr;
    bool started = false;
    std::atomic<int (*)(message*)> forward{nullptr};
    std::mutex lock;
    std::condition_variable changed;
    std::deque<KEvent> events;
    std::vector<KEvent> history;
    Script script;
};

// The value of a header in a SIP text, "" when absent; count: how often it is there.
inline std::string HeaderValue(const std::string& text, const std::string& name, int* count = nullptr) {
    std::string value;
    int n = 0;
    for (size_t at = 0; (at = text.find("\r\n" + name + ": ", at)) != std::string::npos; ++n) {
        at += name.size() + 4;
        value = text.substr(at, text.find("\r\n", at) - at);
    }
    if (count)
        *count = n;
    return value;
}

// A test with the scripted application on a loopback stack.
class KLoopbackStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app.Started());
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    }
    void TearDown() override { EXPECT_EQ(LiveHandles(), 0); }
    KScriptedSipApplication app;
};

}  // namespace sipkit::test
