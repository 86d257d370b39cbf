#pragma once
// The one place where ISUP work is done: every primitive that reaches ISUP
// is copied into the queue, and the ISUP message thread takes the records
// one at a time and hands them to message distribution, so all procedures
// of all circuits run on this thread, one event at a time. Timer expiries go
// ahead of every waiting message. The circuit groups queue their own work
// (MTP pause and resume, their timers' expiries) here as well.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ROzozi/KLogger.h"
#include "ss7/SS7Primitives.h"
#include "ss7/isup/procedures/Isup.h"

class ISUPCircuitGroup;

class ISUPManager;
class ISUPMessage;
class MTP3Msg;
class MessageDistributionControl;
class MessageSendingControl;

class SignallingProceduresControl {
public:
    explicit SignallingProceduresControl(ISUPManager& manager);
    // Stops and joins the message thread; what is still queued is dropped.
    ~SignallingProceduresControl();
    SignallingProceduresControl(const SignallingProceduresControl&) = delete;
    SignallingProceduresControl& operator=(const SignallingProceduresControl&) = delete;

    // Copies the record and its payload (an MTP3 message for 20 and 21, an
    // ISUP message for 27, a timer context for 29) and wakes the thread;
    // 29 goes to the front. Returns 0.
    int QueueMessage(SS7_DATA& data);
    // Work of a circuit group, dropped when a reload takes the group out
    // before it runs; an expiry goes to the front.
    void QueueTask(const ISUPCircuitGroup& group, std::function<void()> task, bool expiry);
    // Waits until the queue is empty and no record is being handled; false
    // when that does not happen within the time.
    bool WaitIdle(unsigned ms);

    MessageDistributionControl& MDC() { return *distribution; }
    MessageSendingControl& MSDC() { return *sending; }

    static KLogger& Logger();

private:
    struct Record {
        SS7_DATA data;
        uint64_t group = 0;                    // the serial of the group it refers to, 0 none
        std::unique_ptr<MTP3Msg> msg;          // 20, 21
        std::unique_ptr<ISUPMessage> message;  // 27
        IsupTimerData timer;                   // 29
        bool toneReceived = false;             // 31
        std::function<void()> task;            // a group's own work
    };
    void Push(std::unique_ptr<Record> record, bool front);
    void Run();
    void Handle(Record& record);

    ISUPManager& manager;
    std::unique_ptr<MessageSendingControl> sending;
    std::unique_ptr<MessageDistributionControl> distribution;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::unique_ptr<Record>> queue;
    bool busy = false;
    bool terminated = false;
    std::thread thread;
};
