#include "ROzozi/KThreadMutex.h"

#include "ROzozi/KHostSystem.h"

namespace rozozi {

KThreadMutex::KThreadMutex() : mutex(KHostSystem::CreateLocalMutex()) {}
KThreadMutex::~KThreadMutex() {
    KHostSystem::DeleteLocalMutex(mutex);
}
void KThreadMutex::Lock() {
    KHostSystem::EnterLocalMutex(mutex);
}
void KThreadMutex::Unlock() {
    KHostSystem::LeaveLocalMutex(mutex);
}

}  // namespace rozozi
