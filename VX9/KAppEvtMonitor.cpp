#include "VX9/KAppEvtMonitor.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "VX9/KMonitorRendering.h"

namespace {

struct KNameRow {
    unsigned int code;
    const char* name;
};

const KNameRow kEventNames[] = {
    {1, "EV_CHANNEL_FREE"},
    {3, "EV_CONNECT"},
    {4, "EV_DISCONNECT"},
    {5, "EV_CALL_SUCCESS"},
    {6, "EV_CALL_FAIL"},
    {7, "EV_NO_ANSWER"},
    {8, "EV_BILLING_PULSE"},
    {9, "EV_SEIZE_SUCCESS"},
    {10, "EV_SEIZE_FAIL"},
    {11, "EV_SEIZURE_START"},
    {12, "EV_CAS_LINE_STT_CHANGED"},
    {13, "EV_CAS_MFC_RECV"},
    {14, "EV_NEW_CALL"},
    {15, "EV_USER_INFORMATION"},
    {16, "EV_DIALED_DIGIT"},
    {17, "EV_SIP_REGISTER_INFO"},
    {18, "EV_RING_DETECTED"},
    {19, "EV_ISDN_SUBADDRESSES"},
    {22, "EV_CALL_HOLD_START"},
    {23, "EV_CALL_HOLD_STOP"},
    {24, "EV_SS_TRANSFER_FAIL"},
    {25, "EV_FLASH"},
    {26, "EV_ISDN_PROGRESS_INDICATOR"},
    {27, "EV_CT_TRANSFER_SUCCESS"},
    {28, "EV_CT_TRANSFER_FAIL"},
    {29, "EV_SIP_INVITE"},
    {30, "EV_SIP_CANCEL"},
    {31, "EV_USER_INFORMATION_EX"},
    {32, "EV_DTMF_DETECTED"},
    {33, "EV_DTMF_SEND_FINISH"},
    {34, "EV_AUDIO_STATUS"},
    {35, "EV_CADENCE_RECOGNIZED"},
    {36, "EV_END_OF_STREAM"},
    {37, "EV_PULSE_DETECTED"},
    {38, "EV_POLARITY_REVERSAL"},
    {39, "EV_CALL_ANSWER_INFO"},
    {40, "EV_COLLECT_CALL"},
    {41, "EV_SIP_DTMF_DETECTED"},
    {42, "EV_SIP_DATA"},
    {43, "EV_FSK_SEND_FINISH"},
    {44, "EV_ISDN_QUEUE_STATUS"},
    {45, "EV_HMP_ANALYTICS_DETECTION"},
    {46, "EV_ISUP_PROGRESS_INDICATOR"},
    {48, "EV_CHANNEL_FAIL"},
    {49, "EV_REFERENCE_FAIL"},
    {50, "EV_INTERNAL_FAIL"},
    {51, "EV_HARDWARE_FAIL"},
    {52, "EV_LINK_STATUS"},
    {53, "EV_PHYSICAL_LINK_UP"},
    {54, "EV_PHYSICAL_LINK_DOWN"},
    {64, "EV_VOIP_SEIZURE"},
    {65, "EV_SEIZURE"},
    {66, "EV_RECV_FROM_MODEM"},
    {67, "EV_NEW_SMS"},
    {68, "EV_SMS_INFO"},
    {69, "EV_SMS_DATA"},
    {70, "EV_SMS_SEND_RESULT"},
    {71, "EV_CALL_MPTY_START"},
    {72, "EV_CALL_MPTY_STOP"},
    {73, "EV_GSM_COMMAND_STATUS"},
    {80, "EV_FAX_CHANNEL_FREE"},
    {81, "EV_FAX_FILE_SENT"},
    {82, "EV_FAX_FILE_FAIL"},
    {83, "EV_FAX_PAGE_CONFIRMATION"},
    {84, "EV_FAX_TX_TIMEOUT"},
    {85, "EV_FAX_REMOTE_INFO"},
    {86, "EV_ATTENDED_TRANSFER_PROCEEDING"},
    {87, "EV_ATTENDED_TRANSFER_FAIL"},
    {88, "EV_ATTENDED_TRANSFER_SUCCESS"},
    {89, "EV_SEVRANO_STATUS"},
    {90, "EV_TDD_CHAR_DETECTED"},
    {91, "EV_TDD_MSG_SENT"},
    {92, "EV_TONE_BEGIN"},
    {93, "EV_TONE_END"},
    {94, "EV_HMP_TONE_BEGIN"},
    {95, "EV_HMP_TONE_END"},
    {96, "EV_WATCHDOG_COUNT"},
    {97, "EV_UNATTENDED_TRANSFER_FAIL"},
    {98, "EV_UNATTENDED_TRANSFER_SUCCESS"},
    {99, "EV_HMP_DTMF_DETECTED"},
    {100, "EV_SIP_TRANSFER_RECEIVED"},
    {101, "EV_SIP_PROGRESS_INDICATOR"},
    {103, "EV_SWITCH_TO_T38"},
    {104, "EV_SIP_MEDIA_START"},
    {105, "EV_SIP_MESSAGE_SUMMARY_INFO"},
    {106, "EV_SIP_INFO"},
    {112, "EV_SIP_MESSAGE_SUMMARY_NOTIFICATION"},
    {113, "EV_SIM_SELECTION_FINISHED"},
    {114, "EV_SWITCH_TO_T38_RESULT"},
    {115, "EV_NEW_USSD"},
    {116, "EV_USSD_SEND_RESULT"},
    {117, "EV_SIP_HEADER_EXTENSIONS"},
    {118, "EV_SIP_OPTIONS_RESULT"},
    {119, "EV_SIP_REGISTER"},
    {120, "EV_GSM_MISSED_CALL"},
    {121, "EV_GSM_CALL_WAITING_STATUS"},
    {122, "EV_SIP_DTMF_SEND_FINISH"},
    {123, "EV_SIP_SDP_UPDATED"},
    {124, "EV_SIP_SDP_UPDATE_RESULT"},
    {125, "EV_SIP_TRANSFER_RESULT"},
    {126, "EV_SIP_MESSAGE"},
    {127, "EV_SIP_TRYING"},
    {239, "EV_CLIENT_DISCONNECT"},
    {240, "EV_CLIENT_RECONNECT"},
    {241, "EV_CLIENT_AUDIOLISTENER_TIMEOUT"},
    {242, "EV_CLIENT_BUFFERED_AUDIOLISTENER_OVERFLOW"},
    {244, "EV_DISK_IS_FULL"},
    {245, "EV_DEVICE_STATUS_CHANGED"},
    {246, "EV_CONFIG_RELOADED"},
    {256, "--LOG UPDATE EVT--"},
    {514, "EV_HDLC_DATA_RECV"},};

const char strSeizeFail[8][50] = {"",
                                  "ksfChannelLocked",
                                  "ksfIncomingChannel",
                                  "ksfChannelBusy",
                                  "ksfDoubleSeizure",
                                  "Unknown Value: 0x5",
                                  "ksfCongestion",
                                  "ksfNoDialTone"};
const char strChannelFail[6][50] = {"", "kfcRemoteFail", "kfcLocalFail", "kfcRemoteLock",
                                    "kfcLineSignalFail", "kfcAcousticSignalFail"};
const char strInternalFail[9][50] = {"",
                                     "kifInterruptCtrl",
                                     "kifCommunicationFail",
                                     "kifProtocolFail",
                                     "kifInternalBuffer",
                                     "kifMonitorBuffer",
                                     "kifInitialization",
                                     "kifInterfaceFail",
                                     "kifClientCommFail"};
const char strCallAnswerInfo[6][30] = {"kcsiHumanAnswer",         "kcsiAnsweringMachine",
                                       "kcsiCellPhoneMessageBox", "kcsiUnknown",
                                       "kcsiCarrierMessage",      "kcsiFaxMachine"};
const char strIsdnLinkThreshold[2][30] = {"kiltNormal", "kiltWarningThresholdReached"};
const char strHMPAnalyticsClassification[12][50] = {
    "khacVoiceMail",           "khacAnsweringMachine",         "khacInterceptionSignaling",
    "khacInterceptionAnnouncement", "khacForwardAnnouncement", "khacUnknownAnnouncement",
    "khacPortabilityIdentification", "khacRingbackSignal",     "khacShortHumanAnswer",
    "khacLongHumanAnswer",     "khacFax",                      "khacNoSpeech"};
const char strFaxResult[11][50] = {"kfaxrEndOfTransmission",   "kfaxrStoppedByCommand",
                                   "kfaxrProtocolTimeout",     "kfaxrProtocolError",
                                   "kfaxrRemoteDisconnection", "kfaxrFileError",
                                   "kfaxrUnknown",             "kfaxrEndOfReception",
                                   "kfaxrCompatibilityError",  "kfaxrQualityError",
                                   "kfaxrChannelReleased"};
const char strDetectionTone[7][30] = {"ktoneSilence", "ktoneCallProgr", "ktoneInterception", "ktoneFax",
                                      "ktoneVoice",   "ktoneCustom",    "ktoneAutoSingleFrequency"};

constexpr int kEvRecvFromModem = 66;
constexpr int kEvPingAnswer = 4098;
constexpr unsigned kOptionAudioEvent = 1;
constexpr unsigned kOptionModemEvent = 2;

// "(%s - %d)" of the table text when a lies in [first, last], else "(%d)".
template <size_t N, size_t W>
void NamedOrNumber(KLogBuilder& line, int a, const char (&table)[N][W], int first) {
    if (a >= first && a < static_cast<int>(N))
        line.Log("(%s - %d)", table[a], a);
    else
        line.Log("(%d)", a);
}

const char* HardwareFailText(int a) {
    switch (a) {
        case 0: return " - Link failure. addinfo: 0x%X obj: %d";
        case 10000: return " - Link monitor failure. addinfo: 0x%X obj: %d";
        case 20000: return " - Firmware failure. addinfo: 0x%X obj: %d";
        case 30000: return " - VX9 failure. addinfo: 0x%X obj: %d";
        case 40000: return " - H100 failure. addinfo: 0x%X obj: %d";
        case 100000: return " - Channel failure. addinfo: 0x%X obj: %d";
        case 1000000000: return " - Board failure. addinfo: 0x%X obj: %d";
        default: return " - AddInfo: (0x%X) - obj: %d";
    }
}

// How the parameters of the commonest events are shown, by code; the rest
// (kShapeOther) have a rendering of their own or none.
enum KShape : uint8_t { kShapeOther, kShapeText, kShapeInfoAndText, kShapeInfo, kShapeHex, kShapeChar };

struct KShapeRow {
    KShape shape;
    std::initializer_list<int> codes;
};

constexpr int kShapedCodes = 515;

const std::array<KShape, kShapedCodes>& Shapes() {
    static const std::array<KShape, kShapedCodes> shapes = [] {
        const KShapeRow rows[] = {
            {kShapeText, {3, 22, 23, 66, 68, 69, 71, 72, 81, 82, 85, 100, 101, 106, 112, 113, 114,
                          115, 119, 120, 121, 123, 124, 125, 126, 514}},
            {kShapeInfoAndText, {4, 5, 6, 14, 17, 29, 30, 70, 105, 117, 118}},
            {kShapeInfo, {11, 13, 73, 116}},
            {kShapeHex, {12, 26, 34}},
            {kShapeChar, {16, 32, 35, 37, 41, 90, 99}},
        };
        std::array<KShape, kShapedCodes> made{};
        for (const KShapeRow& row : rows)
            for (int code : row.codes)
                made[static_cast<size_t>(code)] = row.shape;
        return made;
    }();
    return shapes;
}

KShape ShapeOf(int code) {
    return code >= 0 && code < kShapedCodes ? Shapes()[static_cast<size_t>(code)] : kShapeOther;
}

}  // namespace

