#pragma once
// The stack thread and the stack's start and end. Everything the stack does
// runs in this one thread, fed by the message queue: it routes each record by
// its destination module and deletes it afterwards.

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
