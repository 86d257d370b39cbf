#pragma once
// The object counts and tables of the command handlers, filled by the
// peripherals' start: a handler checks its object against its count.

#include <array>
#include <cstdint>
#include <vector>

namespace KRiviz {
class KRivizClient;
}
namespace comm {
class KEnvelope;
}

class LinkHandler {
public:
    static uint32_t LinkCount;
    // LINK_CONFIG_SEND, HDLC_ACTIVATE_REQUEST and LINK_START, LINK_STOP; the
    // link checked by the handler table.
    static void Config(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void Start(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void Stop(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    // LINK_CONFIG_RETRIEVE (a note only) and LINK_ERRORS_REQUEST, answered
    // with LINK_ERRORS straight away.
    static void RetrieveConfig(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void RequestErrorCounters(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    // ENABLE_LINE_SYNC, ENABLE_CRC (one byte each), LINK_ERRORS_CLEAR.
    static void EnableLineSync(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void EnableCRC(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void ClearErrorCounters(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    // SET_AUDIO_PATH and the by-pass commands: the id is the link.
    static void SetAudioPath(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void ByPassStart(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void ByPassStop(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void ByPassSignal(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void ByPassStatus(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
};

class CASHandler {
public:
    static uint32_t LinkCount;
    // CAS_SET_STATE; the link and position checked by the handler table.
    static void SetLineState(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    // CAS_GET_STATE: the incoming bits reach the host as CAS_STATE.
    static void GetLineState(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    // CAS_TRIGGER_DETECTION: arms MFC detection on a passively monitored
    // trunk (links 0-1 and 2-3 its two directions) for the position's
    // next idle or seized forward bits (mask 0x0C); ExamineTrigger takes
    // such a change on a monitoring module, true when it fired.
    static void SetDetectionTrigger(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static bool ExamineTrigger(uint32_t link, uint32_t position, uint8_t bits);
    // Time slots per link (30 each) and the per-link CAS trigger bytes.
    static std::vector<uint32_t>* TimeSlotsPerLinkList;
    static std::vector<std::array<uint8_t, 30>>* TriggerVector;
};

class HdlcHandler {
public:
    static uint32_t HdlcCount;
    // HDLC_DATA_REQU: a frame for the controller of the group's link.
    static void Request(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
};

namespace KRiviz {
class KRivizClient;
}
namespace comm {
class KEnvelope;
}

class FxsHandler {
public:
    static uint32_t FxsCount;
    // FXS_LINE_DISTANCE and FXS_RING_CONTROL: a u32 for the line of the id.
    static void LineDistance(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void RingControl(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
};

// The host's echo-canceller commands (the manager checks the channel):
// ECHOCANCELLER_ACTIVE reads one byte, 1 on and 0 off, for the channel of the
// id; ECHOCANCELLER_RETRIEVE reports every canceller group.
class EchoCancellerHandler {
public:
    static void ActivateEchoCanceller(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void RetrieveEchoCanceller(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
};

class FxoHandler {
public:
    static uint32_t FxoCount;
    // FXO_LINE_IMPEDANCE, FXO_HOOK_CONTROL and FXO_FLASH: a u32 for the line
    // of the id; FXO_GET_LINE_STATE and the two FXO-HI event controls: none.
    static void LineImpedance(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void HookControl(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void Flash(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void GetLineState(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    static void HighImpedanceEventsControl(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
};

namespace KRiviz {
class KRivizClient;
}
namespace comm {
class KEnvelope;
}

// The host's modem commands: the modem is the envelope id.
class GsmHandler {
public:
    static uint32_t ModemCount;

    static void Enable(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void Disable(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void ATCommand(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SimClientControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void AdjustBaudRate(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void GsmLedControl(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
};

namespace KRiviz {
class KGenerateCadenceMsg;
}

// The host's DSP commands: the channel is the envelope id. The cadence
// player and the DTMF sender time their steps on the process timer service.
class DspHandler {
public:
    static constexpr uint32_t ChannelCount = 120;
    static std::array<uint32_t, ChannelCount> PlayingCadence;
    static std::array<uint32_t, ChannelCount> CadenceTimerId;
    static std::array<uint32_t, ChannelCount> ResourceBusy;

    using Handler = void (*)(KRiviz::KRivizClient*, comm::KEnvelope&);
    static void SendTone(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendCadence(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendDtmf(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void ClearTone(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void ClearCadence(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void ConfigMfc(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendMfc(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SetInputVolume(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SetOutputVolume(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendFrequency(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SetChannelProfile(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void DetectionProfileConfig(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void CustomDetectionConfig(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void SendFSK(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    static void EnableFskDetection(KRiviz::KRivizClient*, comm::KEnvelope& envelope);
    // The commands without payload that only switch something on the
    // channel (detectors, suppression, gain control), by code, the channel
    // checked; null for another code.
    static Handler SwitchHandler(uint16_t code);

    // The cadence player, also the board R2 engine's: on and off times
    // alternate from an on phase (425 Hz), then start again.
    static void StartCadence(uint32_t channel, const KRiviz::KGenerateCadenceMsg& message);
    static void StopCadence(uint32_t channel);
    static void SendCadenceCallback(void* record);
    static void SendDtmfCallback(void* record);
    // Where the end of a DTMF string goes: DSP_DTMF_SEND_FINISH to the host.
    using FinishSink = void (*)(uint32_t channel);
    static FinishSink DtmfFinished;
};

namespace comm {
class KEnvelope;
}
namespace rozozi {
class KSerializable;
}

// The object that a command of a handler family addresses, and how the
// family checks it before it reads the payload.
enum class KCommandObject {
    Link,        // group < links
    LinkById,    // group checked as a link, the id passed on as the link
    CasChannel,  // group < links and id < the link's time slots
    Hdlc,        // group < HDLC controllers
    FxsLine,     // id < FXS lines
    FxoLine,     // id < FXO and high-impedance FXO lines
    Modem,       // id < modems
    DspChannel,  // id < the module's audio channels
};

// Whether the envelope addresses an object of the board; when not, the
// Notice line "Invalid object, ignoring KEnvelope: " with the envelope.
bool CheckCommandObject(KCommandObject object, const comm::KEnvelope& envelope);
// Reads the payload into the record. A payload shorter than a count or size
// inside it claims is refused like an absent object (false, the same line);
// an envelope without payload throws the reader's error.
bool ReadCommandPayload(const comm::KEnvelope& envelope, rozozi::KSerializable& record);
