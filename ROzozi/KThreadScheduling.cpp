#include "ROzozi/KThreadScheduling.h"

#include <cerrno>
#include <iterator>

namespace rozozi::scheduling {

namespace {

int Create(pthread_t* thread, KThreadEntry entry, void* argument, int policy, int priority) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0)
        return rc;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (policy != 0) {
        sched_param param{};
        param.sched_priority = priority;
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attr, policy);
        pthread_attr_setschedparam(&attr, &param);
    }
    rc = pthread_create(thread, &attr, entry, argument);
    pthread_attr_destroy(&attr);
    return rc;
}

}  // namespace

KStartResult StartDetached(KThreadEntry entry, void* argument, int policy, int priority) {
    KStartResult result;
    int rc = Create(&result.thread, entry, argument, policy, priority);
    if ((rc == EPERM || rc == EINVAL) && policy != 0) {
        result.policyRefused = true;
        result.error = rc;
        rc = Create(&result.thread, entry, argument, 0, 0);
    }
    result.started = rc == 0;
    if (rc != 0)
        result.error = rc;
    return result;
}

KPriority ReadPriority(pthread_t thread) {
    KPriority result;
    sched_param param{};
    pthread_getschedparam(thread, &result.policy, &param);
    result.current = param.sched_priority;
    result.max = sched_get_priority_max(result.policy);
    return result;
}

int PriorityOfClass(int priorityClass, int max, int current) {
    // Class n takes the maximum divided by kDivisor[n], truncated.
    static constexpr double kDivisor[] = {5, 4, 3, 2, 1.5, 1};
    if (priorityClass < 0 || priorityClass >= int(std::size(kDivisor)))
        return current;
    return int(max / kDivisor[priorityClass]);
}

int ClassOfPriority(int p, int max, int classTwoDivisor, int lowestClass) {
    if (p == max)
        return 5;
    if (p >= int(max / 1.5))
        return 4;
    if (p >= max / 2)
        return 3;
    if (p >= max / classTwoDivisor)
        return 2;
    return lowestClass;
}

}  // namespace rozozi::scheduling
