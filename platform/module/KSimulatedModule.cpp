/*
 * Stands in for an E1 board: it takes the host's control commands and answers with the events such
 * a board would send, moving no audio. Handle looks a command up in a table and runs its handler
 * under the state mutex; a handler changes the state of a link, then has the Settle functions work
 * out what the change means for link status, CAS bits and clock. Those functions compare the new
 * state with what was last told and emit the differences. Links are joined in pairs through FarEnd
 * unless equipment is attached to them, and equipment enters through the FromEquipment calls.
 * Events leave through the emitter only while a host is present, while lines for the operator go
 * to the reporter regardless.
 */
#include "platform/module/KSimulatedModule.h"

#include <exception>
#include <stdexcept>

#include "ROzozi/kstring.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Common/RivizRecords/KRivizEnvelope.h"
#include "platform/KHdlcFcs.h"

namespace modulesim {

namespace {

using C = KRiviz::Cmd::Codes;
using E = KRiviz::Evt::Codes;
// Marks a link whose status the host has not been told since it last stopped. It differs from both
// statuses SettleLink computes, so the first pass after a start counts as a change and is
// reported.
constexpr uint32_t NotReported = 0xFFFFFFFF;

// The two GSM codes are tested before the name table is asked. A code that has no name anywhere is
// printed as a number of at least two digits, so an unnamed code 7 would read MSG_07.
std::string NameOf(uint16_t code) {
    if (code == C::GSM_ADJUST_BAUD_RATE)
        return "GSM_ADJUST_BAUD_RATE";
    if (code == C::GSM_LED_CONTROL)
        return "GSM_LED_CONTROL";
    if (const char* name = KRiviz::Cmd::NameOf(code))
        return name;
    return rozozi::fstring("MSG_%02u", unsigned(code)).c_str();
}

// Why a command without a handler is refused: what of a real module the
// stand-in leaves out.
const char* UnmodelledReason(uint16_t code) {
    switch (code) {
        case C::FXO_HOOK_CONTROL:
        case C::FXS_RING_CONTROL:
        case C::GSM_CONTROL:
        case C::GSM_AT_COMMAND:
        case C::FXO_FLASH:
        case C::GSM_ENABLE:
        case C::GSM_DISABLE:
        case C::SIMCLIENT_CONTROL:
        case C::FXO_LINE_IMPEDANCE:
        case C::FXO_GET_LINE_STATE:
        case C::FXOHI_HIGH_IMP_EVENTS_EN:
        case C::FXOHI_HIGH_IMP_EVENTS_DIS:
        case C::FXS_LINE_DISTANCE:
        case C::GSM_ADJUST_BAUD_RATE:
        case C::GSM_LED_CONTROL:
            return "the module stand-in has no analog lines and no modems";
        case C::ECHOCANCELLER_ACTIVE:
            return "the module stand-in has no echo canceller";
        case C::LINK_BYPASS_START:
        case C::LINK_BYPASS_STOP:
        case C::LINK_BYPASS_SIGNAL:
            return "the module stand-in has no by-pass relay";
        case C::DIRECT_COMMAND:
            return "the module stand-in has no debug console";
        case C::CAS_TRIGGER_DETECTION:
            return "the module stand-in does not model MFC detection";
        default:
            // Relies on the R2 command codes being contiguous. A code with a case of its own above
            // never gets here, even if it lies in this range.
            if (code >= C::R2_MAKE_CALL && code <= C::R2_SEND_END_OF_NUMBER)
                return "the module stand-in does not model board R2";
            return "no handler registered to this command";
    }
}

}  // namespace

// Handle scans this table in order and runs the first row that matches, so a code belongs here
// once. A command left out is refused with the text of UnmodelledReason; to model one, add its row
// here and drop its case there.
const KSimulatedModule::KRow KSimulatedModule::Rows[] = {
    {C::CAS_GET_STATE, &KSimulatedModule::CasGetState},
    {C::CAS_SET_STATE, &KSimulatedModule::CasSetState},
    {C::LINK_ERRORS_REQUEST, &KSimulatedModule::LinkErrorsRequest},
    {C::LINK_ERRORS_CLEAR, &KSimulatedModule::LinkErrorsClear},
    // A module starts the link's framer for either request.
    {C::HDLC_ACTIVATE_REQUEST, &KSimulatedModule::LinkStart},
    {C::HDLC_DATA_REQU, &KSimulatedModule::HdlcData},
    {C::TERMINATE, &KSimulatedModule::Terminate},
    {C::LINK_CONFIG_SEND, &KSimulatedModule::LinkConfig},
    {C::LINK_CONFIG_RETRIEVE, &KSimulatedModule::LinkConfigRetrieve},
    {C::LINK_START, &KSimulatedModule::LinkStart},
    {C::LINK_STOP, &KSimulatedModule::LinkStop},
    {C::ENABLE_CRC, &KSimulatedModule::EnableCrc},
    {C::DSP_SEND_TONE, &KSimulatedModule::DspAccepted},
    {C::DSP_SEND_CADENCE, &KSimulatedModule::DspAccepted},
    {C::DSP_SEND_DTMF, &KSimulatedModule::DspSendDtmf},
    {C::DSP_CLEAR_TONES, &KSimulatedModule::DspAccepted},
    {C::DSP_CLEAR_CADENCE, &KSimulatedModule::DspAccepted},
    {C::DSP_CONFIGURE_MFC, &KSimulatedModule::DspConfigureMfc},
    {C::DSP_SEND_MFC, &KSimulatedModule::DspSendMfc},
    {C::ECHOCANCELLER_RETRIEVE, &KSimulatedModule::EchoCancellerRetrieve},
    {C::SET_AUDIO_PATH, &KSimulatedModule::AudioPath},
    {C::DSP_DTMF_SUPPRESSION_EN, &KSimulatedModule::DspAccepted},
    {C::DSP_DTMF_SUPPRESSION_DIS, &KSimulatedModule::DspAccepted},
    {C::DSP_INPUT_VOLUME, &KSimulatedModule::DspAccepted},
    {C::DSP_OUTPUT_VOLUME, &KSimulatedModule::DspAccepted},
    {C::DSP_INPUT_AGC_ENABLE, &KSimulatedModule::DspAccepted},
    {C::DSP_INPUT_AGC_DISABLE, &KSimulatedModule::DspAccepted},
    {C::DSP_OUTPUT_AGC_ENABLE, &KSimulatedModule::DspAccepted},
    {C::DSP_OUTPUT_AGC_DISABLE, &KSimulatedModule::DspAccepted},
    {C::DSP_SEND_FREQUENCY, &KSimulatedModule::DspSendFrequency},
    {C::LINK_BYPASS_STATUS, &KSimulatedModule::BypassStatus},
    {C::DSP_PULSE_DETECTION_EN, &KSimulatedModule::DspAccepted},
    {C::DSP_PULSE_DETECTION_DIS, &KSimulatedModule::DspAccepted},
    {C::DSP_SET_CHANNEL_PROFILE, &KSimulatedModule::DspSetChannelProfile},
    {C::DSP_DETEC_PROFILE_CONFIG, &KSimulatedModule::DspProfileConfig},
    {C::DSP_CUSTOM_DETEC_CONFIG, &KSimulatedModule::DspCustomToneConfig},
    {C::DSP_SEND_FSK, &KSimulatedModule::DspSendFsk},
    {C::DSP_FSK_DETECTION_EN, &KSimulatedModule::DspAccepted},
    {C::DSP_FSK_DETECTION_DIS, &KSimulatedModule::DspAccepted},
};

KSimulatedModule::KSimulatedModule(uint32_t number, Emitter emitter, Reporter reporter)
    : serial(number), emit(std::move(emitter)), report(std::move(reporter)) {
    // Until the host sets a position's bits, the far end of a working line reads the idle pattern
    // from it, not zeros.
    for (KLink& link : links)
        link.sentCas.fill(IdleCasBits);
}

// Announces one group per link, each of ChannelsPerLink E1 channels. DSP commands number channels
// across these groups: with 30 per link, link 1 position 4 is channel 34.
KRiviz::KDeviceDescriptor KSimulatedModule::Descriptor() const {
    KRiviz::KDeviceDescriptor descriptor;
    descriptor.serial = serial;
    for (uint32_t n = 0; n < LinkCount; ++n)
        descriptor.groups.push_back({ChannelsPerLink, KRiviz::KChannelType::E1T1});
    return descriptor;
}

// Entry point for the host's commands. None of the outcomes throws for a bad payload: it is turned
// into a refusal, as is a command of another module or one without a handler.
void KSimulatedModule::Handle(const comm::KEnvelope& command) {
    if (command.module != KRiviz::ControlModule) {
        Refuse(command, "not a control-protocol command");
        return;
    }
    // Held for the whole handler, so the emitter, the reporter and the equipment callbacks run
    // with it taken. It is recursive so that equipment may answer from inside its callback:
    // BitsFromEquipment and ToneFromEquipment take it again on the same thread.
    std::lock_guard<std::recursive_mutex> hold(state);
    logger.Trace("%s %s", NameOf(command.code).c_str(), command.GetDescription());
    for (const KRow& row : Rows) {
        if (row.code != command.code)
            continue;
        // The payload is decoded inside the handler, so a malformed one surfaces here. Handlers
        // decode into a local before they touch a link, which leaves the link as it was when
        // decoding throws.
        try {
            (this->*row.handler)(command);
        } catch (const std::exception& e) {
            Refuse(command, std::string("bad payload: ") + e.what());
        }
        return;
    }
    Refuse(command, UnmodelledReason(command.code));
}

// Stops every link when the connection goes. The links' configuration, their sent CAS bits and
// their MFC detector settings are kept; running state and audio paths are not.
void KSimulatedModule::HostLost() {
    std::lock_guard<std::recursive_mutex> hold(state);
    // Cleared before Settle, so that the changes it finds are still reported locally but emit
    // nothing towards a host that is gone.
    hostPresent = false;
    for (KLink& link : links) {
        link.running = false;
        // A host that comes back sets every path again, and the log says so.
        link.audioPath = NoAudioPaths();
    }
    // Called once all links are marked stopped. Settling inside the loop would show a link whose
    // far end had just stopped as having lost its signal.
    Settle();
}

// ---- Links ----------------------------------------------------------------------

void KSimulatedModule::LinkConfig(const comm::KEnvelope& command) {
    KLink* link = LinkOf(command);
    if (!link)
        return;
    // Decoded into a local, so that a refused line type leaves the previous configuration in force
    // and the link running.
    KRiviz::KLinkConfig config;
    command.GetPayload(config);
    if (config.lineType != KRiviz::KLinkConfig::E1Line) {
        Refuse(command, rozozi::fstring("line type %u: the module stand-in has E1 links only",
                                        unsigned(config.lineType))
                            .c_str());
        return;
    }
    // A new configuration reopens the framer, which stays stopped until the
    // host starts it.
    link->config = config;
    link->configured = true;
    link->running = false;
    // If the link was up the host gets LINK_DEACTIVATED here, and a running far link goes to loss
    // of signal in the same pass.
    Settle();
    logger.Notice("Link %u configured: CRC-4 %s, CAS %s, clock from line %s, signalling %u",
                  unsigned(command.group), config.crc4 ? "on" : "off",
                  config.cas ? "enabled" : "disabled", config.clockFromLine ? "yes" : "no",
                  unsigned(config.signaling));
    Report(rozozi::fstring("link %u configured", unsigned(command.group)).c_str());
}

// Checks the link number and logs; no event goes back to the host.
void KSimulatedModule::LinkConfigRetrieve(const comm::KEnvelope& command) {
    if (LinkOf(command))
        logger.Notice("Link %u configuration retrieve: nothing to answer", unsigned(command.group));
}

void KSimulatedModule::LinkStart(const comm::KEnvelope& command) {
    KLink* link = LinkOf(command);
    if (!link)
        return;
    // The flag is not cleared by a stop, so a link that was configured once can be stopped and
    // started again without a new configuration.
    if (!link->configured) {
        Refuse(command, "the link is not configured");
        return;
    }
    link->running = true;
    // Naming the link makes it send its status even if that has not changed: a host that starts a
    // link already up gets another LINK_STATUS, but no second LINK_ACTIVATED.
    Settle(command.group);
}

void KSimulatedModule::LinkStop(const comm::KEnvelope& command) {
    if (KLink* link = LinkOf(command)) {
        link->running = false;
        Settle();
    }
}

void KSimulatedModule::EnableCrc(const comm::KEnvelope& command) {
    KLink* link = LinkOf(command);
    if (!link)
        return;
    rozozi::KPlainData<bool> on;
    command.GetPayload(on);
    // Kept and logged only. Carries does not look at it, so two ends with different CRC-4 settings
    // still come up.
    link->config.crc4 = on.value ? 1 : 0;
    logger.Notice("Link %u CRC-4 %s", unsigned(command.group), on.value ? "on" : "off");
}

// Answers with the counters as they stand and does not reset them; that takes a separate
// LINK_ERRORS_CLEAR, which sends no answer.
void KSimulatedModule::LinkErrorsRequest(const comm::KEnvelope& command) {
    if (KLink* link = LinkOf(command))
        Emit(E::LINK_ERRORS, command.group, 0, link->errors);
}

void KSimulatedModule::LinkErrorsClear(const comm::KEnvelope& command) {
    if (KLink* link = LinkOf(command))
        link->errors = KRiviz::KLinkErrorsMsg();
}

// The link number comes in the command's id, not its group, and goes back in the id of the answer.
void KSimulatedModule::BypassStatus(const comm::KEnvelope& command) {
    if (command.id >= LinkCount) {
        Refuse(command, "Invalid object");
        return;
    }
    Emit(E::LINK_BYPASS_NOT_PRESENT, 0, command.id);
}

void KSimulatedModule::AudioPath(const comm::KEnvelope& command) {
    KRiviz::KAudioPathData path;
    command.GetPayload(path);
    // The link is in the command's id and the channel in the payload; both are checked before they
    // index the path table.
    if (command.id >= LinkCount || path.channel >= ChannelsPerLink) {
        Refuse(command, "Invalid object");
        return;
    }
    // The host may switch a path to what it already is: the log says it once.
    int32_t& last = links[command.id].audioPath[path.channel];
    // Packs the timeslot and the switch into one number, so that a single comparison sees a change
    // of either. Timeslot 5 gives 11 when on and 10 when off.
    const int32_t now = int32_t(path.peerTimeslot) << 1 | (path.enable ? 1 : 0);
    if (last == now)
        return;
    last = now;
    logger.Info("Audio path of link %u channel %u (timeslot %u) %s: no audio is carried",
                unsigned(command.id), unsigned(path.channel), unsigned(path.peerTimeslot),
                path.enable ? "on" : "off");
}

// ---- CAS and HDLC ---------------------------------------------------------------

void KSimulatedModule::CasSetState(const comm::KEnvelope& command) {
    KLink* link = LinkOf(command);
    if (!link)
        return;
    // The id is a position within the link here, unlike in the DSP commands, where it counts
    // across the whole module.
    if (command.id >= ChannelsPerLink) {
        Refuse(command, "Invalid object");
        return;
    }
    rozozi::KPlainData<uint8_t> bits;
    command.GetPayload(bits);
    // Stored before anything is known about the line, so bits set while it is down are not lost to
    // a far link: SettleCas picks them up once the line carries. Only the low four bits count, so
    // 0x1D is kept as 0xD.
    link->sentCas[command.id] = bits.value & 0x0F;
    // Equipment on the link takes the place of the far link, so this branch returns in either case
    // and the far end never sees the bits.
    if (const auto& cabled = signalling[command.group]; cabled.lineBits) {
        if (!link->running) {
            logger.Info("CAS bits 0x%X of link %u position %u not carried: the link is stopped",
                        unsigned(bits.value & 0x0F), unsigned(command.group), unsigned(command.id));
            return;
        }
        cabled.lineBits(command.id, bits.value & 0x0F);
        Report(rozozi::fstring("CAS bits 0x%X of link %u position %u reach the equipment",
                               unsigned(bits.value & 0x0F), unsigned(command.group),
                               unsigned(command.id))
                   .c_str());
        return;
    }
    const uint32_t far = FarEnd(command.group);
    if (!Carries(command.group)) {
        logger.Info("CAS bits 0x%X of link %u position %u not carried: the line is down",
                    unsigned(bits.value & 0x0F), unsigned(command.group), unsigned(command.id));
        return;
    }
    // The far link compares the bits with what it last received and tells the host only if they
    // differ and its own CAS is enabled.
    SettleCas(far);
    Report(rozozi::fstring("CAS bits 0x%X of link %u position %u reach link %u",
                           unsigned(bits.value & 0x0F), unsigned(command.group),
                           unsigned(command.id), unsigned(far))
               .c_str());
}

void KSimulatedModule::CasGetState(const comm::KEnvelope& command) {
    KLink* link = LinkOf(command);
    if (!link)
        return;
    if (command.id >= ChannelsPerLink) {
        Refuse(command, "Invalid object");
        return;
    }
    // Answers with the bits arriving from the other end, not those the host set with
    // CAS_SET_STATE. They are kept up to date even with CAS disabled, when no change is announced.
    Emit(E::CAS_STATE, command.group, command.id,
         rozozi::KPlainData<uint8_t>(link->receivedCas[command.id]));
}

// The receiving HDLC controller hands a frame up with its two check bytes
// (the Q.921 / RFC 1662 FCS, low octet first), as the host expects of a
// module.
rozozi::KBufferHolder KSimulatedModule::WithCheckBytes(const rozozi::KBufferHolder& frame) {
    // The check covers the frame as given, which must therefore come without check bytes of its
    // own. A frame of 10 bytes goes up as 12, and a check value of 0x1234 is appended as 0x34,
    // 0x12.
    const uint16_t fcs = platform::HdlcFcs16(frame.GetData(), frame.GetSize());
    std::vector<uint8_t> bytes(frame.GetData(), frame.GetData() + frame.GetSize());
    bytes.push_back(static_cast<uint8_t>(fcs & 0xFF));
    bytes.push_back(static_cast<uint8_t>(fcs >> 8));
    rozozi::KBufferHolder received;
    received.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return received;
}

void KSimulatedModule::AttachEquipment(uint32_t link, Equipment attached) {
    // Throws std::out_of_range for a link that does not exist.
    equipment.at(link) = std::move(attached);
}

// Takes a frame without check bytes and passes it up as received on this link. It does not take
// the state mutex: it goes by the receiving flag, which SettleLink keeps in step with the link's
// up state. A frame that comes while the link is not up is dropped, with a warning.
void KSimulatedModule::FromEquipment(uint32_t link, const rozozi::KBufferHolder& frame) {
    if (link >= LinkCount || !equipment[link]) {
        logger.Warning("A frame from equipment on link %u, which has none", unsigned(link));
        return;
    }
    if (!receiving[link]) {
        logger.Warning("HDLC frame of %u bytes from the equipment on link %u lost: the link is down",
                       unsigned(frame.GetSize()), unsigned(link));
        return;
    }
    Emit(E::HDLC_DATA_RECV, link, 0, WithCheckBytes(frame));
}

// Both callbacks are demanded because the rest of the code tests just one of them to learn whether
// a link is cabled: HdlcData, SettleCas and SignallingPosition look at lineBits, DspSendMfc at
// tone. It follows that an empty pair cannot be used to detach equipment.
void KSimulatedModule::AttachSignallingEquipment(uint32_t link, KSignallingEquipment attached) {
    std::lock_guard<std::recursive_mutex> hold(state);
    if (!attached.lineBits || !attached.tone)
        throw std::invalid_argument("signalling equipment takes both bits and tones");
    signalling.at(link) = std::move(attached);
}

// Leaves a refused signal in both the log and the report. The host hears nothing of it, since it
// did not send the signal.
void KSimulatedModule::RefuseFromEquipment(const std::string& signal, const std::string& place,
                                           const char* reason) {
    logger.Warning("%s from the equipment on %s refused: %s", signal.c_str(), place.c_str(),
                   reason);
    Report("refused " + signal + " from equipment on " + place + ": " + reason);
}

// Checks that a signal has somewhere to arrive, and reports the refusal itself, so callers just
// return on false. The link number is tested first because it indexes the signalling table.
bool KSimulatedModule::SignallingPosition(uint32_t link, uint32_t position, const char* what) {
    const std::string onLink = "link " + std::to_string(link);
    if (link >= LinkCount || !signalling[link].lineBits) {
        RefuseFromEquipment(what, onLink, "no signalling equipment");
        return false;
    }
    if (position >= ChannelsPerLink) {
        RefuseFromEquipment(what, onLink + " position " + std::to_string(position),
                            "no such position");
        return false;
    }
    return true;
}

void KSimulatedModule::BitsFromEquipment(uint32_t link, uint32_t position, uint8_t bits) {
    std::lock_guard<std::recursive_mutex> hold(state);
    if (!SignallingPosition(link, position, "CAS bits"))
        return;
    // Refused rather than masked, unlike the host's bits in CasSetState.
    if (bits > 0x0F) {
        RefuseFromEquipment(rozozi::fstring("CAS bits 0x%X", unsigned(bits)).c_str(),
                            "link " + std::to_string(link), "a line has four bits");
        return;
    }
    // Kept even if the link is stopped. SettleCas shows zeros until the framer runs, then delivers
    // these bits.
    links[link].equipmentCas[position] = bits;
    SettleCas(link);
}

void KSimulatedModule::ToneFromEquipment(uint32_t link, uint32_t position, uint8_t tone) {
    std::lock_guard<std::recursive_mutex> hold(state);
    if (!SignallingPosition(link, position, "an MFC tone"))
        return;
    // Zero passes, because it reports the end of a tone and must reach the detector like any
    // digit.
    if (tone > 15) {
        RefuseFromEquipment("MFC tone " + std::to_string(tone), "link " + std::to_string(link),
                            "tones are 1 to 15, 0 ends one");
        return;
    }
    const uint32_t channel = link * ChannelsPerLink + position;
    // Remembered even when no detector is on, so that DspConfigureMfc can report a tone that began
    // before the detector was switched on. On a link that is down nothing arrives, so zero is
    // kept.
    links[link].arrivingMfc[position] = links[link].up ? tone : 0;
    if (!links[link].up || !links[link].mfcDetection[position]) {
        const char* why = links[link].up ? "no detector on" : "the link is down";
        logger.Info("MFC %u from the equipment on channel %u not detected: %s", unsigned(tone),
                    unsigned(channel), why);
        Report(rozozi::fstring("MFC %u of the equipment not detected on channel %u: %s",
                               unsigned(tone), unsigned(channel), why)
                   .c_str());
        return;
    }
    KRiviz::KGenerateMfcData heard;
    heard.digit = tone;
    // The DSP events carry the channel counted across the module in their id and leave the group
    // at zero.
    Emit(E::DSP_MFC_DETECTED, 0, channel, heard);
    Report(rozozi::fstring("MFC %u of the equipment reaches channel %u", unsigned(tone),
                           unsigned(channel))
               .c_str());
}

void KSimulatedModule::HdlcData(const comm::KEnvelope& command) {
    KLink* link = LinkOf(command);
    if (!link)
        return;
    // This refusal returns before the confirmation at the end, so the host gets no HDLC_DATA_CONF
    // for such a frame.
    if (signalling[command.group].lineBits) {
        Refuse(command, "the link is cabled to signalling equipment, which has no D channel");
        return;
    }
    rozozi::KBufferHolder frame;
    command.GetPayload(frame);
    const uint32_t far = FarEnd(command.group);
    // Attached equipment gets the frame exactly as the host sent it, without check bytes; these
    // are added only on the way up to a host. It needs this link to be running, whatever the far
    // link does.
    if (equipment[command.group]) {
        if (link->running)
            equipment[command.group](frame);
        else
            logger.Warning("HDLC frame of %u bytes on link %u lost: the link is stopped",
                           unsigned(frame.GetSize()), unsigned(command.group));
    } else if (Carries(command.group)) {
        // The frame appears as received on the far link before the sending link gets its
        // confirmation.
        Emit(E::HDLC_DATA_RECV, far, 0, WithCheckBytes(frame));
        Report(rozozi::fstring("HDLC frame of %u bytes relayed from link %u to link %u",
                               unsigned(frame.GetSize()), unsigned(command.group), unsigned(far))
                   .c_str());
    } else {
        logger.Warning("HDLC frame of %u bytes on link %u lost: the line is down",
                       unsigned(frame.GetSize()), unsigned(command.group));
        Report(rozozi::fstring("HDLC frame of %u bytes on link %u lost: the line is down",
                               unsigned(frame.GetSize()), unsigned(command.group))
                   .c_str());
    }
    // The controller confirms every frame it has queued, carried or not.
    Emit(E::HDLC_DATA_CONF, command.group, 0, rozozi::KPlainData<uint8_t>(0));
}

// ---- DSP ------------------------------------------------------------------------

void KSimulatedModule::DspSendDtmf(const comm::KEnvelope& command) {
    if (!DeviceChannelOf(command))
        return;
    KRiviz::KGenerateDtmfMsg dtmf;
    command.GetPayload(dtmf);
    logger.Info("DTMF \"%s\" on channel %u (%u/%u ms)", dtmf.digits.c_str(), unsigned(command.id),
                unsigned(dtmf.toneTime), unsigned(dtmf.pauseTime));
    // Sent at once, without waiting for the tone and pause times to pass.
    Emit(E::DSP_DTMF_SEND_FINISH, 0, command.id);
}

// The MFC detector of a timeslot listens while its call is configured.
void KSimulatedModule::DspConfigureMfc(const comm::KEnvelope& command) {
    if (!DeviceChannelOf(command))
        return;
    KRiviz::KMfcConfigureData mode;
    command.GetPayload(mode);
    KLink& link = links[command.id / ChannelsPerLink];
    const uint32_t position = command.id % ChannelsPerLink;
    // Taken before the mode is overwritten, so that only a switch from off to on reports a tone
    // already sounding. Changing from one active mode to another does not report it twice.
    const bool wasOn = link.mfcDetection[position];
    link.mfcDetection[position] = mode.mode != KRiviz::KMfcConfigureData::NoCall;
    logger.Info("MFC detection mode %u on channel %u", unsigned(mode.mode), unsigned(command.id));
    if (!wasOn && link.mfcDetection[position] && link.arrivingMfc[position] != 0) {
        KRiviz::KGenerateMfcData heard;
        heard.digit = link.arrivingMfc[position];
        Emit(E::DSP_MFC_DETECTED, 0, command.id, heard);
        Report(rozozi::fstring("MFC %u already arriving is detected on channel %u",
                               unsigned(heard.digit), unsigned(command.id))
                   .c_str());
    }
}

// An MFC tone (0: the tone ends) sent on a timeslot is heard by the same
// timeslot of the far link, whose detector reports its start and its end.
void KSimulatedModule::DspSendMfc(const comm::KEnvelope& command) {
    // Also guards the division below: a channel number in range gives a link that exists. With 30
    // channels per link, channel 34 is position 4 of link 1.
    if (!DeviceChannelOf(command))
        return;
    KRiviz::KGenerateMfcData tone;
    command.GetPayload(tone);
    const uint32_t link = command.id / ChannelsPerLink;
    const uint32_t position = command.id % ChannelsPerLink;
    // Equipment hears the tone if the link runs; the far link's detector is not consulted.
    if (const auto& cabled = signalling[link]; cabled.tone) {
        if (!links[link].running) {
            logger.Info("MFC %u on channel %u not carried: the link is stopped",
                        unsigned(tone.digit), unsigned(command.id));
            return;
        }
        cabled.tone(position, tone.digit);
        Report(rozozi::fstring("MFC %u of channel %u reaches the equipment", unsigned(tone.digit),
                               unsigned(command.id))
                   .c_str());
        return;
    }
    const uint32_t far = FarEnd(link);
    // Recorded before the detector is looked at, so a detector switched on while the tone lasts
    // still hears it. A digit of zero clears the record, and so does a line that does not carry.
    links[far].arrivingMfc[position] = Carries(link) ? tone.digit : 0;
    if (!Carries(link) || !links[far].mfcDetection[position]) {
        logger.Info("MFC %u on channel %u not detected: %s", unsigned(tone.digit),
                    unsigned(command.id), Carries(link) ? "no detector on" : "the line is down");
        return;
    }
    KRiviz::KGenerateMfcData heard;
    heard.digit = tone.digit;
    // The same position on the far link, counted across the module: with 30 channels per link, a
    // tone sent on channel 4 of link 0 to link 1 is detected on channel 34.
    Emit(E::DSP_MFC_DETECTED, 0, far * ChannelsPerLink + position, heard);
    Report(rozozi::fstring("MFC %u of channel %u reaches channel %u", unsigned(tone.digit),
                           unsigned(command.id), unsigned(far * ChannelsPerLink + position))
               .c_str());
}

void KSimulatedModule::DspSendFrequency(const comm::KEnvelope& command) {
    if (!DeviceChannelOf(command))
        return;
    KRiviz::KFrequencyData tone;
    command.GetPayload(tone);
    logger.Info("Tone of %u Hz for %u ms on channel %u", unsigned(tone.frequency),
                unsigned(tone.duration), unsigned(command.id));
    // The end is announced at once, whatever duration was asked for.
    Emit(E::DSP_GENERATION_FINISH, 0, command.id);
}

void KSimulatedModule::DspSendFsk(const comm::KEnvelope& command) {
    if (!DeviceChannelOf(command))
        return;
    KRiviz::KGenerateFSKMsg fsk;
    command.GetPayload(fsk);
    logger.Info("FSK of %u bytes on channel %u", unsigned(fsk.data.GetSize()),
                unsigned(command.id));
    Emit(E::DSP_FSK_GENERATED, 0, command.id);
}

// Generation that runs until cleared and DSP settings: taken, nothing to
// answer (the DSP answers only the end of a finite generation).
void KSimulatedModule::DspAccepted(const comm::KEnvelope& command) {
    // Only the channel number is checked. The payload is not decoded, so a malformed one passes
    // unnoticed here.
    if (!DeviceChannelOf(command))
        return;
    logger.Info("%s on channel %u accepted (no audio is generated)", NameOf(command.code).c_str(),
                unsigned(command.id));
}

void KSimulatedModule::DspProfileConfig(const comm::KEnvelope& command) {
    rozozi::KBufferHolder block;
    command.GetPayload(block);
    // The slot comes in the id and the block must have the exact size. What is in the block is not
    // examined or kept.
    if (command.id >= ProfileSlots || block.GetSize() != DetectionBlockSize) {
        Refuse(command, rozozi::fstring("detection profile slot %u of %u bytes (slots 0 to %u of "
                                        "%u bytes)",
                                        unsigned(command.id), unsigned(block.GetSize()),
                                        unsigned(ProfileSlots - 1), unsigned(DetectionBlockSize))
                            .c_str());
        return;
    }
    logger.Info("Detection profile slot %u loaded", unsigned(command.id));
}

void KSimulatedModule::DspCustomToneConfig(const comm::KEnvelope& command) {
    DspDefs::CustomDetectionTone tone;
    command.GetPayload(tone);
    if (command.id >= CustomToneSlots) {
        Refuse(command, "Invalid object");
        return;
    }
    logger.Info("Custom tone slot %u: %u Hz", unsigned(command.id), unsigned(tone.Frequency));
}

void KSimulatedModule::DspSetChannelProfile(const comm::KEnvelope& command) {
    if (!DeviceChannelOf(command))
        return;
    rozozi::KPlainData<uint32_t> slot;
    command.GetPayload(slot);
    // Checks the range of the slot only; a slot that no profile was loaded into is accepted as
    // well.
    if (slot.value >= ProfileSlots) {
        Refuse(command, "Invalid object");
        return;
    }
    logger.Info("Channel %u uses detection profile slot %u", unsigned(command.id),
                unsigned(slot.value));
}

// The command's fields are ignored: one answer covers the module, giving its channel count and a
// chip state of not present.
void KSimulatedModule::EchoCancellerRetrieve(const comm::KEnvelope&) {
    KRiviz::KEchoInfoData info;
    info.channelType = KRiviz::KChannelType::E1T1;
    info.second = ChannelCount;
    info.chipState = KRiviz::KEchoInfoData::NotPresent;
    Emit(E::ECHOCANCELLER_INFO, 0, 0, info);
}

// Only records the reason. Answering the command and pausing before the next announcement are done
// by KModuleClient::Receive, after this returns.
void KSimulatedModule::Terminate(const comm::KEnvelope& command) {
    rozozi::kstring reason;
    command.GetPayload(reason);
    logger.Warning("TERMINATE message: %s", reason.c_str());
    Report(std::string("terminated by the host: ") + reason.c_str());
}

// ---- The cable ------------------------------------------------------------------

KSimulatedModule::KLink* KSimulatedModule::LinkOf(const comm::KEnvelope& command) {
    if (command.group < LinkCount)
        return &links[command.group];
    Refuse(command, "Invalid object");
    return nullptr;
}

// The check for commands that address a channel across the module rather than a position on a
// link. It refuses by itself, so callers just return on false.
bool KSimulatedModule::DeviceChannelOf(const comm::KEnvelope& command) {
    if (command.id < ChannelCount)
        return true;
    Refuse(command, "Invalid object");
    return false;
}

bool KSimulatedModule::Carries(uint32_t from) const {
    // A link cabled to equipment is no longer cabled to its far link.
    const uint32_t far = FarEnd(from);
    // Both ends must be running, and equipment on either end breaks the pair. This goes by
    // running, not by up, so it can be used while SettleLink is still working out which links are
    // up.
    return links[from].running && links[far].running && !Cabled(from) && !Cabled(far);
}

bool KSimulatedModule::Receives(uint32_t link) const {
    // Attached equipment counts as a signal that is always there, so such a link comes up as soon
    // as it is started. Any other link needs its far end running too.
    return Cabled(link) ? true : Carries(FarEnd(link));
}

// Brings everything derived back in line after a link was started, stopped or configured. All
// links are gone through because a change at one end shows at the other. Start one link of an
// uncabled pair and it reports loss of signal; start the second and both report no alarm and come
// up.
void KSimulatedModule::Settle(uint32_t always) {
    for (uint32_t n = 0; n < LinkCount; ++n)
        SettleLink(n, n == always);
    // Follows the link pass, so the host hears that a link is up before it gets that link's CAS
    // bits.
    for (uint32_t n = 0; n < LinkCount; ++n)
        SettleCas(n);
    // Last, because it chooses among the links whose up flag the first loop has just set.
    SettleClock();
}

void KSimulatedModule::SettleLink(uint32_t index, bool always) {
    KLink& link = links[index];
    if (!link.running) {
        // A stopped framer reports nothing; the host hears it went down.
        if (link.up)
            Emit(E::LINK_DEACTIVATED, index, 0);
        // Set only if the link has been settled while running. Without this test each later pass
        // would report the stopped link again.
        if (link.reported != NotReported)
            Report(rozozi::fstring("link %u stopped", unsigned(index)).c_str());
        link.up = false;
        receiving[index] = false;
        link.reported = NotReported;
        // A tone does not outlive the line: a detector switched on after a restart must not report
        // one from before the stop.
        link.arrivingMfc.fill(0);
        return;
    }
    const uint32_t status = Receives(index) ? NoAlarm : SignalLoss;
    const bool changed = status != link.reported;
    // The status goes out before LINK_ACTIVATED or LINK_DEACTIVATED. A link started without a
    // signal gets the status alone, since it was never up.
    if (changed || always) {
        KRiviz::KLinkStatusMsg message;
        message.status = status;
        Emit(E::LINK_STATUS, index, 0, message);
        link.reported = status;
    }
    if (status != NoAlarm && changed)
        Report(rozozi::fstring("link %u down (LOS)", unsigned(index)).c_str());
    const bool up = status == NoAlarm;
    if (!up)
        link.arrivingMfc.fill(0);
    if (up == link.up)
        return;
    // Both flags are set before the event is emitted, so a frame that equipment sends in response
    // to the activation is already accepted by FromEquipment.
    link.up = up;
    receiving[index] = up;
    Emit(up ? E::LINK_ACTIVATED : E::LINK_DEACTIVATED, index, 0);
    if (up)
        Report(rozozi::fstring("link %u up", unsigned(index)).c_str());
}

void KSimulatedModule::SettleCas(uint32_t index) {
    KLink& link = links[index];
    const KLink& far = links[FarEnd(index)];
    // Asks whether the far link's signal reaches this one, the direction the bits travel in here.
    const bool carried = Carries(FarEnd(index));
    // Signalling equipment always sends its bits; a stopped framer hears none.
    const bool fromEquipment = signalling[index].lineBits != nullptr;
    for (uint32_t p = 0; p < ChannelsPerLink; ++p) {
        // A stopped link reads zeros. This also resets what was received, so after a restart any
        // bits other than zero count as changes and the host hears them again.
        const uint8_t bits = fromEquipment ? (link.running ? link.equipmentCas[p] : 0)
                             : carried     ? far.sentCas[p]
                                           : 0;
        if (bits == link.receivedCas[p])
            continue;
        // Updated even if no event follows, because CasGetState answers from it.
        link.receivedCas[p] = bits;
        // Only a framer with CAS enabled watches the signalling timeslot.
        if (link.running && link.config.cas)
            Emit(E::CAS_STATE, index, p, rozozi::KPlainData<uint8_t>(bits));
    }
}

void KSimulatedModule::SettleClock() {
    // Holdover doubles as nothing found. The loop ends at the first hit, so the lowest numbered
    // link that is up and configured to give the clock wins, and a lower link coming up takes the
    // clock over from a higher one.
    uint32_t candidate = Holdover;
    for (uint32_t n = 0; n < LinkCount && candidate == Holdover; ++n)
        if (links[n].up && links[n].config.clockFromLine)
            candidate = n;
    // Free run lasts until a link has been used; after that, holdover.
    if (candidate == syncReference || (candidate == Holdover && syncReference == FreeRun))
        return;
    // Remembered so that the host hears of a change once. If link 0 gives the clock and goes down
    // while link 1 can give it, the module moves straight to link 1 with no holdover event
    // between.
    syncReference = candidate;
    if (candidate == Holdover) {
        Emit(E::HOLDOVER_MODE, 0, 0);
        Report("clock in holdover");
    } else {
        Emit(E::LINE_SYNC_MODE, 0, candidate);
        Report(rozozi::fstring("clock follows link %u", unsigned(candidate)).c_str());
    }
}

// ---- Output ---------------------------------------------------------------------

void KSimulatedModule::Emit(uint16_t code, uint32_t group, uint32_t id,
                            const rozozi::KSerializable& payload) {
    // Every event passes this gate, so handlers and Settle functions need not ask whether a host
    // is there. An event held back is dropped, not queued.
    if (hostPresent)
        emit(KRiviz::KRivizEnvelope(code, group, id, payload));
}

void KSimulatedModule::Emit(uint16_t code, uint32_t group, uint32_t id) {
    Emit(code, group, id, rozozi::KEmptyData());
}

void KSimulatedModule::Report(const std::string& line) {
    // The reporter is optional; without one the line is dropped.
    if (report)
        report(line);
}

// A refusal goes to the log and the report only. No event tells the host that its command was not
// carried out.
void KSimulatedModule::Refuse(const comm::KEnvelope& command, const std::string& reason) {
    logger.Warning("%s refused: %s (%s)", NameOf(command.code).c_str(), reason.c_str(),
                   command.GetDescription());
    Report("refused " + NameOf(command.code) + " " + command.GetDescription() + ": " + reason);
}

}  // namespace modulesim
