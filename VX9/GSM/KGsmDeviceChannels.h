#pragma once
// What the PCI and USB GSM boards do alike with their channels.

#include "VX9/Handlers/KDspHandler.h"

class KMixerDevice;

namespace gsmdevice {

// Adds the board's group of GSM channels. With a board handler every DSP
// feature is the board's and the teletype feature the media server's;
// without one every feature is the media server's and DTMF is sent by the
// given handler.
void AddChannels(KMixerDevice& device, KDspHandler* board, KDspHandler* dtmf);
// Every channel switches between that many SIM slots.
void SetSimCards(KMixerDevice& device, unsigned count);
// Every modem shut down and switched off.
void ShutdownChannels(KMixerDevice& device);
// The automatic audio events, call analyser, DTMF suppression and gain
// control of every channel, from the configuration.
void ApplyChannelFeatures(KMixerDevice& device);

}  // namespace gsmdevice
