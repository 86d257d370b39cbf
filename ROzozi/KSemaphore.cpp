/*
 * Waits on and releases one of two handles, settled by the constructor: an unnamed semaphore of
 * KHostSystem or a POSIX named one. A named wait is timed by the kernel on the system clock and by
 * polling on an installed one. A named semaphore that failed to open stays SEM_FAILED, which
 * waiting, releasing and destruction test first.
 */
#include "ROzozi/KSemaphore.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"

namespace rozozi {

namespace {

// Only the owner's processes may open or change a named semaphore.
constexpr mode_t kNamedMode = 0600;

// The system's names begin with one '/'.
std::string SystemName(const std::string& name) {
    return !name.empty() && name[0] == '/' ? name : "/" + name;
}

sem_t* CreateFresh(const std::string& name) {
    sem_t* sem = sem_open(name.c_str(), O_CREAT | O_EXCL, kNamedMode, 0);
    if (sem == SEM_FAILED && errno == EEXIST) {
        // Left behind by an earlier run: start again from 0.
        sem_unlink(name.c_str());
        sem = sem_open(name.c_str(), O_CREAT, kNamedMode, 0);
    }
    return sem;
}

bool WaitOnSystemClock(sem_t* sem, unsigned int ms) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    KHostSystem::AddMilisecToTime(&deadline, ms);
    int rc;
    // The deadline is absolute, so a wait resumed after a signal does not grow longer.
    while ((rc = sem_clockwait(sem, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// On a clock that only the program moves, the kernel cannot time the wait:
// poll the semaphore while the clock's deadline has not passed.
bool WaitOnInstalledClock(sem_t* sem, unsigned int ms, KClock& clock) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    KClock::InitCondition(&cond);
    uint64_t deadline = clock.NowMs() + ms;
    bool taken = false;
    pthread_mutex_lock(&mutex);
    while (!(taken = sem_trywait(sem) == 0) && clock.WaitUntil(&cond, &mutex, deadline)) {
    }
    // The clock may pass the deadline after the last failed try; a unit posted in between is still
    // taken.
    if (!taken)
        taken = sem_trywait(sem) == 0;
    pthread_mutex_unlock(&mutex);
    pthread_cond_destroy(&cond);
    return taken;
}

}  // namespace

// The host call takes an int, so a larger maximum is cut to INT_MAX instead of turning negative.
KSemaphore::KSemaphore(unsigned int max)
    : maximum(max),
      handle(KHostSystem::CreateCountSemaphore(0, int(max > INT_MAX ? INT_MAX : max), nullptr)) {}

KSemaphore::KSemaphore(std::string semaphoreName, unsigned int max, bool create)
    : name(SystemName(semaphoreName)), named(true), maximum(max), owner(create) {
    namedHandle = create ? CreateFresh(name) : sem_open(name.c_str(), O_CREAT, kNamedMode, 0);
}

KSemaphore::~KSemaphore() {
    if (!named) {
        KHostSystem::DeleteSemaphore(handle);
        return;
    }
    // Unlinking removes the name alone: processes that have the semaphore open keep using it until
    // they close it.
    if (owner)
        sem_unlink(name.c_str());
    if (namedHandle != SEM_FAILED)
        sem_close(namedHandle);
}

bool KSemaphore::Wait(unsigned int ms) {
    if (named)
        return WaitNamed(ms);
    return KHostSystem::WaitOnSemaphore(handle, ms) == 0;
}

void KSemaphore::Release() {
    if (!named) {
        KHostSystem::ReleaseSemaphore(handle, 1);
        return;
    }
    if (namedHandle != SEM_FAILED)
        sem_post(namedHandle);
}

bool KSemaphore::WaitNamed(unsigned int ms) {
    if (namedHandle == SEM_FAILED)
        return false;
    // Looked up for each wait, so a clock installed between two waits times the second.
    KClock& clock = KClock::Current();
    if (clock.IsSystemClock())
        return WaitOnSystemClock(namedHandle, ms);
    return WaitOnInstalledClock(namedHandle, ms, clock);
}

}  // namespace rozozi