int (*KAppEvtMonitor::DeviceTypeOf)(int) = nullptr;

void VerboseEvent(int object, VX9_EVENT* e, KLogBuilder& line) {
    const int a = e->AddInfo;
    const size_t size = e->ParamSize > 0 && e->Params ? static_cast<size_t>(e->ParamSize) : 0;
    const unsigned char* block = static_cast<const unsigned char*>(e->Params);
    // Only the events that show their parameters as text make it.
    const auto text = [&] { return vx9monitor::BoundedText(e->Params, size); };
    const int code = e->Code;

    const KShape shape = ShapeOf(code);
    if (shape != kShapeOther) {
        switch (shape) {
            case kShapeText: line.Log("(%s)", text().c_str()); break;
            case kShapeInfoAndText: line.Log("(%d, [%s])", a, text().c_str()); break;
            case kShapeInfo: line.Log("(%d)", a); break;
            case kShapeHex: line.Log("(0x%X)", a); break;
            case kShapeChar: line.Log("(%c)", a); break;
            default: break;
        }
    } else {
        switch (code) {
            case 10: NamedOrNumber(line, a, strSeizeFail, 1); break;
            case 19:
                if (size >= vx9monitor::SubaddressBlockSize) vx9monitor::RenderSubaddresses(block, line, " - ");
                break;
            case 39: NamedOrNumber(line, a, strCallAnswerInfo, 0); break;
            case 42:
                if (size >= 4) {
                    line.Log("(%d,", vx9monitor::Int32At(block, 0));
                    vx9monitor::RenderCountedBytes(block, size, line);
                    line.Log(")");
                }
                break;
            case 44: NamedOrNumber(line, a, strIsdnLinkThreshold, 0); break;
            case 45:
                if (a >= 0 && a < 12)
                    line.Log("(%s - %d", strHMPAnalyticsClassification[a], a);
                else
                    line.Log("(%d", a);
                line.Log(", [%s])", text().c_str());
                break;
            case 48:
                if (a >= 1 && a <= 5)
                    line.Log("(%s - 0x%02X)", strChannelFail[a], a);
                else
                    line.Log("(0x%02X)", a);
                break;
            case 49: line.Log(" - lost network reference of the master CTBus board. Device: %d", object); break;
            case 50: NamedOrNumber(line, a, strInternalFail, 1); break;
            case 51: line.Log(HardwareFailText(a), a, object); break;
            case 65: {
                rozozi::kstring at21 = size > 21 ? vx9monitor::BoundedText(block + 21, size - 21) : "";
                line.Log("(%d,%s,%s)", a, at21.c_str(), text().c_str());
                break;
            }
            case 80: NamedOrNumber(line, a, strFaxResult, 0); break;
            case 89: line.Log("(%s)", a ? "available" : "not available"); break;
            case 92: case 93: case 94: case 95:
                if (a >= 0 && a < 7)
                    line.Log("(%d-%s)", a, strDetectionTone[a]);
                else
                    line.Log("(%d)", a);
                line.Log("[%s]", text().c_str());
                break;
            case 245: line.Log("(%s)", a ? "up" : "down"); break;
            default: break;
        }
    }
    if (KAppEvtMonitor::DeviceTypeOf) {
        int type = KAppEvtMonitor::DeviceTypeOf(e->DeviceId);
        if (type == 3 || type == 24) line.Log(" - ObjInfo=%d", e->ObjectInfo);
    }
}

