#pragma once
// The stack thread and the stack's start and end. Everything the stack does
// runs in this one thread, fed by the message queue: it routes each record by
// its destination module and deletes it afterwards.

#include <cstddef>

#include "KIsdn/IsdnEvent.h"

// kIsdnInit: timer service, link slots, configuration, managers, queue and
// thread. False when the stack is left without a thread.
bool IsdnMgr_init();
// kIsdnShutDown: stops the thread, the timers and the queue.
void IsdnMgr_shutdown();
// The thread is running (started and not ended).
bool IsdnMgr_threadRunning();

// The handler of one destination module.
using IsdnModuleEntry = void (*)(IsdnEvent& record);
// Replaces the handler of a module (Q.931, LAPD or the link manager); the
// previous one. Lets tests stand in for a layer.
IsdnModuleEntry IsdnThread_setEntry(IsdnModule module, IsdnModuleEntry entry);

// Off before kIsdnInit: the stack starts no thread of its own and its user
// runs the queued records in a thread of its choice (IsdnThread_serveQueued),
// for a program that drives every step of the stack from one thread. On by
// default.
void IsdnThread_setOwnThread(bool on);
// Routes the queued records, and those they queue in turn, in the caller's
// thread until the queue is empty; the number routed. Only for a stack
// without its own thread. What a handler raises reaches the caller.
size_t IsdnThread_serveQueued();
