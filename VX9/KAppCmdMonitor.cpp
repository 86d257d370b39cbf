#include "VX9/KAppCmdMonitor.h"

#include <algorithm>
#include <cinttypes>
#include <mutex>
#include <optional>
#include <cstring>

#include "ROzozi/KParser.h"
#include "VX9/KDefinitionRows.h"
#include "VX9/KMonitorRendering.h"

namespace {

struct KNameRow {
    unsigned int code;
    const char* name;
};

const KNameRow kCommandNames[] = {
    {1, "CM_SEIZE"},
    {2, "CM_SYNC_SEIZE"},
    {3, "CM_SIP_REGISTER"},
    {4, "CM_DIAL_DTMF"},
    {5, "CM_DISCONNECT"},
    {6, "CM_CONNECT"},
    {7, "CM_PRE_CONNECT"},
    {8, "CM_CAS_CHANGE_LINE_STT"},
    {9, "CM_CAS_SEND_MFC"},
    {10, "CM_SET_FORWARD_CHANNEL"},
    {11, "CM_CAS_SET_MFC_DETECT_MODE"},
    {12, "CM_DROP_COLLECT_CALL"},
    {13, "CM_MAKE_CALL"},
    {14, "CM_RINGBACK"},
    {15, "CM_USER_INFORMATION"},
    {16, "CM_LOCK_INCOMING"},
    {17, "CM_UNLOCK_INCOMING"},
    {18, "CM_LOCK_OUTGOING"},
    {19, "CM_UNLOCK_OUTGOING"},
    {20, "CM_START_SEND_FAIL"},
    {21, "CM_STOP_SEND_FAIL"},
    {22, "CM_END_OF_NUMBER"},
    {23, "CM_SEND_SIP_DATA"},
    {24, "CM_SS_TRANSFER"},
    {25, "CM_GET_SMS"},
    {26, "CM_PREPARE_SMS"},
    {27, "CM_SEND_SMS"},
    {28, "CM_SEND_TO_MODEM"},
    {29, "CM_CHECK_NEW_SMS"},
    {30, "CM_ISDN_SEND_SUBADDRESSES"},
    {31, "CM_CT_TRANSFER"},
    {32, "CM_ATTENDED_TRANSFER_CALL"},
    {33, "CM_UNATTENDED_TRANSFER_CALL"},
    {34, "CM_SIP_ACCEPT_TRANSFER_CALL"},
    {36, "CM_CALL_HOLD_START"},
    {37, "CM_CALL_HOLD_STOP"},
    {38, "CM_ASSOCIATE_SIP_CHANNEL"},
    {39, "CM_CANCEL_SIP_CALL"},
    {40, "CM_SWITCH_TO_T38"},
    {41, "CM_SIP_MESSAGE_SUMMARY"},
    {42, "CM_SIP_RESET_CHANNEL"},
    {43, "CM_USER_INFORMATION_EX"},
    {44, "CM_SEND_USSD"},
    {45, "CM_SWITCH_TO_T38_RESPONSE"},
    {46, "CM_SIP_SEND_OPTIONS"},
    {47, "CM_SIP_REGISTER_RESPONSE"},
    {48, "CM_ENABLE_DTMF_SUPPRESSION"},
    {49, "CM_DISABLE_DTMF_SUPPRESSION"},
    {50, "CM_ENABLE_AUDIO_EVENTS"},
    {51, "CM_DISABLE_AUDIO_EVENTS"},
    {52, "CM_ENABLE_CALL_PROGRESS"},
    {53, "CM_DISABLE_CALL_PROGRESS"},
    {54, "CM_FLASH"},
    {55, "CM_ENABLE_PULSE_DETECTION"},
    {56, "CM_DISABLE_PULSE_DETECTION"},
    {57, "CM_ENABLE_ECHO_CANCELLER"},
    {58, "CM_DISABLE_ECHO_CANCELLER"},
    {59, "CM_ENABLE_AGC"},
    {60, "CM_DISABLE_AGC"},
    {61, "CM_ENABLE_HIGH_IMP_EVENTS"},
    {62, "CM_DISABLE_HIGH_IMP_EVENTS"},
    {64, "CM_ENABLE_CALL_ANSWER_INFO"},
    {65, "CM_DISABLE_CALL_ANSWER_INFO"},
    {66, "CM_START_SEVRANO"},
    {67, "CM_STOP_SEVRANO"},
    {68, "CM_PING_SEVRANO"},
    {69, "CM_START_WATCHDOG"},
    {70, "CM_STOP_WATCHDOG"},
    {71, "CM_NOTIFY_WATCHDOG"},
    {72, "CM_WATCHDOG_COUNT"},
    {73, "CM_CHECK_SEVRANO"},
    {74, "CM_HOLD_SWITCH"},
    {75, "CM_MPTY_CONF"},
    {76, "CM_MPTY_SPLIT"},
    {77, "CM_SIM_CARD_SELECT"},
    {78, "CM_ENABLE_HMP_ANALYTICS"},
    {79, "CM_DISABLE_HMP_ANALYTICS"},
    {80, "CM_START_FAX_TX"},
    {81, "CM_STOP_FAX_TX"},
    {82, "CM_ADD_FAX_FILE"},
    {84, "CM_START_FAX_RX"},
    {85, "CM_STOP_FAX_RX"},
    {90, "CM_ENABLE_TDD_DETECTION"},
    {91, "CM_DISABLE_TDD_DETECTION"},
    {92, "CM_SEND_TDD_MSG"},
    {96, "CM_MIXER"},
    {97, "CM_CLEAR_SWITCH"},
    {98, "CM_PLAY_FROM_FILE"},
    {99, "CM_RECORD_TO_FILE"},
    {100, "CM_PLAY_FROM_STREAM"},
    {101, "CM_INTERNAL_PLAY"},
    {102, "CM_STOP_PLAY"},
    {103, "CM_STOP_RECORD"},
    {104, "CM_PAUSE_PLAY"},
    {105, "CM_PAUSE_RECORD"},
    {106, "CM_RESUME_PLAY"},
    {107, "CM_RESUME_RECORD"},
    {108, "CM_INCREASE_VOLUME"},
    {109, "CM_DECREASE_VOLUME"},
    {110, "CM_LISTEN"},
    {111, "CM_STOP_LISTEN"},
    {112, "CM_PREPARE_FOR_LISTEN"},
    {113, "CM_PLAY_SOUND_CARD"},
    {114, "CM_STOP_SOUND_CARD"},
    {115, "CM_MIXER_CTBUS"},
    {116, "CM_PLAY_FROM_STREAM_EX"},
    {117, "CM_INTERNAL_PLAY_EX"},
    {118, "CM_ENABLE_PLAYER_AGC"},
    {119, "CM_DISABLE_PLAYER_AGC"},
    {120, "CM_START_STREAM_BUFFER"},
    {121, "CM_ADD_STREAM_BUFFER"},
    {122, "CM_STOP_STREAM_BUFFER"},
    {123, "CM_SEND_BEEP"},
    {124, "CM_SEND_BEEP_CONF"},
    {125, "CM_ADD_TO_CONF"},
    {126, "CM_REMOVE_FROM_CONF"},
    {127, "CM_RECORD_TO_FILE_EX"},
    {128, "CM_SET_LINE_CONDITION"},
    {129, "CM_SEND_LINE_CONDITION"},
    {130, "CM_SET_CALLER_CATEGORY"},
    {131, "CM_DIAL_MFC"},
    {144, "CM_SEND_TO_CTBUS"},
    {145, "CM_RECV_FROM_CTBUS"},
    {146, "CM_SEND_RANGE_TO_CTBUS"},
    {147, "CM_SETUP_H100"},
    {160, "CM_SET_VOLUME"},
    {161, "CM_START_CADENCE"},
    {162, "CM_STOP_CADENCE"},
    {163, "CM_SWITCH"},
    {164, "CM_HMP_ENABLE_DETECTION"},
    {165, "CM_HMP_DISABLE_DETECTION"},
    {166, "CM_PLAY"},
    {167, "CM_SET_INPUT_MODE"},
    {176, "CM_SIP_DIAL_DTMF"},
    {177, "CM_SIP_SEND_HEADER_EXTENSIONS"},
    {178, "CM_GSM_SET_PHONEBOOK"},
    {179, "CM_ISUP_RESET_CIRCUIT"},
    {180, "CM_GSM_SET_CALL_WAITING"},
    {181, "CM_GSM_GET_CALL_WAITING_STATUS"},
    {182, "CM_SIP_SDP_UPDATE"},
    {183, "CM_SIP_SDP_UPDATED_RESPONSE"},
    {184, "CM_SIP_MESSAGE"},
    {185, "CM_SIP_SEND_INFO"},
    {209, "CM_SEND_DTMF"},
    {210, "CM_STOP_AUDIO"},
    {240, "CM_HARD_RESET"},
    {241, "CM_RESET_LINK"},
    {242, "CM_CLEAR_LINK_ERROR_COUNTER"},
    {244, "CM_RESET_MODEM"},
    {245, "CM_ISDN_DISABLE_LINK"},
    {246, "CM_ISDN_ENABLE_LINK"},
    {247, "CM_CLEAR_CHANNEL_STATS"},
    {256, "-- LOG UPDATE CMD --"},
    {258, "-- CONFIGURATION RELOAD CMD -- "},
    {514, "CM_HDLC_SEND_DATA"},};

constexpr int kAddStreamBuffer = 121;
constexpr int kApiPing = 4097;
constexpr int kSendSipData = 23;
constexpr size_t kSipDataBlockSize = 252;

const unsigned char* Block(const VX9_COMMAND* c) { return static_cast<const unsigned char*>(c->Params); }

// The size of the binary parameter block of a command code: the smallest
// that a binary row of any command family gives the code, since the block
// is all that may be read; none when no family passes the code's parameters
// as a binary block.
std::optional<size_t> BinaryBlockSize(unsigned int code) {
    struct KFamily {
        const KDefRow* rows;
        size_t count;
    };
    static const KFamily families[] = {{kMixerCmdRows, kMixerCmdRowCount}, {kE1CmdRows, kE1CmdRowCount},
                                       {kFXCmdRows, kFXCmdRowCount},       {kGsmCmdRows, kGsmCmdRowCount},
                                       {kConfCmdRows, kConfCmdRowCount}};
    std::optional<size_t> size;
    for (const KFamily& family : families)
        for (size_t i = 0; i < family.count; ++i) {
            const KDefRow& row = family.rows[i];
            if (code < row.first || code > row.last || row.paramType != kptBinary) continue;
            size = std::min<size_t>(size.value_or(row.paramSize), row.paramSize);
        }
    return size;
}

// A binary block shown as the text it starts with, never read past its end.
void RenderBinaryAsText(const unsigned char* block, size_t size, KLogBuilder& line) {
    const char* text = reinterpret_cast<const char*>(block);
    line.text += KParser::RedactSecrets(rozozi::kstring(text, strnlen(text, size)).c_str());
}

void RenderParameters(const VX9_COMMAND* c, KLogBuilder& line) {
    const unsigned char* b = Block(c);
    switch (c->Code) {
        case 8: case 9: case 11: case 125: case 128: case 129: case 130:
            line.Log("%d", b[0]);
            break;
        case 10:
            line.Log("D%d C%d", vx9monitor::Int32At(b, 0), vx9monitor::Int32At(b, 4));
            break;
        case kSendSipData:
            line.Log("%d,", vx9monitor::Int32At(b, 0));
            vx9monitor::RenderCountedBytes(b, kSipDataBlockSize, line);
            break;
        case 30:
            vx9monitor::RenderSubaddresses(b, line, "");
            break;
        case 96: case 115:
            line.Log("T%d S%d I%d", vx9monitor::Int32At(b, 0), vx9monitor::Int32At(b, 4),
                     vx9monitor::Int32At(b, 8));
            break;
        case 100: case 116: case kAddStreamBuffer: {
            void* address;
            memcpy(&address, b, sizeof address);
            line.Log("0x%p, %u", address, static_cast<unsigned>(vx9monitor::Int32At(b, sizeof address)));
            break;
        }
        case 101: case 117: {
            uint64_t pid;
            void* address;
            memcpy(&pid, b, sizeof pid);
            memcpy(&address, b + sizeof pid, sizeof address);
            line.Log("Pid=%" PRIu64 ", 0x%p, %u", pid, address,
                     static_cast<unsigned>(vx9monitor::Int32At(b, sizeof pid + sizeof address)));
            break;
        }
        case 110: case 112:
            line.Log("%d", vx9monitor::Int32At(b, 0));
            break;
        case 144: case 145:
            line.Log("S%d TS%d E%d", vx9monitor::Int32At(b, 0), vx9monitor::Int32At(b, 4),
                     vx9monitor::Int32At(b, 8));
            break;
        case 209:
            line.Log("%c", b[0]);
            break;
        case 210:
            line.Log("pid=%d", static_cast<int>(reinterpret_cast<intptr_t>(c->Params)));
            break;
        default:
            if (const std::optional<size_t> size = BinaryBlockSize(c->Code)) {
                RenderBinaryAsText(b, *size, line);
                break;
            }
            // Parameter texts may carry credentials: never write those in clear.
            line.text += KParser::RedactSecrets(static_cast<const char*>(c->Params));
            break;
    }
}

}  // namespace