KAppEvtMonitor::KAppEvtMonitor() : KLogger(klsIntfVX9, -1, "VX9-I", "vx9_intf", 0, false) { InitEvt(); }

KAppEvtMonitor::KAppEvtMonitor(KLogSource source, int options, const char* module, const char* logName,
                               int flags)
    : KLogger(source, options, module, logName, flags, false) {
    InitEvt();
}

std::map<unsigned int, rozozi::kstring>& KAppEvtMonitor::Events() {
    static std::map<unsigned int, rozozi::kstring> evts;
    return evts;
}

void KAppEvtMonitor::InitEvt() {
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (const KNameRow& row : kEventNames) Events()[row.code] = row.name;
    });
}

namespace {
// The context of an event's line is written without the formatter, as
// "%0*d" writes it, for the widths the log is configured with in practice.
bool IsPlainWidth(int width) { return width >= 0 && width <= 32; }

void AppendZeroPadded(std::string& out, int value, int width) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    const size_t length = static_cast<size_t>(written.ptr - digits);
    const size_t sign = value < 0 ? 1 : 0;
    out.append(digits, sign);
    if (length < static_cast<size_t>(width))
        out.append(static_cast<size_t>(width) - length, '0');
    out.append(digits + sign, length - sign);
}

// The name the table holds for an event code, or null for none; read in
// place, as the event log writes it for every event.
const char* TableName(unsigned int code) {
    KAppEvtMonitor::InitEvt();
    const auto& events = KAppEvtMonitor::Events();
    const auto it = events.find(code);
    return it == events.end() || it->second.empty() ? nullptr : it->second.c_str();
}
}  // namespace

