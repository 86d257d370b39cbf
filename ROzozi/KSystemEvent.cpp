/*
 * Holds one KHostSystem event handle from construction to destruction and passes waits and pulses
 * to it; a zero result means pulsed.
 */
#include "ROzozi/KSystemEvent.h"

#include "ROzozi/KHostSystem.h"

namespace rozozi {

KSystemEvent::KSystemEvent(const char* name) : handle(KHostSystem::CreateSystemEvent(name)) {}
KSystemEvent::~KSystemEvent() {
    KHostSystem::CloseSystemEvent(handle);
}
bool KSystemEvent::Wait(unsigned int ms) {
    return KHostSystem::WaitEvent(handle, ms) == 0;
}
void KSystemEvent::Pulse() {
    KHostSystem::PulseSystemEvent(handle);
}

}  // namespace rozozi
