#pragma once
// What a mixer channel needs of its board, its links and the media server:
// the mixer of a board channel and its beep, the tone-detection request to
// the media server, the prefix of the incoming calls of a link, the board's
// tone codes, and the channel's behaviours. The defaults reach the mixer
// device and the links; what they cannot reach yet (the media server, the
// board's tone tables, the behaviours) they refuse. Tests install their own.

#include <cstdint>
#include <memory>

#include "ROzozi/kstring.h"
#include "callprogress/KSystemLocale.h"
#include "VX9/Channels/MixerFeatures/KMixerBehaviours.h"
#include "VX9/vx9api.h"

class KDevice;
class KMixer;
class KMixerChannel;

class KMixerChannelServices {
public:
    virtual ~KMixerChannelServices() = default;

    // The mixer of that number on a mixer device; null when there is none.
    virtual KMixer* MixerOf(KDevice& device, uint32_t number);
    // The conference beep of a board channel's mixer (never null).
    virtual int MixerBeep(KMixer* mixer, VX9_COMMAND* command);
    // Media-server command 32: switches the channel's tone detection for the
    // locale; answers the media server's result.
    virtual int DetectionTones(KMixerChannel& channel, bool on, KSystemLocale locale);
    // The central-office prefix of the incoming calls of the link that
    // carries the channel, empty when the link adds none.
    virtual rozozi::kstring IncomingPrefix(KMixerChannel& channel);
    // The tone class of a board frequency code (KMixerTone), by default from
    // the DSP boards' table; a code without one throws.
    virtual int TranslateFrequency(uint32_t frequency);
    virtual void RetrieveFrequencies(uint32_t frequency, uint32_t& first, uint32_t& second);
    virtual std::unique_ptr<KMixerBehaviours> CreateBehaviours(KMixerChannel& channel);

    static KMixerChannelServices& Get();
    // Null puts the defaults back. Installed before channels are created.
    static void Install(KMixerChannelServices* services);
};
