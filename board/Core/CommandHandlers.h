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
};

class CASHandler {
public:
    static uint32_t LinkCount;
    // CAS_SET_STATE; the link and position checked by the handler table.
    static void SetLineState(KRiviz::KRivizClient* client, comm::KEnvelope& envelope);
    // Time slots per link (30 each) and the per-link CAS trigger bytes.
    static std::vector<uint32_t>* TimeSlotsPerLinkList;
    static std::vector<std::array<uint8_t, 30>>* TriggerVector;
};

class HdlcHandler {
public:
    static uint32_t HdlcCount;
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

class DspHandler {
public:
    static constexpr uint32_t ChannelCount = 120;
    static std::array<uint32_t, ChannelCount> PlayingCadence;
    static std::array<uint32_t, ChannelCount> CadenceTimerId;
    static std::array<uint32_t, ChannelCount> ResourceBusy;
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
};

// Whether the envelope addresses an object of the board; when not, the
// Notice line "Invalid object, ignoring KEnvelope: " with the envelope.
bool CheckCommandObject(KCommandObject object, const comm::KEnvelope& envelope);
// Reads the payload into the record. A payload shorter than a count or size
// inside it claims is refused like an absent object (false, the same line);
// an envelope without payload throws the reader's error.
bool ReadCommandPayload(const comm::KEnvelope& envelope, rozozi::KSerializable& record);
