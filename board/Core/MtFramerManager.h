#pragma once
// The board's owner of the E1/T1 links: it starts and ends the framer API
// layer, turns the host's link commands into framer operations, implements
// the layer's callbacks as control-protocol events, chooses the TDM clock
// reference among the links, drives the two LEDs of every link, supervises
// the module's clock PLL and switches trunk audio. The framer thread runs
// one framer cycle every 16 ms under FramerMutex.
//
// Static operations and data: one of everything per process.

#include <atomic>
#include <cstdint>

#include "ROzozi/KSemaphore.h"
#include "ROzozi/KThreadMutex.h"
#include "board/Core/BoardLoggers.h"
#include "board/Core/Framer/MtFramerApi.h"

namespace KRiviz {
class KLinkConfig;
}
class TrunkByPassSupervisor;

// Tag of the framer manager's start failures.
struct KFramerError {};

class MtFramerManager {
public:
    static constexpr uint32_t CycleMs = 16;
    static constexpr uint32_t LedBlinkMs = 350;
    static constexpr uint32_t PllPollMs = 5000;
    static constexpr uint32_t PllFirstPollMs = 250;

    // Starts the framer layer for n links and the framer thread; n = 0 does
    // nothing. Throws KTemplateException<KFramerError> when the layer
    // refuses its block.
    static void Init(uint32_t links);
    static void Terminate();
    static void ConfigureLink(uint32_t link, const KRiviz::KLinkConfig& config);
    static void StartLink(uint32_t link);
    static void StopLink(uint32_t link);
    static void SetCRC(uint32_t link, uint8_t enable);
    static void SetSyncMode(uint32_t link, uint8_t enable);
    static void LinkClearErrors(uint32_t link);
    static void CASSetLineState(uint32_t link, uint32_t channel, uint32_t abcd);
    static void CASGetLineState(uint32_t link, uint32_t channel);
    static uint8_t CASQuietlyGetLineState(uint32_t link, uint32_t channel);
    static void ReadErrorCounters(uint32_t link, uint16_t (&counters)[MtReportedCounterCount]);
    // Sends LINE_SYNC_MODE, HOLDOVER_MODE or FREERUN_MODE for the clock
    // reference in use.
    static void ReportSyncReference();
    // The by-pass commands of the link's pair (links 0-1, 2-3, 4-5): relay
    // to the line interface with a fall-back time-out, back to its loop,
    // the host's keep-alive, and the relay state as LINK_BYPASS_* event.
    static void ByPassStart(uint32_t link, uint32_t seconds);
    static void ByPassStop(uint32_t link);
    static void ByPassSignal(uint32_t link);
    static void ByPassStatus(uint32_t link);
    static constexpr uint32_t ByPassPairs = 3;
    static TrunkByPassSupervisor* ByPassSupervisor[ByPassPairs];

    // HDLC transport: one controller per link (six records, controllers 0
    // to 3 served), a pass over them every HdlcPassMs.
    struct FpgaHdlcInformation;
    static constexpr uint32_t HdlcControllers = 6;
    static constexpr uint32_t HdlcPassMs = 14;
    static FpgaHdlcInformation* HdlcInfo[HdlcControllers];
    // Escapes and queues one frame for the link's controller; HDLC_DATA_CONF
    // once queued. The request id only names the frame in log lines.
    static void SendHdlc(uint32_t link, uint32_t request, const uint8_t* frame, uint32_t length);
    static void EnableHdlc(uint32_t link, bool enable);
    // One pass of the HDLC thread over the enabled controllers.
    static void HdlcPass();
    // Where received frames and pieces go (link, flags, bytes, length): the
    // host's HDLC_DATA_RECV / HDLC_DATA_CHUNK.
    using HdlcSink = void (*)(uint32_t, uint32_t, const uint8_t*, uint32_t);
    static HdlcSink HdlcDelivery;
    static rozozi::KSemaphore HdlcTaskFinished;
    static uint8_t ReadRegister(uint32_t link, uint32_t reg);
    static void WriteRegister(uint32_t link, uint32_t reg, uint8_t value);
    // One framer cycle, then the LED and PLL steps when due, under
    // FramerMutex; the framer thread calls it every CycleMs.
    static void Pass();
    // Chooses the clock reference among the usable links (free run until
    // one is, holdover once none is left).
    static void UpdateSyncReference();
    // Whether the host may take the link as clock reference / whether its
    // framer has a usable signal.
    static uint32_t ValidSyncReference;
    static uint32_t GoodSyncReference;
    // 0 free run, bit n link n, bit _LinkCount holdover.
    static uint32_t CurrentSyncReference;
    static uint32_t _LinkCount;

    static rozozi::KThreadMutex FramerMutex;
    static rozozi::KSemaphore FramerTaskFinished;

    static const KLogChannel note;
    static const KLogChannel trace;

private:
    static void* FramerTask(void* unused);
    static void* HdlcTask(void* unused);
    static void StartHdlc();
    static void StopHdlc(uint32_t waitMs);
    static TrunkByPassSupervisor* PairOf(uint32_t link);
    static MtDevice* Handle(uint32_t link);
};

// Connects (enable) or silences a trunk channel's audio, through the E1
// echo canceller when it serves the link.
void SwitchTrunkAudio(uint32_t link, uint32_t channel, uint32_t timeslot, uint8_t enable);
// Whether the link configuration hands the link to the board's R2 engine.
bool IsBoardR2Link(const KRiviz::KLinkConfig& config);
// Configures the link, the board R2 engine taking or giving it up first.
void ConfigureLinkAndR2(uint32_t link, const KRiviz::KLinkConfig& config);
