#include "KIsdn/System/IsdnMonit.h"

#include <cstdarg>
#include <cstdio>

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMgr.h"
#include "ROzozi/kstring.h"

namespace {
struct Name {
    int value;
    const char* text;
};

constexpr Name kLapdFrames[] = {{0, "I"},       {1, "RR"},           {3, "UI"},          {5, "RNR"},
                                {9, "REJ"},     {15, "DM"},          {67, "DISC"},       {99, "UA"},
                                {111, "SABME"}, {135, "FRMR (F=1)"}, {151, "FRMR (F=0)"}};
constexpr Name kLapdStates[] = {{0, "RELEASED"},    {1, "ESTABLISHING"}, {2, "RELEASING"},
                                {3, "ESTABLISHED"}, {4, "TIMEOUT"},      {5, "PASSIVE"},
                                {6, "DISABLED"}};
constexpr Name kLapdReasons[] = {{0, "Invalid N(R)"},
                                 {1, "DM received"},
                                 {2, "FRMR recevied"},
                                 {3, "No peer response"},
                                 {4, "DISC received"},
                                 {5, "Remote link reset"},
                                 {6, "Local link reset"},
                                 {7, "TX queue overflow"},
                                 {8, "Physical link down"},
                                 {9, "Restart received"},
                                 {10, "No CHANNEL available"},
                                 {11, "Can't find call context"},
                                 {12, "SETUP received with already in use CRV"},
                                 {13, "No CALL available"},
                                 {14, "Data Link being resetted by timeout"}};
// The names of the message types the stack neither sends nor handles; those
// it does are named by their family (kQ931MsgTypeNames).
constexpr Name kQ931OtherMessages[] = {{33, "SUS REJ"}, {34, "RES REJ"},  {37, "SUS"},
                                       {38, "RES"},     {45, "SUS ACK"},  {46, "RES ACK"},
                                       {96, "SEGMENT"}, {121, "CONG CTL"}};
static_assert([] {
    for (const Name& other : kQ931OtherMessages)
        if (Q931CodeNameOf(kQ931MsgTypeNames, static_cast<uint8_t>(other.value)))
            return false;
    return true;
}());
constexpr Name kQ931Elements[] = {{4, "bearer cap"},      {8, "cause"},
                                  {16, "call id"},        {20, "call state"},
                                  {24, "channel id"},     {28, "facility"},
                                  {30, "prog ind"},       {32, "net spec fac"},
                                  {39, "notific ind"},    {40, "display"},
                                  {41, "date time"},      {44, "keypad fac"},
                                  {52, "signal"},         {64, "info rate"},
                                  {66, "tran delay"},     {67, "tran delay sel"},
                                  {74, "rev charge ind"}, {76, "connected number"},
                                  {108, "calling pn"},    {109, "calling ps"},
                                  {112, "called pn"},     {113, "called ps"},
                                  {116, "redir number"},  {120, "trans net sel"},
                                  {121, "restart ind"},   {124, "llc"},
                                  {125, "hlc"},           {126, "uu"},
                                  {127, "escape"},        {160, "more data"},
                                  {161, "send complete"}};

const char* Unknown(int value, char (&unknown)[8]) {
    snprintf(unknown, sizeof unknown, "0x%02X", static_cast<unsigned>(value) & 0xFFu);
    return unknown;
}

template <size_t N>
const char* NameIn(const Name (&table)[N], int value, char (&unknown)[8]) {
    for (const Name& name : table)
        if (name.value == value)
            return name.text;
    return Unknown(value, unknown);
}

constexpr const char* kSentMark = "-> ";
constexpr const char* kReceivedMark = "<- ";

void LinkLine(KLogger& log, int nai, const char* text) {
    IsdnMgr_log(log, klTrace, nai, -1, "%s", text);
}

void CallLine(KLogger& log, int nai, int callId, const char* text) {
    IsdnMgr_log(log, klTrace, nai, callId, "%s", text);
}

// Q.921 3.4: the fields of a frame header again, for display.
rozozi::kstring FrameText(int nai, bool sent, const uint8_t* h, uint32_t n) {
    if (n < 3)
        return "?";
    bool cr = (h[0] & 0x02) != 0;
    if (sent)
        cr = !cr;
    const bool command = IsdnMgr_findLink(nai) && IsdnMgr_ifIsPriNetwork(nai) ? !cr : cr;
    const bool iFrame = (h[2] & 0x01) == 0;
    const bool sFrame = (h[2] & 0x03) == 0x01;
    const uint32_t type = iFrame ? 0 : (h[2] & ~0x10u) & 0xFFu;
    const bool pf = (iFrame || sFrame) ? (n > 3 && (h[3] & 0x01)) : (h[2] & 0x10) != 0;
    rozozi::kstring text;
    text.Format("%s %s%s", IsdnMonit_lapdFrameName(static_cast<int>(type)),
                command ? "[C (P=" : "[R (F=", pf ? "1)" : "0)");
    if (iFrame && n > 3)
        text.AppendFormat(", N(S)=%3d, N(R)=%3d]", h[2] >> 1, h[3] >> 1);
    else if (sFrame && n > 3 && (type == 1 || type == 5 || type == 9))
        text.AppendFormat(", N(R)=%3d]", h[3] >> 1);
    else
        text += "]";
    return text;
}
}  // namespace

