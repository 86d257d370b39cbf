#pragma once
// A stack with the level-2 links 0 and 1 cabled back to back through the
// stand-in physical side, on the process timers in virtual time.

#include <gtest/gtest.h>

#include "ROzozi/KReadWriteLock.h"
#include "ROzozi/TimerManager.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "KSs7Loopback.h"
#include "KSs7TestLogging.h"
#include "KSs7TestSupport.h"

namespace ss7test {

class KSs7LoopbackPair : public ::testing::Test {
protected:
    explicit KSs7LoopbackPair(const std::string& yaml) : section(Section(yaml)) {
        TimerManager::instance();
        stack.LoadAndCheckConfigs(*section);
        loopback.Cable(0, 1);
    }
    MTP2Impl& link(unsigned i) { return *static_cast<MTP2Impl*>(stack.GetMtp2(i)); }
    int Primitive(uint32_t operation, unsigned object, Bytes payload = {}) {
        SS7_DATA data;
        data.operation = operation;
        data.source = SS7_MODULE_PHYSICAL;
        data.destination = SS7_MODULE_MTP2;
        data.object = object;
        data.data = payload.empty() ? nullptr : payload.data();
        data.length = unsigned(payload.size());
        return stack.SendCommand(data);
    }
    // Runs f under the stack's reader lock and the link's own lock.
    template <typename F>
    auto UnderLinkLock(unsigned i, F f) {
        rozozi::KReaderMutex reader(stack.Lock());
        KMutexHold hold(link(i).Lock());
        return f();
    }
    bool InService(unsigned i) {
        return UnderLinkLock(
            i, [&] { return link(i).lsc()->GetState() == LinkStateControl::InService; });
    }
    // Moves virtual time in small steps until the condition holds; false
    // when it does not within the virtual budget.
    template <typename Condition>
    bool RunUntil(Condition condition, uint64_t budgetMs) {
        return RunInVirtualSteps(
            kStepMs, budgetMs, [&] { Settle(); }, condition);
    }
    void Settle() {
        // Time moves on only once every unit due at the present time has
        // been handled: the timer service, the line and both transmission
        // threads wait on the clock, and none of them has work due.
        if (!AwaitSettled([] { return 4; }, [&] {
                return loopback.NothingDue() && !link(0).TransmissionDue() &&
                       !link(1).TransmissionDue();
            }))
            ADD_FAILURE() << "The stack's threads were still busy after " << kTestPatienceMs
                          << " ms";
    }
    void Align() {
        ASSERT_EQ(Primitive(SS7OP_START, 0), 0);
        ASSERT_EQ(Primitive(SS7OP_START, 1), 0);
        ASSERT_TRUE(RunUntil([&] { return InService(0) && InService(1); }, 20000));
    }

    static constexpr uint64_t kStepMs = 10;
    rozozi::KVirtualClock& clock = Clock();
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    KSs7Loopback loopback{stack};
};

}  // namespace ss7test
