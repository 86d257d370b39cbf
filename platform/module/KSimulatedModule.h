#pragma once
// The module as the host's control sessions see it, without hardware: an
// E1 module with two links of 30 channels whose line ports are cabled to
// each other. It answers each command of the host with the events a module
// gives: a configured and started link reports its alarm state, comes up
// when the far end is started too, relays HDLC frames and CAS bits to the
// far end, follows it down; DSP generation is acknowledged as the DSP
// acknowledges it. A link may be cabled instead to equipment of the test's:
// a D channel's frames, or a CAS line's bits and MFC tones. What it does
// not model (analog lines, modems, board R2, echo cancellers, the by-pass
// relay, audio) it refuses, in its log and on its report, never silently.
//
// It holds no connection: events leave through the emitter, notable steps
// through the reporter. The host's commands come from the connection's event
// thread, the equipment's signals from the equipment's.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "ROzozi/KEnvelope.h"
#include "ROzozi/KLogger.h"
#include "board/Common/RivizRecords/KDeviceDescriptor.h"
#include "board/Common/RivizRecords/KLinkRecords.h"

namespace modulesim {

class KSimulatedModule {
public:
    static constexpr uint32_t LinkCount = 2;
    static constexpr uint32_t ChannelsPerLink = 30;
    static constexpr uint32_t ChannelCount = LinkCount * ChannelsPerLink;
    // The alarm bits a link reports (the framer's): none, loss of signal.
    static constexpr uint32_t NoAlarm = 0;
    static constexpr uint32_t SignalLoss = 1;
    // A position's bits before anybody wrote them: A B C D = 1 0 0 1.
    static constexpr uint8_t IdleCasBits = 0x09;
    static constexpr uint32_t ProfileSlots = 8;
    static constexpr uint32_t CustomToneSlots = 10;
    static constexpr uint32_t DetectionBlockSize = 156;

    using Emitter = std::function<void(const comm::KEnvelope&)>;
    using Reporter = std::function<void(const std::string&)>;
    // Line equipment of the test's own (another stack's D channel) in place
    // of the far link: it takes the HDLC frames the host sends on the link.
    using Equipment = std::function<void(const rozozi::KBufferHolder& frame)>;
    // Line equipment of the test's own that signals on the timeslots of a
    // link (another stack's R2 line and register): it takes the ABCD bits
    // and the MFC tones (1 to 15; 0: the tone ends) the host sends on each
    // position. It has no D channel.
    struct KSignallingEquipment {
        std::function<void(uint32_t position, uint8_t bits)> lineBits;
        std::function<void(uint32_t position, uint8_t tone)> tone;
    };

    KSimulatedModule(uint32_t serial, Emitter emit, Reporter report);

    uint32_t Serial() const { return serial; }
    // DEVICE_DESCR: one (30, E1/T1) group per link, CTI mode, no modems.
    KRiviz::KDeviceDescriptor Descriptor() const;
    // One command of the host (an envelope of module 4).
    void Handle(const comm::KEnvelope& command);
    // The host is back: events flow again (the descriptor goes first).
    void HostFound() { hostPresent = true; }
    // The host went away: the links stop, as a module shuts its
    // peripherals down; a reconnecting host configures them again.
    void HostLost();
    // Cables a link to equipment instead of its far link, before the host
    // connects: the equipment always sends a signal, so the link is up once
    // started; it takes the link's HDLC frames, and CAS bits do not reach it.
    void AttachEquipment(uint32_t link, Equipment equipment);
    // A frame from a link's equipment reaches the host as received on that
    // link once the link is up (lost before); any thread may hand one over.
    void FromEquipment(uint32_t link, const rozozi::KBufferHolder& frame);
    // Cables a link to signalling equipment instead of its far link, before
    // the host connects: the link is up once started, its positions' bits
    // and tones go to the equipment, its HDLC frames go nowhere (refused).
    void AttachSignallingEquipment(uint32_t link, KSignallingEquipment equipment);
    // The bits the equipment sends on a position from now on: the host hears
    // them as received there while the link runs with CAS. Any thread.
    void BitsFromEquipment(uint32_t link, uint32_t position, uint8_t bits);
    // A tone of the equipment on a position starts (1 to 15) or ends (0):
    // the position's MFC detector reports it when it is on and the link is
    // up. Any thread.
    void ToneFromEquipment(uint32_t link, uint32_t position, uint8_t tone);

private:
    struct KLink {
        bool configured = false;
        bool running = false;
        KRiviz::KLinkConfig config;
        // The last alarm state reported to the host, none before the first.
        uint32_t reported = 0xFFFFFFFF;
        bool up = false;
        std::array<uint8_t, ChannelsPerLink> sentCas{};
        // What the framer last reported of each received position.
        std::array<uint8_t, ChannelsPerLink> receivedCas{};
        // What signalling equipment cabled to the link sends on each position.
        std::array<uint8_t, ChannelsPerLink> equipmentCas{};
        // Whether each position's MFC detector is on (DSP_CONFIGURE_MFC).
        std::array<bool, ChannelsPerLink> mfcDetection{};
        // The MFC tone arriving at each position now (0: none): a compelled
        // tone lasts until answered, so a detector turned on meanwhile
        // still hears it start.
        std::array<uint8_t, ChannelsPerLink> arrivingMfc{};
        // Each position's last audio path (peer timeslot and switch, as
        // logged), none before the host set one: a repeat is not logged again.
        std::array<int32_t, ChannelsPerLink> audioPath = NoAudioPaths();
        KRiviz::KLinkErrorsMsg errors;
    };
    static std::array<int32_t, ChannelsPerLink> NoAudioPaths() {
        std::array<int32_t, ChannelsPerLink> none;
        none.fill(-1);
        return none;
    }
    using Handler = void (KSimulatedModule::*)(const comm::KEnvelope&);
    struct KRow {
        uint16_t code;
        Handler handler;
    };
    static const KRow Rows[];

