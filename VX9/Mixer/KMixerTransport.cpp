#include "VX9/Mixer/KMixerTransport.h"

#include <atomic>

#include "ROzozi/KBaseException.h"
#include "VX9/Interface/KBoardInterfaces.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "VX9/Mixer/KMixerTdmSession.h"

namespace {

constexpr const char* kInterfaceKindNames[kikCount] = {"interrupt", "polling", "device polling",
                                                       "USB"};

std::atomic<KMixerTransport::InterfaceMaker> interfaceMaker{nullptr};
std::atomic<KMixerTransport::SessionMaker> sessionMaker{nullptr};

}  // namespace

const char* GetStringInterfaceKind(KMixerInterfaceKind kind) {
    return kind < kikCount ? kInterfaceKindNames[kind] : "Invalid";
}

KMixerInterfaceKind InterfaceKindOf(int communicationType) {
    if (communicationType > 0 && communicationType < static_cast<int>(kikCount))
        return static_cast<KMixerInterfaceKind>(communicationType);
    return kikInterrupt;
}

void KMixerTransport::InstallInterfaces(InterfaceMaker maker) {
    interfaceMaker.store(maker);
}

std::unique_ptr<KBaseInterface> KMixerTransport::NewInterface(KMixerInterfaceKind kind) {
    if (const InterfaceMaker maker = interfaceMaker.load())
        return maker(kind);
    return NewBoardInterface(static_cast<int>(kind));
}

void KMixerTransport::InstallSessions(SessionMaker maker) {
    sessionMaker.store(maker);
}

std::unique_ptr<KMixerAudioSession> KMixerTransport::NewSession(KMixerDevice& device) {
    if (const SessionMaker maker = sessionMaker.load())
        return maker(device);
    return std::make_unique<KMixerTdmSession>(device);
}
