#pragma once
// The stack thread's one message queue. Any thread inserts; only the stack
// thread takes. A counting semaphore wakes the taker; it may count more than
// the queue holds, and a spurious wake-up takes nothing.

#include <memory>

#include "KIsdn/IsdnEvent.h"

// Creates the queue's semaphore and mutex; false (logged) when one cannot be
// made, and nothing is left behind.
bool IsdnQueue_create();
// Deletes the queue and every record still in it.
void IsdnQueue_destroy();
// Appends the record. Without a queue (before initialisation or after
// shutdown) the record is logged and deleted; false then.
bool IsdnQueue_insert(std::unique_ptr<IsdnEvent> record);
// Builds a record and inserts it.
template <typename Record, typename... Args>
bool IsdnQueue_post(Args&&... args) {
    return IsdnQueue_insert(std::make_unique<Record>(std::forward<Args>(args)...));
}
// The first record; waits up to ms when the queue is empty; null when none
// came.
std::unique_ptr<IsdnEvent> IsdnQueue_take(unsigned int ms);
