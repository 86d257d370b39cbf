#include "ROzozi/KThreadMutex.h"

#include <pthread.h>

#include "ROzozi/KHostSystem.h"

namespace rozozi {

KThreadMutex::KThreadMutex() : mutex(KHostSystem::CreateLocalMutex()) {}
KThreadMutex::~KThreadMutex() {
    KHostSystem::DeleteLocalMutex(mutex);
}
bool KThreadMutex::TryLock() {
    return mutex && pthread_mutex_trylock(static_cast<pthread_mutex_t*>(mutex)) == 0;
}
void KThreadMutex::Lock() {
    KHostSystem::EnterLocalMutex(mutex);
}
void KThreadMutex::Unlock() {
    KHostSystem::LeaveLocalMutex(mutex);
}

}  // namespace rozozi
