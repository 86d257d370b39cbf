#include "VX9/KAppCmdMonitor.h"

#include <algorithm>
#include <cinttypes>
#include <mutex>
#include <optional>
#include <cstring>

#include "ROzozi/KParser.h"
#include "VX9/KApiNames.h"
#include "VX9/KDefinitionRows.h"
#include "VX9/KMonitorRendering.h"

namespace {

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
        for (size_t n = 0; n < kApiCommandNameCount; ++n)
            Commands()[kApiCommandNames[n].code] = kApiCommandNames[n].name;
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
