#include "VX9/Interface/KInterruptInterface.h"

KInterruptInterface::KInterruptInterface(rozozi::KClock* clock)
    : KPciInterface(clock), threads(*this, [this] { return KInterface::Update(); }, KInterfaceThreads::PciLevels) {}

KInterruptInterface::~KInterruptInterface() {
    StopCommunication();
}

int KInterruptInterface::Update() {
    RequestUpdate();
    return CycleDone;
}

void KInterruptInterface::StartCommunication() {
    if (threads.Running())
        return;
    if (!(device && device->SkipsDspCheck()) && WaitBoot(BootWaitMs) != BootDone)
        throw KBaseInterfaceException(this, "DSP is not responding.");
    SetStopped(false);
    threads.Start();
}

void KInterruptInterface::StopCommunication() {
    SetStopped(true);
    if (context)
        context->CancelEvents();
    threads.Stop();
}
