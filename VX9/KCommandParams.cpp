#include "VX9/KCommandParams.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ROzozi/KConfig.h"
#include "VX9/Config/FaxConfig.h"

KSingleParam::KSingleParam(const char* text, const char* key) : KParser(text) {
    memset(keyName, 0, sizeof keyName);
    if (key) strncpy(keyName, key, MaxKeyLength);
    keys[0] = keyName;
    keyList = keys;
    values = slot;
    keyCount = 1;
    Parse();
}

KAssociateChannelParams::KAssociateChannelParams(char* text) : KKeyedParams(text, KeyList) {}

KAttendedTransferParams::KAttendedTransferParams(char* text) : KKeyedParams(text, KeyList) {}

KCadenceParams::KCadenceParams(char* text) : KKeyedParams(text, KeyList) { ReadCadenceTimes(); }

KCallTransferParams::KCallTransferParams(char* text) : KKeyedParams(text, KeyList) {}

KCallWaitingParams::KCallWaitingParams(char* text) : KKeyedParams(text, KeyList) {}

KConnectParams::KConnectParams(char* text) : KKeyedParams(text, KeyList) {}

KCtBusBlockParams::KCtBusBlockParams(char* text) : KKeyedParams(text, KeyList) {}

KDisconnectParams::KDisconnectParams(char* text) : KKeyedParams(text, KeyList) {}

KFaxAddFileParams::KFaxAddFileParams(char* text) : KKeyedParams(text, KeyList) {}

KGetSMSParams::KGetSMSParams(char* text) : KKeyedParams(text, KeyList) {}

ZAruSwitchParams::ZAruSwitchParams(char* text) : KKeyedParams(text, KeyList) {}

KMakeCallParams::KMakeCallParams(char* text) : KKeyedParams(text, KeyList) {}

KMessageSummaryParams::KMessageSummaryParams(char* text) : KKeyedParams(text, KeyList) {}

KOptionsParams::KOptionsParams(char* text) : KKeyedParams(text, KeyList) {}

KPhoneBookParams::KPhoneBookParams(char* text) : KKeyedParams(text, KeyList) {}

KPlayParams::KPlayParams(char* text) : KKeyedParams(text, KeyList) {}

KPreConnectParams::KPreConnectParams(char* text) : KKeyedParams(text, KeyList) {}

KRecordParams::KRecordParams(char* text) : KKeyedParams(text, KeyList) {}

KRegisterParams::KRegisterParams(char* text) : KKeyedParams(text, KeyList) {}

KRegisterResponseParams::KRegisterResponseParams(char* text) : KKeyedParams(text, KeyList) {}

KRingBackParams::KRingBackParams(char* text) : KKeyedParams(text, KeyList) {}

KSMSParams::KSMSParams(char* text) : KKeyedParams(text, KeyList) {}

KSSTransferParams::KSSTransferParams(char* text) : KKeyedParams(text, KeyList) {}

KSdpUpdatedResponseParams::KSdpUpdatedResponseParams(char* text) : KKeyedParams(text, KeyList) {}

KSendHeaderExtensionsParams::KSendHeaderExtensionsParams(char* text) : KKeyedParams(text, KeyList) {}

KSipDialDtmfParams::KSipDialDtmfParams(char* text) : KKeyedParams(text, KeyList) {}

KSipInfoParams::KSipInfoParams(char* text) : KKeyedParams(text, KeyList) {}

KSipMessageParams::KSipMessageParams(char* text) : KKeyedParams(text, KeyList) {}

KStartFaxParams::KStartFaxParams(char* text) : KKeyedParams(text, KeyList) {}

KSwitchToT38Params::KSwitchToT38Params(char* text) : KKeyedParams(text, KeyList) {}

KSwitchToT38ResponseParams::KSwitchToT38ResponseParams(char* text) : KKeyedParams(text, KeyList) {}

KUSSDParams::KUSSDParams(char* text) : KKeyedParams(text, KeyList) {}

KUnattendedTransferParams::KUnattendedTransferParams(char* text) : KKeyedParams(text, KeyList) {}

KWatchDogStartParams::KWatchDogStartParams(char* text) : KKeyedParams(text, KeyList) {}

