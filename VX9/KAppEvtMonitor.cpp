#include "VX9/KAppEvtMonitor.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "VX9/KApiNames.h"
#include "VX9/KMonitorRendering.h"

namespace {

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
        for (size_t n = 0; n < kApiEventNameCount; ++n)
            Events()[kApiEventNames[n].code] = kApiEventNames[n].name;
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

    // Asked before a line is borrowed: with Trace off an event costs no
    // buffer of the thread's.
    if (!IsActive(klTrace)) return;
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
