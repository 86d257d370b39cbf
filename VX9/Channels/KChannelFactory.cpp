#include "VX9/Channels/KChannelFactory.h"

#include <atomic>

#include "VX9/Channels/KCASFXSChannel.h"
#include "VX9/Channels/KE1InactiveChannel.h"
#include "VX9/E1/KE1LCChannel.h"
#include "VX9/E1/KEL7Channel.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/E1/KFwR2Channel.h"
#include "VX9/Channels/KGsmChannel.h"
#include "VX9/ISDN/KISDNChannel.h"
#include "VX9/Channels/KISUPChannel.h"
#include "VX9/Channels/KInterconnectionChannel.h"
#include "VX9/E1/KLineSideChannel.h"
#include "VX9/Channels/KOpenCASChannel.h"
#include "VX9/Channels/KOpenCCSChannel.h"
#include "VX9/Channels/KOpenR2Channel.h"
#include "VX9/Channels/KPlainFXSChannel.h"
#include "VX9/E1/KR2Channel.h"
#include "VX9/E1/KUserR2Channel.h"
#include "VX9/Channels/KVoIPChannel.h"
#include "VX9/E1/KSoftR2Channel.h"

namespace {

using KPlace = KChannelFactory::KPlace;
using Creator = KMixerChannel* (*)(KChannelGroup*, KSignaling, const KPlace&, uint32_t);

template <typename T>
KMixerChannel* Plain(KChannelGroup* group, KSignaling, const KPlace&, uint32_t) {
    return new T(group);
}

KMixerChannel* Inactive(KChannelGroup*, KSignaling, const KPlace&, uint32_t) {
    return nullptr;
}

KMixerChannel* R2(KChannelGroup* group, KSignaling, const KPlace& place, uint32_t) {
    if (place.hostRunR2)
        return new KSoftR2Channel(group);
    if (place.mixerDevice)
        return new KR2Channel(group);
    if (place.obx)
        return new KFwR2Channel(group);
    // A device that runs no R2 of its own only carries bits and tones.
    return new KSoftR2Channel(group);
}

// The board's firmware runs the R2 line signalling of R2 DTMF: only boards
// with their own DSPs carry it.
KMixerChannel* UserR2(KChannelGroup* group, KSignaling, const KPlace& place, uint32_t) {
    return place.mixerDevice ? new KUserR2Channel(group) : nullptr;
}

KMixerChannel* Fxo(KChannelGroup* group, KSignaling, const KPlace& place, uint32_t) {
    const bool fxoBoard = place.deviceType == 1 || place.deviceType == 5;
    return fxoBoard || place.obx ? new KFXOChannel(group) : nullptr;
}

KMixerChannel* Fxs(KChannelGroup* group, KSignaling, const KPlace& place, uint32_t) {
    if (place.obx)
        return new KPlainFXSChannel(group);
    // The FXS lines of the Spx board with E1 (16) ride on CAS bits too.
    if (place.deviceType == 9 || place.deviceType == 10 || place.deviceType == 16)
        return new KCASFXSChannel(group);
    return nullptr;
}

// The 24th timeslot of a T1 is its D channel.
constexpr uint32_t T1DChannel = 23;

KMixerChannel* Isdn(KChannelGroup* group, KSignaling signaling, const KPlace& place,
                    uint32_t index) {
    if (place.t1 && index == T1DChannel)
        return new KE1InactiveChannel(group);
    return new KISDNChannel(group, signaling, place.t1);
}

KMixerChannel* Isup(KChannelGroup* group, KSignaling signaling, const KPlace&, uint32_t) {
    return new KISUPChannel(group, signaling);
}

// Indexed by signalling; a null result is an inactive channel in place of
// a signalling the device cannot run.
constexpr Creator creators[ksigCount] = {
    nullptr,                         // Inactive: inactive, no warning
    R2,                              // Digital R2
    Inactive,                        // Continuous E+M
    Inactive,                        // Pulsed E+M
    UserR2,                          // R2 DTMF
    Fxo,                             // Analog (FXO)
    Plain<KOpenCASChannel>,          // Open CAS
    Plain<KOpenR2Channel>,           // Open R2
    Plain<KVoIPChannel>,             // SIP
    Plain<KOpenCCSChannel>,          // Open CCS
    Isdn,                            // ISDN User
    Fxs,                             // Analog (FXS)
    Isdn,                            // ISDN Network
    Isdn,                            // ISDN Passive
    Plain<KLineSideChannel>,         // Line Side
    Plain<KEL7Channel>,              // CAS EL7
    Plain<KGsmChannel>,              // GSM
    Plain<KE1LCChannel>,             // E1 LC
    Isup,                            // ISUP
    Isup,                            // ISUP Passive
    Plain<KInterconnectionChannel>,  // Interconnection
};

std::atomic<KChannelFactory::KClassCreator> replacements[ksigCount] = {};

}  // namespace

void KChannelFactory::SetClass(KSignaling signaling, KClassCreator creator) {
    const auto value = static_cast<uint32_t>(signaling);
    if (value < ksigCount)
        replacements[value].store(creator);
}

bool KChannelFactory::RunsR2OnHost(KMixerChannel* channel) {
    return dynamic_cast<KSoftR2Channel*>(channel) != nullptr;
}

KChannelFactory::KCreated KChannelFactory::Create(KChannelGroup* group, KSignaling signaling,
                                                  const KPlace& place, uint32_t index) {
    const auto value = static_cast<uint32_t>(signaling);
    if (value < ksigCount)
        if (KClassCreator replacement = replacements[value].load())
            return {replacement(group), false};
    Creator creator = value < ksigCount ? creators[value] : Inactive;
    if (!creator)
        return {new KE1InactiveChannel(group), false};
    if (KMixerChannel* channel = creator(group, signaling, place, index))
        return {channel, false};
    return {new KE1InactiveChannel(group), true};
}
