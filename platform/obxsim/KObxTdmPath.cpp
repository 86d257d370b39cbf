/*
 * Moves one frame of samples at a time through two arrays indexed by switch timeslot: source is
 * what enters the switch, destination what leaves it. Frame builds source from the port's bytes
 * and the previous frame's destination, then refills destination along the routes and copies the
 * port's receive bytes out. Look caches those routes, the canceller timeslots and the cabled
 * links, and must run before the first frame uses them.
 */
#include "platform/obxsim/KObxTdmPath.h"

#include <algorithm>

#include "codec/file/KCodec_ULAW_8K.h"
#include "platform/obxsim/KObxTrunk.h"
#include "platform/soc/KMcasp.h"

namespace obxsim {

namespace {
uint8_t Convert(uint8_t codec, uint8_t sample) {
    switch (codec) {
        case 5:
        case 6:
            return KCodec_ULAW_8K::aLaw_uLaw[sample];
        case 4:
        case 7:
            return KCodec_ULAW_8K::uLaw_aLaw[sample];
    }
    return sample;
}
}  // namespace

KObxTdmPath::KObxTdmPath(KObxFpgaCore& core, KObxTrunk& trunk)
    : core(core),
      trunk(trunk),
      source(KObxFpgaCore::kTimeslots, kSilence),
      destination(KObxFpgaCore::kTimeslots, kSilence) {}

void KObxTdmPath::AddLink(uint8_t framer, uint16_t tdmBase) {
    links.push_back({framer, tdmBase, -1});
    // Makes the next Frame call Look, which finds the new link's peer.
    looked = false;
}

void KObxTdmPath::Wire(soc::KMcasp& mcasp) {
    mcasp.audioFrame = [this](uint64_t frame, unsigned width, const std::vector<uint8_t>& sent,
                              std::vector<uint8_t>& received) {
        Frame(frame, width, sent, received);
    };
}

uint16_t KObxTdmPath::CpuTimeslot(size_t byte, unsigned width) {
    const size_t slot = byte / width, at = byte % width;
    // With width 2, bytes 0 and 1 map to timeslots 769 and 768, and byte 2 to 771; bytes beyond
    // the switch's range all land on its last timeslot instead of past the arrays.
    return uint16_t(std::min<size_t>(kCpu + slot * width + (width - 1 - at),
                                     KObxFpgaCore::kTimeslots - 1));
}

void KObxTdmPath::Look() {
    routes.clear();
    const std::vector<KObxFpgaCore::KSwitchEntry> memory = core.SwitchMemory();
    // Sources outside the timeslot range are dropped here, since Frame indexes source with them
    // unchecked.
    for (size_t d = 0; d < memory.size(); ++d)
        if (memory[d].written && memory[d].source < KObxFpgaCore::kTimeslots)
            routes.emplace_back(uint16_t(d), memory[d]);
    cancellers.clear();
    std::vector<bool> read(memory.size(), false);
    for (const auto& route : routes)
        read[route.second.source] = true;
    for (const auto& route : routes)
        if (route.first >= kCancellers && read[route.first])
            cancellers.push_back(route.first);
    for (KLink& link : links) {
        const int peer = trunk.LinePeer(link.framer);
        link.peerBase = -1;
        for (const KLink& far : links)
            if (peer >= 0 && far.framer == peer)
                link.peerBase = far.base;
    }
    looked = true;
}

void KObxTdmPath::Frame(uint64_t frame, unsigned width, const std::vector<uint8_t>& sent,
                        std::vector<uint8_t>& received) {
    if (!looked || frame % kLookFrames == 0)
        Look();
    std::fill(source.begin(), source.end(), kSilence);
    // A width of 0 skips the port, as CpuTimeslot divides by it.
    for (size_t i = 0; width && i < sent.size(); ++i)
        source[CpuTimeslot(i, width)] = sent[i];
    // These loops read destination before it is cleared below, which gives the one-frame delay.
    // Channel 3 fills source 515 from destination 635 and source 635 from destination 515.
    for (unsigned n = 0; n < kDspChannels; ++n) {
        source[kDspLine + n] = destination[kDspCpu + n];
        source[kDspCpu + n] = destination[kDspLine + n];
    }
    for (uint16_t timeslot : cancellers)
        source[timeslot] = destination[timeslot];
    for (const KLink& link : links)
        if (link.peerBase >= 0)
            for (unsigned k = 1; k < kLinkTimeslots; ++k)
                source[size_t(link.peerBase) + k] = destination[link.base + k];
    std::fill(destination.begin(), destination.end(), kSilence);
    for (const auto& [to, entry] : routes)
        destination[to] = Convert(entry.codec, source[entry.source]);
    for (size_t i = 0; width && i < received.size(); ++i)
        received[i] = destination[CpuTimeslot(i, width)];
}

}  // namespace obxsim
