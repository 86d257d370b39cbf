// The gateway's side of the stack's messages: stack management by code,
// session-control events through the checks they all pass and the table
// that names each code's handler.

#include <algorithm>
#include <iterator>

#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSscEvent.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSscHandle.h"
#include "vx9results.h"

namespace voip {

namespace {

// A configuration confirm is its request plus 32: 67 is answered by 99, and 68 by 100.
constexpr uint8_t SM_EXECUTE_CO = 33, SM_SET_CONFIG_RQ = 67, SM_RESET_CONFIG_RQ = 68,
                  SM_STOP_RQ = 70, SM_SET_CONFIG_CO = 99, SM_RESET_CONFIG_CO = 100,
                  SM_REPORT_IN = 107;

// For confirms that need no further step: the trace line is the whole handling.
int Confirmed(KSscEvent& e) {
    GwLog().Trace("%s (ua=%d)", KGwUserApplication::SscMessage2Text(e.msg.code), e.msg.nai);
    return ksSuccess;
}

// A code whose handler is not built yet says so, and is otherwise ignored.
int NotBuilt(KSscEvent& e) {
    GwLog().Notice("SSC event not handled yet (%d: %s, ua=%d, connid=%d)", e.msg.code,
                   KGwUserApplication::SscMessage2Text(e.msg.code), e.msg.nai, e.msg.ces);
    return ksSuccess;
}

struct KSscRow {
    uint8_t code;
    KSscHandler handler;
    bool withoutCall;  // may come for no call (a new session, or the user agent's own)
};

// Rows are found by code, so their order is free, but each code needs a single row because the
// first match wins. A handler whose row says true must cope with a null call; the others are
// reached only with a call that was found.
constexpr KSscRow kSscRows[] = {
    {41, &Confirmed, true},   {42, &SscMediaUpdateRq, false},  {45, &Confirmed, true},
    {62, &Confirmed, true},   {63, &SscErrorIn, true}, {88, &SscCallClosedIn, false},
    {115, &SscSessionRefreshRq, false},  {193, &SscInviteCo, false}, {195, &SscOptionsCo, false},
    {198, &SscRegisterCo, false},  {199, &SscInfoCo, false}, {200, &SscPrackCo, false},
    {201, &SscSubscribeCo, false},  {202, &NotBuilt, false}, {203, &SscReferCo, false},
    {204, &SscUpdateCo, false},  {205, &SscMessageCo, false}, {210, &SscCloseSessionCo, false},
    {225, &SscInviteIn, true}, {226, &SscAckIn, false}, {227, &SscOptionsIn, true},
    {230, &SscRegisterIn, true},   {231, &SscInfoIn, false}, {232, &SscPrackIn, false},
    {234, &SscNotifyIn, false},  {235, &SscReferIn, false}, {236, &SscUpdateIn, false},
    {237, &SscMessageIn, false},  {242, &SscCloseSessionIn, false},
};

// Null for a code without a row. The pointer leads into the constant table, so it stays valid.
const KSscRow* RowOf(uint8_t code) {
    auto found = std::find_if(std::begin(kSscRows), std::end(kSscRows),
                              [code](const KSscRow& row) { return row.code == code; });
    return found == std::end(kSscRows) ? nullptr : found;
}

// Codes that carry nothing to unformat.
bool Unparsed(uint8_t code) { return code == sipkit::SSC_ERROR_IN || code == 115; }

// Logs the outcome and decides nothing. The failure text is used as a format and must take three
// integers in the order from, cause, diagnostic, which are payload bytes 3, 1 and 2: after a
// failing first byte, the bytes 7, 9, 2 print from=2, cause=7, diagnostic=9.
void ConfigConfirm(const char* name, const char* failure, const std::vector<uint8_t>& payload) {
    GwLog().Trace("%s", name);
    // Bytes beyond the end read as 0, so a short or empty payload can be logged too.
    auto at = [&](size_t n) { return n < payload.size() ? payload[n] : 0; };
    if (at(0) != sipkit::kResultDone)
        GwLog().Notice(failure, at(3), at(1), at(2));
}

}  // namespace

// The result tells the callback whether the message was kept: true stops it from being freed. Only
// the configuration request can give true.
bool KGwUserApplication::ReceiveFromSM(message& msg) {
    const std::vector<uint8_t> payload = sipkit::ReadPayload(&msg);
    switch (msg.code) {
    case SM_EXECUTE_CO: GwLog().Trace("SM_EXECUTE_CO"); return false;
    case SM_SET_CONFIG_RQ:
        GwLog().Trace("SM_SET_CONFIG_RQ");
        // ConfigRequest decides who owns the message from here on, so its answer must be passed on
        // unchanged.
        return Stack().ConfigRequest(msg);
    case SM_RESET_CONFIG_RQ: GwLog().Trace("SM_RESET_CONFIG_RQ"); return false;
    case SM_STOP_RQ: GwLog().Trace("SM_STOP_RQ"); return false;
    case SM_SET_CONFIG_CO:
        ConfigConfirm("SM_SET_CONFIG_CO", "Config return error (from=%d, cause=%d, diagnostic=%d)",
                      payload);
        // Runs after a failed confirm as well; the first payload byte tells the renewal how the
        // step ended, with 0 standing in for an empty payload.
        Stack().RenewConfigContinue(msg.code, payload.empty() ? 0 : payload[0]);
        return false;
    case SM_RESET_CONFIG_CO:
        ConfigConfirm("SM_RESET_CONFIG_CO",
                      "Reset-Config return error (from=%d, cause=%d, diagnostic=%d)", payload);
        Stack().RenewConfigContinue(msg.code, payload.empty() ? 0 : payload[0]);
        return false;
    case SM_REPORT_IN: DisplayReport(msg, payload); return false;
    default: GwLog().Notice("Unhandled code from SM (%d)", msg.code); return false;
    }
}

// The checks run from cheap to costly: gateway state, user agent, call, then parsing. Each one
// that fails returns before a handler sees the event.
int KGwUserApplication::ReceiveFromSSC(message& msg) {
    const uint16_t ua = msg.nai, connid = msg.ces;
    const uint8_t code = msg.code;
    KGwManager& manager = *KGwManager::Instance();
    if (!manager.Initialized || !manager.Configured) {
        // 45 comes while the gateway removes its profiles: no line for it.
        if (code != sipkit::SSC_PROFILE_REMOVE_CO)
            GwLog().Notice("SSC message received, but gw is not initialized or configured "
                           "(code=%d, ua=%d, connid=%d)",
                           code, ua, connid);
        return ksInvalidState;
    }
    KGwUserAgent* userAgent = manager.GetUserAgent(ua);
    if (!userAgent) {
        GwLog().Notice("Invalid user agent (code=%d, ua=%d, connid=%d)", code, ua, connid);
        return ksFail;
    }
    // 0xFFFF marks a message that belongs to no call, so no lookup is made. A lookup that finds
    // nothing also gives null, and both cases meet the same test below.
    KGwCall* call = connid == 0xFFFF ? nullptr : userAgent->GetCall(connid);
    const KSscRow* row = RowOf(code);
    // With connid 0xFFFF, code 225 passes because its row allows it, while 226 is refused. A code
    // without a row is refused here when there is no call, and reaches the "Unhandled code" line
    // when there is one.
    if (!call && !(row && row->withoutCall)) {
        GwLog().Notice("Invalid message (code=%d, ua=%d, connid=%d)", code, ua, connid);
        return ksFail;
    }
    // From here on every way out has to free the handle, including the one after a failed parse.
    ssc_handle* handle = ssc_alloc_handle();
    if (!handle) {
        GwLog().Notice("Failed to allocate received method handle (code=%d, ua=%d)", code, ua);
        return ksFail;
    }
    // Codes without content skip the parser, so their handlers get a handle that nothing was read
    // into.
    if (!Unparsed(code) && ssc_unformat_msg(handle, &msg) != 2) {
        GwLog().Notice("Invalid format message (code=%d, ua=%d)", code, ua);
        ssc_free_handle(handle);
        return ksFail;
    }
    int result = 0;
    if (row) {
        // The handle is freed as soon as the handler returns, and the callback may then free the
        // message, so a handler must not hold on to either.
        KSscEvent event{msg, *userAgent, call, handle};
        result = row->handler(event);
    } else {
        GwLog().Notice("Unhandled code from SSC (%d: %s)", code, SscMessage2Text(code));
    }
    ssc_free_handle(handle);
    return result;
}

}  // namespace voip