// --- getters with rules of their own ---

rozozi::kstring KDisconnectParams::GetR2Type() const {
    const char* v = Value(1);
    if (!v) return "none";
    for (const char* known : {"standard", "force", "release"})
        if (strcasecmp(v, known) == 0) return v;
    return "standard";
}

rozozi::kstring KFaxAddFileParams::GetFileName() const {
    if (!Value(0)) throw KSingleParamException("Null file name param");
    return Value(0);
}

bool KFaxAddFileParams::IsLastFile() const { return GetValueBool(1, false); }

rozozi::kstring KPlayParams::GetFileName() const {
    if (!Value(0)) throw KSingleParamException("Null file name param");
    return Value(0);
}

unsigned int KPlayParams::GetOffset() const {
    return Value(1) ? from_string<unsigned int>(Value(1), 0u) : 0u;
}

rozozi::kstring KRecordParams::GetFileName() const {
    if (!Value(0)) throw KSingleParamException("Null file name in CM_RECORD_TO_FILE_EX");
    return Value(0);
}

int KRecordParams::GetCodec() const {
    // The API's record codec numbers and the codec framework's identifiers.
    static const int kCodecOfValue[] = {1, 3, -1, 5, 6, 2, 0, 10};
    if (!Value(1)) return 1;
    int value = from_string<int>(Value(1), 255);
    if (value < 0 || value > 7 || kCodecOfValue[value] < 0)
        throw KSingleParamException("Invalid codec %d in CM_RECORD_TO_FILE_EX", value);
    return kCodecOfValue[value];
}

bool KRecordParams::IsStereo() const { return IsValueTrue(2); }
bool KRecordParams::IsAppend() const { return IsValueTrue(3); }

int KRecordParams::GetAMRMode() const {
    if (!Value(4)) return 7;
    int mode = from_string<int>(Value(4), 255);
    if (mode > 7) throw KSingleParamException("Invalid AMR Mode %d in CM_RECORD_TO_FILE_EX", mode);
    return mode;
}

rozozi::kstring KStartFaxParams::GetOrigAddr(const KFaxDefaults& fax) const {
    if (Value(1)) return Value(1);
    if (Value(0)) return Value(0);
    return fax.id.empty() ? rozozi::kstring(" ") : fax.id;
}

rozozi::kstring KStartFaxParams::GetHeaderText(const KFaxDefaults& fax) const {
    if (Value(3)) return Value(3);
    if (!fax.useHeader) return "";
    return fax.headerText.empty() ? rozozi::kstring(" ") : fax.headerText;
}

KFaxDefaults KStartFaxParams::LiveFaxDefaults() {
    const auto fax = config::KConfig<config::FaxConfig, 0>::instance()->Get();
    return KFaxDefaults{fax->ID, fax->HeaderText, fax->UseHeader};
}

rozozi::kstring KStartFaxParams::GetOrigAddr() const {
    return GetOrigAddr(LiveFaxDefaults());
}

rozozi::kstring KStartFaxParams::GetHeaderText() const {
    return GetHeaderText(LiveFaxDefaults());
}

rozozi::kstring KStartFaxParams::GetFoipMode() const {
    const char* v = Value(4);
    if (!v) return "";
    for (const char* known : {"force_t38", "try_t38", "fallback_g711"})
        if (strcmp(v, known) == 0) return v;
    throw KSingleParamException("Invalid foip mode in start fax command");
}

int KStartFaxParams::GetFaxRate() const {
    if (!Value(2)) return 9600;
    unsigned int rate = from_string<unsigned int>(Value(2), 4294967295u);
    if (rate == 4800 || rate == 9600) return static_cast<int>(rate);
    throw KSingleParamException("Invalid fax rate %d in CM_START_FAX_TX", static_cast<int>(rate));
}

void KCadenceParams::ReadCadenceTimes() {
    const char* text = Value(0);
    if (!text) {
        count = 1;
        return;
    }
    if (strcasecmp(text, "continuous") == 0) return;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        long value = strtol(p, &end, 10);
        if (end == p || value == 0 || count == MaxTimes) {
            count = 1;  // a missing or bad cadence
            return;
        }
        times[count++] = static_cast<int>(value);
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
}
