#include "Tools/wirecap/KSystem.h"

#include <exception>

#include "ROzozi/KBaseException.h"
#include "Tools/wirecap/PacketCapture.h"

namespace wirecap {

KSystem KSystem::System;

void KSystem::Start() {
    System.running = false;
    try {
        PacketCapture::Run(System.arguments, System.service);
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw KBaseException("Fatal initialization error");
    }
    System.running = true;
}

void KSystem::Stop() {
    PacketCapture::Stop();
    System.running = false;
}

}  // namespace wirecap
