#pragma once
// A scripted gateway event handler for tests: registered with
// GwRegisterEventHandler, it records every event the gateway raises and may
// answer an event code with a command, in the raising thread (for example
// CONNECT on NEW_CALL). Tests wait on the recorded events with a bound.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ROzozi/KEnvelope.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "voip/KGwCodes.h"

namespace gwtest {

class KGwEventScript {
public:
    using Answer = std::function<void(comm::KEnvelope& event)>;
    static constexpr auto kWait = std::chrono::seconds(10);

    KGwEventScript() {
        {
            std::lock_guard<std::mutex> guard(CurrentLock());
            current = this;
        }
        GwRegisterEventHandler(&Handler);
    }
    // The gateway's threads may be inside the handler, or just about to read
    // the script, as the script goes: it goes once none is left inside.
    ~KGwEventScript() {
        GwRegisterEventHandler(nullptr);
        std::unique_lock<std::mutex> guard(CurrentLock());
        current = nullptr;
        Left().wait(guard, [] { return handling == 0; });
    }
    KGwEventScript(const KGwEventScript&) = delete;
    KGwEventScript& operator=(const KGwEventScript&) = delete;

    // The answer to every event of that code (null: none).
    void On(uint16_t code, Answer answer) {
        std::lock_guard<std::mutex> guard(lock);
        answers[code] = std::move(answer);
    }
    // Sends a command for the channel with its record, as the application does.
    static int Command(uint16_t code, uint32_t channel, rozozi::KSerializable& record) {
        comm::KEnvelope command(1, code, 0xFFFFFFFF, channel, record);
        return voip::KGwManager::Instance()->SendCommand(command);
    }

    // The next event of that code, consumed; false when none came in time.
    bool WaitFor(uint16_t code, comm::KEnvelope* out = nullptr) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, [&] {
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->code == code) {
                    if (out)
                        *out = *it;
                    pending.erase(it);
                    return true;
                }
            return false;
        });
    }
    // The record of the next event of that code; a default record when none came.
    template <typename Record>
    Record Next(uint16_t code, uint32_t* channel = nullptr) {
        comm::KEnvelope event;
        Record record;
        EXPECT_TRUE(WaitFor(code, &event)) << "no event " << code;
        if (event.code == code)
            event.GetPayload(record);
        if (channel)
            *channel = event.id;
        return record;
    }
    // The codes of every event so far, in order.
    std::vector<int> Codes() const {
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }
    // Waits until `count` events were raised in all.
    bool WaitForCount(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, [&] { return codes.size() >= count; });
    }

private:
    static int Handler(comm::KEnvelope& event) {
        KGwEventScript* self = nullptr;
        {
            std::lock_guard<std::mutex> guard(CurrentLock());
            if (!current)
                return 0;
            self = current;
            ++handling;
        }
        struct KLeave {
            ~KLeave() {
                std::lock_guard<std::mutex> guard(CurrentLock());
                if (--handling == 0)
                    Left().notify_all();
            }
        } leave;
        self->Record(event);
        return 0;
    }
    void Record(comm::KEnvelope& event) {
        Answer answer;
        {
            std::lock_guard<std::mutex> guard(lock);
            codes.push_back(event.code);
            pending.push_back(event);
            if (auto found = answers.find(event.code); found != answers.end())
                answer = found->second;
        }
        changed.notify_all();
        if (answer)
            answer(event);
    }

    // Guard the script the handler reaches and the count of the calls inside
    // it. Not held while a call records or answers: an answer's command may
    // wait for a gateway thread that is raising an event meanwhile.
    static std::mutex& CurrentLock() {
        static std::mutex mutex;
        return mutex;
    }
    static std::condition_variable& Left() {
        static std::condition_variable left;
        return left;
    }
    static inline KGwEventScript* current = nullptr;
    static inline int handling = 0;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<comm::KEnvelope> pending;
    std::vector<int> codes;
    std::map<uint16_t, Answer> answers;
};

}  // namespace gwtest
