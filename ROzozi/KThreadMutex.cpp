#include "ROzozi/KThreadMutex.h"

#include <pthread.h>

#include "ROzozi/KHostSystem.h"

namespace rozozi {

KThreadMutex::KThreadMutex() : mutex(KHostSystem::CreateLocalMutex()) {}
KThreadMutex::~KThreadMutex() {
    KHostSystem::DeleteLocalMutex(mutex);
}
void KThreadMutex::Lock() {
    KHostSystem::EnterLocalMutex(mutex);
}

}  // namespace rozozi