rozozi::kstring KAppEvtMonitor::EventName(unsigned int code) {
    if (const char* name = TableName(code)) return name;
    return rozozi::fstring("EVENT 0x%02X", code);
}

void KAppEvtMonitor::LogEvent(int object, VX9_EVENT* e) {
    if (!e) return;
    if (e->DeviceId < 0 && e->ObjectType != VX9_OBJ_API) {
        Notice("Event 0x%02X AddInfo %02d: DEVICE < 0", e->Code, e->AddInfo);
        return;
    }
    if (e->Code == kEvPingAnswer) return;
    if (e->Code == kEvRecvFromModem && !IsOptionActive(GetSource(), kOptionModemEvent)) return;
    if (e->Code >= 92 && e->Code <= 95 && !IsOptionActive(GetSource(), kOptionAudioEvent)) return;

    KLogBuilder line(*this, klTrace);
    if (!line.IsActive()) return;
    // The context and the name in one formatting pass, the name not copied.
    const unsigned int code = static_cast<unsigned int>(e->Code);
    const char* name = TableName(code);
    const rozozi::kstring unnamed = name ? rozozi::kstring() : EventName(code);
    if (!name) name = unnamed.c_str();
    const bool plainWidths = IsPlainWidth(LOG_DEVICE_WIDTH) && IsPlainWidth(LOG_CHANNEL_WIDTH);
    switch (e->ObjectType) {
        case VX9_OBJ_CHANNEL:
            if (plainWidths) {
                line.text += "|D";
                AppendZeroPadded(line.text, e->DeviceId, LOG_DEVICE_WIDTH);
                line.text += " C";
                AppendZeroPadded(line.text, object, LOG_CHANNEL_WIDTH);
                line.text += "| <- ";
                line.text += name;
                break;
            }
            line.Log("|D%0*d C%0*d| <- %s", LOG_DEVICE_WIDTH, e->DeviceId, LOG_CHANNEL_WIDTH, object,
                     name);
            break;
        case VX9_OBJ_DEVICE:
            if (plainWidths) {
                line.text += "|D";
                AppendZeroPadded(line.text, e->DeviceId, LOG_DEVICE_WIDTH);
                line.text += "| <- ";
                line.text += name;
                break;
            }
            line.Log("|D%0*d| <- %s", LOG_DEVICE_WIDTH, e->DeviceId, name);
            break;
        case VX9_OBJ_LINK:
            line.Log("|D%0*d L%d| <- %s", LOG_DEVICE_WIDTH, e->DeviceId, object, name);
            break;
        default: line.Log("| <- %s", name); break;
    }
    VerboseEvent(object, e, line);
}
