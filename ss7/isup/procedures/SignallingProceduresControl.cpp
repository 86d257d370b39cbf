#include "ss7/isup/procedures/SignallingProceduresControl.h"

#include <chrono>
#include <exception>

#include "ROzozi/KReadWriteLock.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/MessageDistributionControl.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/mtp3/MTP3Msg.h"

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(1000);
constexpr const char* kThreadName = "MessageThread";

// A copy with every header field of the sender's message and a buffer of
// its own.
std::unique_ptr<MTP3Msg> CopyOf(const MTP3Msg& msg) {
    auto copy = std::make_unique<MTP3Msg>(msg);
    copy->buffer.assign(msg.buffer.begin(), msg.buffer.begin() + msg.length);
    return copy;
}

}  // namespace

KLogger& SignallingProceduresControl::Logger() {
    static KLogger logger(klsSS7, -1, "ISUP_SPC", "ss7");
    return logger;
}

SignallingProceduresControl::SignallingProceduresControl(ISUPManager& manager)
    : manager(manager),
      sending(std::make_unique<MessageSendingControl>(manager)),
      distribution(std::make_unique<MessageDistributionControl>(manager, *sending)),
      thread([this] { Run(); }) {}

SignallingProceduresControl::~SignallingProceduresControl() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        terminated = true;
    }
    wake.notify_all();
    thread.join();
}

int SignallingProceduresControl::QueueMessage(SS7_DATA& data) {
    auto record = std::make_unique<Record>();
    record->data = data;
    switch (data.operation) {
        case SS7OP_MTP_TRANSFER_IND:
        case SS7OP_MTP_TRANSFER_IND_PASSIVE:
            if (!data.data)
                return 0;
            record->msg = CopyOf(*static_cast<const MTP3Msg*>(data.data));
            record->data.data = record->msg.get();
            break;
        case SS7OP_ISUP_MESSAGE: {
            if (!data.data)
                return 0;
            // The copy is bound to the circuit that the identifier names now,
            // never to a pointer the sender may hold from before a reload.
            const auto* message = static_cast<const ISUPMessage*>(data.data);
            auto copy = std::make_unique<ISUPMessage>(message->GetType(), data.object, manager);
            if (!copy->GetCircuit()) {
                Logger().Warning("QueueMessage: message 0x%02X for CID[%u] without a circuit, "
                                 "dropped",
                                 unsigned(message->GetType()), data.object);
                return 0;
            }
            if (const ISUPCircuitGroup* group = copy->GetCircuit()->GetGroup())
                record->group = group->serial;
            copy->CopyParameters(message);
            copy->SetOverrideText(message->GetOverrideText());
            record->message = std::move(copy);
            record->data.data = record->message.get();
            break;
        }
        case SS7OP_ISUP_TIMER_EXPIRED:
            if (!data.data)
                return 0;
            record->timer = *static_cast<const IsupTimerData*>(data.data);
            record->data.data = &record->timer;
            if (record->timer.isup)
                if (const ISUPCircuitGroup* group = record->timer.isup->GetCircuit().GetGroup())
                    record->group = group->serial;
            break;
        case SS7OP_ISUP_CHECK_TONE:
            if (!data.data || data.length < 1)
                return 0;
            record->toneReceived = *static_cast<const uint8_t*>(data.data) != 0;
            record->data.data = nullptr;
            if (ISUPCircuit* circuit = manager.GetCircuit(data.object))
                if (const ISUPCircuitGroup* group = circuit->GetGroup())
                    record->group = group->serial;
            break;
        default:
            break;
    }
    Push(std::move(record), data.operation == SS7OP_ISUP_TIMER_EXPIRED);
    return 0;
}

void SignallingProceduresControl::QueueTask(const ISUPCircuitGroup& group,
                                            std::function<void()> task, bool expiry) {
    auto record = std::make_unique<Record>();
    record->group = group.serial;
    record->task = std::move(task);
    Push(std::move(record), expiry);
}

void SignallingProceduresControl::Push(std::unique_ptr<Record> record, bool front) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        if (front)
            queue.push_front(std::move(record));
        else
            queue.push_back(std::move(record));
    }
    wake.notify_one();
}

bool SignallingProceduresControl::WaitIdle(unsigned ms) {
    std::unique_lock<std::mutex> hold(mutex);
    return idle.wait_for(hold, std::chrono::milliseconds(ms),
                         [this] { return queue.empty() && !busy; });
}

void SignallingProceduresControl::Run() {
    Logger().Trace("Thread started: %s", kThreadName);
    std::unique_lock<std::mutex> hold(mutex);
    while (!terminated) {
        if (queue.empty()) {
            idle.notify_all();
            wake.wait_for(hold, kIdleWait);
            continue;
        }
        std::unique_ptr<Record> record = std::move(queue.front());
        queue.pop_front();
        busy = true;
        hold.unlock();
        try {
            Handle(*record);
        } catch (const std::exception& e) {
            Logger().Error("Unrecoverable error in %s: %s", kThreadName, e.what());
        } catch (...) {
            Logger().Error("Unrecoverable unknown error in %s", kThreadName);
        }
        record.reset();
        hold.lock();
        busy = false;
    }
    idle.notify_all();
}

void SignallingProceduresControl::Handle(Record& record) {
    // Between two records the stack may reload; while one is handled it
    // cannot.
    SS7* stack = manager.Stack();
    KReadWriteLock unbound;
    rozozi::KReaderMutex reader(stack ? stack->Lock() : unbound);
    const bool current = manager.IsCurrentGroup(record.group);
    if (record.task) {
        if (current)
            record.task();
        return;
    }
    switch (record.data.operation) {
        case SS7OP_ISUP_MESSAGE:
            if (current)
                distribution->ReceivedMessageCC(std::move(record.message));
            else
                Logger().Notice("Message 0x%02X for CID[%u] queued before a reload, dropped",
                                unsigned(record.message->GetType()), record.data.object);
            return;
        case SS7OP_MTP_TRANSFER_IND:
            distribution->ReceivedMessage(*record.msg);
            return;
        case SS7OP_MTP_TRANSFER_IND_PASSIVE:
            distribution->ReceivedMessagePassive(*record.msg);
            return;
        case SS7OP_ISUP_TIMER_EXPIRED:
            if (current)
                distribution->TimerExpired(record.timer);
            else
                Logger().Notice("Timer expiry for CID[%u] queued before a reload, dropped",
                                record.data.object);
            return;
        case SS7OP_ISUP_CHECK_TONE:
            if (current)
                distribution->CheckTone(record.data.object, record.toneReceived);
            return;
        default:
            Logger().Warning("Opera\xE7\xE3o invalida em %s", kThreadName);
            return;
    }
}
