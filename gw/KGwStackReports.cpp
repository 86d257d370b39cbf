// The stack's event and error reports: each is decoded field by field from
// its payload and logged; session-control statistics refresh the
// transaction counters of the connection concerned.

#include <arpa/inet.h>

#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"

namespace voip {

namespace {

constexpr uint8_t kEventReport = 'e';
constexpr uint8_t kErrorReport = 'r';
constexpr uint16_t kCallStateReport = 0xFFFF;
constexpr size_t kCountersAt = 60;
constexpr size_t kTextAt = 100;

// Reads a report's payload; bytes past its end read as zero.
class KReportReader {
public:
    explicit KReportReader(const std::vector<uint8_t>& payload) : bytes(payload) {}
    uint8_t Byte(size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
    uint16_t Half(size_t at) const { return uint16_t(Byte(at) | Byte(at + 1) << 8); }
    uint32_t Word(size_t at) const {
        return uint32_t(Half(at)) | uint32_t(Half(at + 2)) << 16;
    }
    // The zero-terminated text at `at`, ending at `limit` at the latest.
    rozozi::kstring Text(size_t at, size_t limit) const {
        rozozi::kstring text;
        for (size_t n = at; n < limit && n < bytes.size() && bytes[n]; ++n)
            text += char(bytes[n]);
        return text;
    }
    // The address of a family byte (4 or 16 for the SIP entity, 4 or 6 for
    // session control) at `at`; empty for another family.
    rozozi::kstring Address(uint8_t family, size_t at) const {
        uint8_t raw[16] = {};
        const bool six = family == 16 || family == 6;
        if (!six && family != 4)
            return {};
        for (size_t n = 0; n < (six ? 16u : 4u); ++n)
            raw[n] = Byte(at + n);
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(six ? AF_INET6 : AF_INET, raw, text, sizeof text);
        return text;
    }

private:
    const std::vector<uint8_t>& bytes;
};

bool IsServerTransaction(const message& msg) { return msg.sapi == 65 || msg.sapi == 83; }

void SipEventReport(const message& msg, const KReportReader& r, uint16_t code) {
    if (code == kCallStateReport) {
        GwLog().Notice("(connid=%d) SIP event report: state = %s", msg.ces,
                       KGwUserApplication::SipState2Text(r.Byte(5)));
        return;
    }
    rozozi::kstring line = "SIP event report: ";
    const rozozi::kstring branch = r.Text(7, 28);
    char part[256];
    if (msg.ces != 0xFFFF || !branch.empty()) {
        snprintf(part, sizeof part, "%s trans_id = %d (branch = %s) ",
                 IsServerTransaction(msg) ? "Server" : "Client", msg.ces, branch.c_str());
        line += part;
    }
    const uint8_t family = r.Byte(32);
    if (family != 0) {
        const rozozi::kstring address = r.Address(family, 33);
        snprintf(part, sizeof part, family == 16 ? "Local Port = %d, Remote Target = [%s]:%d"
                                                 : "Local Port = %d, Remote Target = %s:%d",
                 r.Half(30), address.c_str(), r.Half(28));
        line += part;
    }
    GwLog().Notice("%s: %s (%d)", line.c_str(), KGwUserApplication::SipEvent2Text(code), code);
}

void SipErrorReport(const message& msg, const KReportReader& r, uint16_t code) {
    const uint8_t parameter = r.Byte(4);
    const bool parameterError = code == 18 || code == 19 || code == 20 || code == 21 || code == 26;
    const char* what = parameterError ? KGwUserApplication::SipParam2Text(parameter)
                                      : KGwUserApplication::SipMessage2Text(parameter);
    GwLog().Notice(IsServerTransaction(msg)
                       ? "SIP error report: Server trans_id = %d (branch=%s) : %s (%d) (param = %s(%d))"
                       : "SIP error report: Client trans_id = %d (branch=%s): %s (%d) (param = %s(%d))",
                   msg.ces, r.Text(7, 28).c_str(), KGwUserApplication::SipError2Text(code), code,
                   what, parameter);
}

// Events 72 to 75: the connection's ten transaction counters.
void StoreCounters(const message& msg, const KReportReader& r) {
    if (msg.nai == 0xFFFF || msg.ces == 0xFFFF)
        return;
    KGwManager& manager = *KGwManager::Instance();
    KGwUserAgent* userAgent = manager.GetUserAgent(msg.nai);
    if (!userAgent) {
        GwLog().Trace("Failed to get user agent (ua=%d)", msg.nai);
        return;
    }
    KGwCallStatus* status = userAgent->GetCallStatus(msg.ces);
    if (!status) {
        GwLog().Trace("Failed to get call status (ua=%d, connid=%d)", msg.nai, msg.ces);
        return;
    }
    for (size_t n = 0; n < status->Counters.size(); ++n)
        status->Counters[n] = static_cast<uint16_t>(r.Word(kCountersAt + 4 * n));
    if (KGwCall* call = userAgent->GetCall(msg.ces))
        if (KGwChannel* channel = manager.GetChannel(*call))
            channel->Counters = status->Counters;
}

void SscEventReport(const message& msg, const KReportReader& r, uint16_t code) {
    switch (code) {
    case 65:
        GwLog().Notice("New Outbound proxy identifier = %d (Outbound id = %d)", r.Byte(17),
                       r.Byte(16));
        return;
    case 66: GwLog().Notice("Removed outbound proxy identifier (Outbound id = %d)", r.Byte(16)); return;
    case 67: return;
    case 68:
        GwLog().Notice("Outbound proxy unreachable (Proxy-id = %d, Outbound id = %d)", r.Byte(17),
                       r.Byte(16));
        return;
    case 69:
        GwLog().Notice("Outbound proxy switch: from proxy %d to proxy %d", r.Byte(56), r.Byte(57));
        return;
    case 70:
        GwLog().Notice("DNS resolved: %s -> %s", r.Text(kTextAt, SIZE_MAX).c_str(),
                       r.Address(r.Byte(24), 28).c_str());
        return;
    case 71: GwLog().Notice("DNS unresolved: %s", r.Text(kTextAt, SIZE_MAX).c_str()); return;
    case 72:
    case 73:
    case 74:
    case 75: return StoreCounters(msg, r);
    default: GwLog().Notice("Unknown SIP-SC event report: %d", code);
    }
}

void SscErrorReport(const message& msg, const KReportReader& r, uint16_t code) {
    GwLog().Notice("Receive SIP-SC error (connid=%d): %s", msg.ces,
                   KGwUserApplication::SscError2Text(code));
    GwLog().Notice("\tMsg-code = %s (%d), event-id = %d",
                   KGwUserApplication::SscMessage2Text(r.Byte(9)), r.Byte(9), r.Byte(10));
    GwLog().Notice("\tReason = %s (%d)", KGwUserApplication::SscReason2Text(r.Half(12)),
                   r.Half(12));
    GwLog().Notice("\tCall-state = %d", r.Byte(8));
    GwLog().Notice("\tDialog-state = %d", r.Byte(6));
    GwLog().Notice("\tSubs-state = %d", r.Byte(7));
    if (r.Half(14))
        GwLog().Notice("\tCall-ID = %s", r.Text(kTextAt, SIZE_MAX).c_str());
}

}  // namespace

void KGwUserApplication::DisplayReport(const message& msg, const std::vector<uint8_t>& payload) {
    const KReportReader r(payload);
    const uint8_t entity = r.Byte(0), kind = r.Byte(1);
    const uint16_t code = r.Half(2);
    if (entity == sipkit::kEntitySip) {
        if (kind == kEventReport)
            SipEventReport(msg, r, code);
        else if (kind == kErrorReport)
            SipErrorReport(msg, r, code);
        return;
    }
    if (entity == sipkit::kEntitySsc) {
        if (kind == kEventReport)
            SscEventReport(msg, r, code);
        else if (kind == kErrorReport)
            SscErrorReport(msg, r, code);
        return;
    }
    GwLog().Notice("Unknown report entity: %d", entity);
}

}  // namespace voip