const char* IsdnMonit_lapdFrameName(int type) {
    static thread_local char unknown[8];
    return NameIn(kLapdFrames, type, unknown);
}
const char* IsdnMonit_lapdStateName(int state) {
    static thread_local char unknown[8];
    return NameIn(kLapdStates, state, unknown);
}
const char* IsdnMonit_lapdReasonName(int reason) {
    static thread_local char unknown[8];
    return NameIn(kLapdReasons, reason, unknown);
}
const char* IsdnMonit_q931MsgName(int type) {
    static thread_local char unknown[8];
    const char* name = type >= 0 && type <= 0xFF
                           ? Q931CodeNameOf(kQ931MsgTypeNames, static_cast<uint8_t>(type))
                           : nullptr;
    return name ? name : NameIn(kQ931OtherMessages, type, unknown);
}
const char* IsdnMonit_q931IeName(int id) {
    static thread_local char unknown[8];
    return NameIn(kQ931Elements, id, unknown);
}
const char* IsdnMonit_q931ReasonName(int reason) {
    static thread_local char unknown[8];
    const char* name = reason >= 0 && reason <= 0xFF
                           ? Q931CodeNameOf(kQ931LogReasonNames, static_cast<uint8_t>(reason))
                           : nullptr;
    return name ? name : Unknown(reason, unknown);
}

void IsdnMonit_lapdFrame(int nai, bool sent, const uint8_t* header, uint32_t headerLength,
                         const uint8_t* payload, uint32_t payloadLength) {
    KLogger& log = IsdnLog_lapd();
    if (!log.IsActive(klTrace))
        return;
    rozozi::kstring text(sent ? kSentMark : kReceivedMark);
    text += "LAPD MSG ";
    text += FrameText(nai, sent, header, headerLength);
    for (uint32_t i = 0; i < headerLength; ++i)
        text.AppendFormat(" %02X", header[i]);
    for (uint32_t i = 0; payload && i < payloadLength; ++i)
        text.AppendFormat(" %02X", payload[i]);
    LinkLine(log, nai, text.c_str());
}

void IsdnMonit_lapdState(int nai, int state) {
    if (IsdnLog_lapd().IsActive(klTrace))
        LinkLine(IsdnLog_lapd(), nai,
                 rozozi::fstring("LAPD STT %s", IsdnMonit_lapdStateName(state)).c_str());
}

void IsdnMonit_lapdLog(int nai, int reason) {
    if (IsdnLog_lapd().IsActive(klTrace))
        LinkLine(IsdnLog_lapd(), nai,
                 rozozi::fstring("LAPD LOG %s", IsdnMonit_lapdReasonName(reason)).c_str());
}

void IsdnMonit_q931Msg(int nai, int callId, bool sent, const uint8_t* data, uint32_t length) {
    KLogger& log = IsdnLog_q931();
    if (!log.IsActive(klTrace) || length < 5)
        return;
    rozozi::kstring text(sent ? kSentMark : kReceivedMark);
    text.AppendFormat("Q931 MSG [crv=%x] %s", (data[2] * 256u + data[3]) & 0x7FFFu,
                      IsdnMonit_q931MsgName(data[4]));
    for (uint32_t at = 5; at < length;) {
        const uint8_t id = data[at];
        if (id & 0x80) {
            text.AppendFormat("\n\t\t%s: [%02x] 0", IsdnMonit_q931IeName(id), id);
            ++at;
            continue;
        }
        if (at + 1 >= length || at + 2 + data[at + 1] > length)
            break;  // an element that runs past the message ends the line
        const uint8_t n = data[at + 1];
        text.AppendFormat("\n\t\t%s: [%02x] %d:", IsdnMonit_q931IeName(id), id, n);
        for (uint32_t i = 0; i < n; ++i)
            text.AppendFormat("%02x ", data[at + 2 + i]);
        at += 2u + n;
    }
    CallLine(log, nai, callId, text.c_str());
}

void IsdnMonit_q931Log(int nai, int callId, uint32_t callRef, Q931LogReason reason) {
    if (IsdnLog_q931().IsActive(klTrace))
        CallLine(IsdnLog_q931(), nai, callId,
                 rozozi::fstring("Q931 LOG [crv= %x] %s", callRef & 0x7FFFu,
                                 IsdnMonit_q931ReasonName(Q931Code(reason)))
                     .c_str());
}

void IsdnMonit_appInterface(const Q931Msg& record) {
    KLogger& log = IsdnLog_q931();
    if (!log.IsActive(klTrace))
        return;
    const char* direction = "ERROR";
    const char* name = "UNDEFINED SOURCE MODULE ON FormatAppInterface";
    char unknown[8];
    if (record.srcModule == imQ931 || record.srcModule == imUser) {
        direction = record.srcModule == imQ931 ? "Q931->CC" : "CC->Q931";
        name = IsdnUserRecordName(record.msgType);
        if (!name) {
            snprintf(unknown, sizeof unknown, "0x%02X", record.msgType);
            name = unknown;
        }
    }
    CallLine(log, record.nai, record.callId, rozozi::fstring("%s %s", direction, name).c_str());
}

void IsdnMonit_q931Trace(int nai, int callId, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    IsdnMgr_vlog(IsdnLog_q931(), klTrace, nai, callId, fmt, args);
    va_end(args);
}
