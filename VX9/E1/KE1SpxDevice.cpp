/*
 * Adapts the E1 board to the Spx edition, with its own handlers, mixer capacity and firmware
 * choice.
 */
#include "VX9/E1/KE1SpxDevice.h"

#include "VX9/E1/KE1Handlers.h"
#include "VX9/Mixer/KMixerLog.h"

void KE1SpxDevice::SetBridge(KBridge* port) {
    KnE1Device::SetBridge(port);
    // Set after the base class has run, so that these values are the ones that stay.
    secondaryChannelCount = 0;
    SetMixerCapacity(SpxMixerCapacity);
}

void KE1SpxDevice::InitializeCallbacks() {
    KE1Handlers::Install(*this, KE1Handlers::kbSpx);
}

const char* KE1SpxDevice::GetDspAFileName() const {
    return subModel == 1 ? "q2e1600aE85-60-BR.qfw" : "q2e1600aS85-60-BR.qfw";
}

void KE1SpxDevice::SendFirmware() {
    ResetBoard();
    // Both tests must hold: a derived board of another type loads the Spx images even as model 1.
    if (type == 7 && subModel == 1) {
        static constexpr const char* older[3] = {"q2e1600af0.qfw", "q2e1600af1.qfw",
                                                 "q2e1600af2.qfw"};
        LoadFpga(older);
        MixerWarning(GetSerial(), 0,
                     "Q2E1600 Spx board of model 1: loading the FPGA images of the plain "
                     "board; the FPGA correction took effect in version 1.6.0");
    } else {
        static constexpr const char* spx[3] = {"q2e1600aSf0.qfw", "q2e1600aSf1.qfw",
                                               "q2e1600aSf2.qfw"};
        LoadFpga(spx);
    }
    // The name comes from a virtual method, so a derived board can change this image alone.
    SendImages(GetDspAFileName());
}
