#pragma once
// Thread creation with a scheduling policy, shared by KHostSystem and
// rozozi::KThread. A policy the process may not use (not root, or a
// container that refuses real-time scheduling) never stops a thread from
// starting: it then starts under the default policy.

#include <pthread.h>

namespace rozozi::scheduling {

using KThreadEntry = void* (*)(void*);

struct KStartResult {
    bool started = false;
    pthread_t thread{};
    // The requested policy was refused (error EPERM: not allowed, EINVAL:
    // unknown) and the default one used instead.
    bool policyRefused = false;
    int error = 0;
};

// policy 0: the default policy; otherwise that policy at the given priority.
// The thread is detached.
KStartResult StartDetached(KThreadEntry entry, void* argument, int policy, int priority);

struct KPriority {
    int policy = 0;
    int current = 0;
    int max = 0;
};
KPriority ReadPriority(pthread_t thread);

// The priority that a class asks for a thread's priority and the maximum of its policy.
int PriorityOfClass(int priorityClass, int max, int current);

// The class of a priority p under a policy of maximum max: 5 at the maximum,
// 4 from max / 1.5, 3 from max / 2, 2 from max / classTwoDivisor, else
// lowestClass. The operating-system layer and the thread objects read the
// lower classes differently.
int ClassOfPriority(int p, int max, int classTwoDivisor, int lowestClass);

}  // namespace rozozi::scheduling