const char CommandResultNames[16][30] = {
    "ksSuccess",        "ksFail",          "ksTimeOut",      "ksBusy",
    "ksLocked",         "ksInvalidParams", "ksEndOfFile",    "ksInvalidState",
    "ksServerCommFail", "ksOverflow",      "ksUnderrun",     "ksNotFound",
    "ksNotAvailable",   "ksGeneralCommFail", "ksNotConnected", "ksUNDEFINED",
};

void KCommandLogger::LogResult(int result) {
    if (result == 0) return;
    if (result >= 1 && result <= 14)
        Log(" = %s", CommandResultNames[result]);
    else
        Log(" = InvalidReturnCode(%d)", result);
}

KAppCmdMonitor::KAppCmdMonitor() : KLogger(klsIntfVX9, -1, "VX9-I", "vx9_intf", 0, false) { InitCmd(); }

KAppCmdMonitor::KAppCmdMonitor(KLogSource source, int options, const char* module, const char* logName,
                               int flags)
    : KLogger(source, options, module, logName, flags, false) {
    InitCmd();
}

std::map<unsigned int, rozozi::kstring>& KAppCmdMonitor::Commands() {
    static std::map<unsigned int, rozozi::kstring> cmds;
    return cmds;
}

void KAppCmdMonitor::InitCmd() {
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (const KNameRow& row : kCommandNames) Commands()[row.code] = row.name;
    });
}

rozozi::kstring KAppCmdMonitor::CommandName(unsigned int code) {
    InitCmd();
    auto it = Commands().find(code);
    if (it == Commands().end() || it->second.empty()) return rozozi::fstring("COMMAND 0x%02X", code);
    return it->second;
}

void KAppCmdMonitor::VerboseCommand(int device, VX9_COMMAND* command, KLogBuilder& line) {
    line.Log("|D%0*d C%0*d| ", LOG_DEVICE_WIDTH, device, LOG_CHANNEL_WIDTH, command->Object);
    line.Log("-> %s", CommandName(command->Code).c_str());
    if (!command->Params) {
        if (command->Code == 10) line.Log("null");
        return;
    }
    line.Log("(");
    RenderParameters(command, line);
    line.Log(")");
}

void KAppCmdMonitor::LogCommand(int device, VX9_COMMAND* command, int result) {
    if (!command || command->Code == kAddStreamBuffer || command->Code == kApiPing) return;
    // Asked for every command: with Trace off no line is even begun.
    if (!IsActive(klTrace)) return;
    KCommandLogger line(*this, klTrace);
    if (!line.IsActive()) return;
    VerboseCommand(device, command, line);
    line.LogResult(result);
}