    // ---- Links
    void LinkConfig(const comm::KEnvelope& command);
    void LinkConfigRetrieve(const comm::KEnvelope& command);
    void LinkStart(const comm::KEnvelope& command);
    void LinkStop(const comm::KEnvelope& command);
    void EnableCrc(const comm::KEnvelope& command);
    void LinkErrorsRequest(const comm::KEnvelope& command);
    void LinkErrorsClear(const comm::KEnvelope& command);
    void BypassStatus(const comm::KEnvelope& command);
    void AudioPath(const comm::KEnvelope& command);
    // ---- CAS and HDLC
    void CasSetState(const comm::KEnvelope& command);
    void CasGetState(const comm::KEnvelope& command);
    void HdlcData(const comm::KEnvelope& command);
    static rozozi::KBufferHolder WithCheckBytes(const rozozi::KBufferHolder& frame);
    // ---- DSP
    void DspSendDtmf(const comm::KEnvelope& command);
    void DspConfigureMfc(const comm::KEnvelope& command);
    void DspSendMfc(const comm::KEnvelope& command);
    void DspSendFrequency(const comm::KEnvelope& command);
    void DspSendFsk(const comm::KEnvelope& command);
    void DspAccepted(const comm::KEnvelope& command);
    void DspProfileConfig(const comm::KEnvelope& command);
    void DspCustomToneConfig(const comm::KEnvelope& command);
    void DspSetChannelProfile(const comm::KEnvelope& command);
    void EchoCancellerRetrieve(const comm::KEnvelope& command);
    // ---- Host
    void Terminate(const comm::KEnvelope& command);

    // The link of the envelope's group; refuses and returns null past the last.
    KLink* LinkOf(const comm::KEnvelope& command);
    // The device channel of the envelope's id; false (refused) past the last.
    bool DeviceChannelOf(const comm::KEnvelope& command);
    static uint32_t FarEnd(uint32_t link) { return link ^ 1u; }
    // Whether the link is cabled to equipment of either kind.
    bool Cabled(uint32_t link) const { return equipment[link] || signalling[link].lineBits; }
    // Whether the link and position name signalling equipment's timeslot;
    // logs what is wrong otherwise.
    bool SignallingPosition(uint32_t link, uint32_t position, const char* what);
    // Logs as a Warning and reports a signal of the equipment not taken.
    void RefuseFromEquipment(const std::string& signal, const std::string& place,
                             const char* reason);
    // Whether the line from link `from` reaches the receiver of its far end.
    bool Carries(uint32_t from) const;
    // Whether a signal reaches the link's receiver.
    bool Receives(uint32_t link) const;
    // Brings every link's alarm state, HDLC state, received CAS bits and the
    // clock reference in line with what the cable now carries; `always`
    // reports that link's state even when unchanged (a start asks for it).
    void Settle(uint32_t always = 0xFFFFFFFF);
    void SettleLink(uint32_t index, bool always);
    void SettleCas(uint32_t index);
    void SettleClock();

    void Emit(uint16_t code, uint32_t group, uint32_t id, const rozozi::KSerializable& payload);
    void Emit(uint16_t code, uint32_t group, uint32_t id);
    void Report(const std::string& line);
    // Logs the refusal as a Warning and reports it.
    void Refuse(const comm::KEnvelope& command, const std::string& reason);

    uint32_t serial;
    Emitter emit;
    Reporter report;
    std::array<KLink, LinkCount> links;
    std::array<Equipment, LinkCount> equipment;
    std::array<KSignallingEquipment, LinkCount> signalling;
    // The host's commands and the signalling equipment's bits and tones
    // arrive on different threads; each is handled whole under this lock.
    std::recursive_mutex state;
    // Whether each link's receiver is up: what its equipment sends before
    // then (before the host started the link) is lost. Read by the
    // equipment's thread.
    std::array<std::atomic<bool>, LinkCount> receiving{};
    // The link the module's clock follows; LinkCount: holdover; free run
    // until a link has been used.
    uint32_t syncReference = FreeRun;
    static constexpr uint32_t FreeRun = 0xFFFFFFFF;
    static constexpr uint32_t Holdover = LinkCount;
    // Events are dropped while the host is away, as a module drops them.
    // Set by the connecting thread, read by the event thread.
    std::atomic<bool> hostPresent{true};
    KLogger logger{klsRIViZ, -1, "MODULE", "module-standin", 16};
};

}  // namespace modulesim
