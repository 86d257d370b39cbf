#pragma once
// The parameter classes of the API commands that take key="value" texts:
// each names the keys its command accepts, in slot order, and offers getters
// for values with rules of their own.

#include <cstddef>
#include <cstring>

#include "ROzozi/KParser.h"

class KSingleParam;
using KSingleParamException = KTemplateException<KSingleParam>;

// A parameter class with N keys: the slots live in the object, the keys in
// the class's static KeyList; the text is parsed at construction.
template <size_t N>
class KKeyedParams : public KParser {
public:
    static constexpr int SlotCount = static_cast<int>(N);
    // The raw value of a slot; null when the key was absent.
    const char* Value(int slot) const { return slots[slot]; }
    // The raw value of the key of that name; null when it was absent or
    // the command has no such key.
    const char* ValueOf(const char* key) const {
        const int slot = SlotOf(key);
        return slot < 0 ? nullptr : slots[slot];
    }
    // The key's integer value, or the default when absent or not a number.
    int IntOf(const char* key, int fallback) const {
        const int slot = SlotOf(key);
        return slot < 0 ? fallback : GetValueInt(slot, fallback);
    }
    int SlotOf(const char* key) const {
        for (int slot = 0; slot < SlotCount; ++slot)
            if (strcmp(keyList[slot], key) == 0)
                return slot;
        return -1;
    }

protected:
    KKeyedParams(char* text, const char* const (&keys)[N]) : KParser(text) {
        keyList = keys;
        values = slots;
        keyCount = SlotCount;
        Parse();
    }
    char* slots[N] = {};
};

// Reads one named key (its first 100 characters) out of any parameter text.
class KSingleParam : public KParser {
public:
    KSingleParam(const char* text, const char* key);
    const char* Value() const { return slot[0]; }

private:
    char keyName[MaxKeyLength + 1];
    const char* keys[1];
    char* slot[1] = {};
};

// Values of the Fax configuration section that start-fax commands fall back to.
struct KFaxDefaults {
    rozozi::kstring id = " ";
    rozozi::kstring headerText;
    bool useHeader = false;
};

// CM_ASSOCIATE_SIP_CHANNEL (38); also read by CM_CANCEL_SIP_CALL (39)
class KAssociateChannelParams : public KKeyedParams<7> {
public:
    static const char* const KeyList[7];
    explicit KAssociateChannelParams(char* text);
};

// CM_ATTENDED_TRANSFER_CALL (32)
class KAttendedTransferParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KAttendedTransferParams(char* text);
};

// CM_START_CADENCE (161); also built from fixed texts for the cadences that channels play by themselves
class KCadenceParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KCadenceParams(char* text);
    static constexpr int MaxTimes = 16;
    int times[MaxTimes] = {};
    int count = 0;
    
    private:
    void ReadCadenceTimes();
};

// CM_CT_TRANSFER (31)
class KCallTransferParams : public KKeyedParams<4> {
public:
    static const char* const KeyList[4];
    explicit KCallTransferParams(char* text);
};

// CM_GSM_SET_CALL_WAITING (180)
class KCallWaitingParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KCallWaitingParams(char* text);
};

// CM_CONNECT (6)
class KConnectParams : public KKeyedParams<18> {
public:
    static const char* const KeyList[18];
    explicit KConnectParams(char* text);
};

// CM_SEND_RANGE_TO_CTBUS (146)
class KCtBusBlockParams : public KKeyedParams<4> {
public:
    static const char* const KeyList[4];
    explicit KCtBusBlockParams(char* text);
};

// CM_DISCONNECT (5); also built from fixed texts for disconnections that the library starts itself
class KDisconnectParams : public KKeyedParams<9> {
public:
    static const char* const KeyList[9];
    explicit KDisconnectParams(char* text);
    rozozi::kstring GetR2Type() const;
};

// CM_ADD_FAX_FILE (82); also CM_START_FAX_RX (84), for the file that receives the fax
class KFaxAddFileParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KFaxAddFileParams(char* text);
    rozozi::kstring GetFileName() const;
    bool IsLastFile() const;
};

// CM_GET_SMS (25)
class KGetSMSParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KGetSMSParams(char* text);
};

// CM_SWITCH (163)
class ZAruSwitchParams : public KKeyedParams<4> {
public:
    static const char* const KeyList[4];
    explicit ZAruSwitchParams(char* text);
};

// CM_MAKE_CALL (13); also the call requests that travel over the SS7 remote link
class KMakeCallParams : public KKeyedParams<92> {
public:
    static const char* const KeyList[92];
    explicit KMakeCallParams(char* text);
};

// CM_SIP_MESSAGE_SUMMARY (41)
class KMessageSummaryParams : public KKeyedParams<8> {
public:
    static const char* const KeyList[8];
    explicit KMessageSummaryParams(char* text);
};

// CM_SIP_SEND_OPTIONS (46)
class KOptionsParams : public KKeyedParams<12> {
public:
    static const char* const KeyList[12];
    explicit KOptionsParams(char* text);
};

// CM_GSM_SET_PHONEBOOK (178)
class KPhoneBookParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KPhoneBookParams(char* text);
};

// CM_PLAY (166)
class KPlayParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KPlayParams(char* text);
    rozozi::kstring GetFileName() const;
    unsigned int GetOffset() const;
};

// CM_PRE_CONNECT (7)
class KPreConnectParams : public KKeyedParams<17> {
public:
    static const char* const KeyList[17];
    explicit KPreConnectParams(char* text);
};

// CM_RECORD_TO_FILE_EX (127)
class KRecordParams : public KKeyedParams<5> {
public:
    static const char* const KeyList[5];
    explicit KRecordParams(char* text);
    rozozi::kstring GetFileName() const;
    int GetCodec() const;
    bool IsStereo() const;
    bool IsAppend() const;
    int GetAMRMode() const;
};

// CM_SIP_REGISTER (3)
class KRegisterParams : public KKeyedParams<15> {
public:
    static const char* const KeyList[15];
    explicit KRegisterParams(char* text);
};

// CM_SIP_REGISTER_RESPONSE (47)
class KRegisterResponseParams : public KKeyedParams<13> {
public:
    static const char* const KeyList[13];
    explicit KRegisterResponseParams(char* text);
};

// CM_RINGBACK (14)
class KRingBackParams : public KKeyedParams<53> {
public:
    static const char* const KeyList[53];
    explicit KRingBackParams(char* text);
};

// CM_SEND_SMS (27)
class KSMSParams : public KKeyedParams<10> {
public:
    static const char* const KeyList[10];
    explicit KSMSParams(char* text);
};

// CM_SS_TRANSFER (24)
class KSSTransferParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KSSTransferParams(char* text);
};

// CM_SIP_SDP_UPDATED_RESPONSE (183)
class KSdpUpdatedResponseParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KSdpUpdatedResponseParams(char* text);
};

// CM_SIP_SEND_HEADER_EXTENSIONS (177)
class KSendHeaderExtensionsParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KSendHeaderExtensionsParams(char* text);
};

// CM_SIP_DIAL_DTMF (176)
class KSipDialDtmfParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KSipDialDtmfParams(char* text);
};

// CM_SIP_SEND_INFO (185)
class KSipInfoParams : public KKeyedParams<2> {
public:
    static const char* const KeyList[2];
    explicit KSipInfoParams(char* text);
};

// CM_SIP_MESSAGE (184)
class KSipMessageParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KSipMessageParams(char* text);
};

// CM_START_FAX_TX (80) and CM_START_FAX_RX (84)
class KStartFaxParams : public KKeyedParams<5> {
public:
    static const char* const KeyList[5];
    explicit KStartFaxParams(char* text);
    // The Fax section supplies the defaults of the origin address and the header.
    rozozi::kstring GetOrigAddr(const KFaxDefaults& fax) const;
    rozozi::kstring GetHeaderText(const KFaxDefaults& fax) const;
    // The same with the defaults of the Fax section in force (loaded on first
    // use; a section that cannot be loaded raises its error).
    rozozi::kstring GetOrigAddr() const;
    rozozi::kstring GetHeaderText() const;
    static KFaxDefaults LiveFaxDefaults();
    rozozi::kstring GetFoipMode() const;
    int GetFaxRate() const;
};

// CM_SWITCH_TO_T38 (40)
class KSwitchToT38Params : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KSwitchToT38Params(char* text);
};

// CM_SWITCH_TO_T38_RESPONSE (45)
class KSwitchToT38ResponseParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KSwitchToT38ResponseParams(char* text);
};

// CM_SEND_USSD (44)
class KUSSDParams : public KKeyedParams<3> {
public:
    static const char* const KeyList[3];
    explicit KUSSDParams(char* text);
};

// CM_UNATTENDED_TRANSFER_CALL (33)
class KUnattendedTransferParams : public KKeyedParams<3> {
public:
    static const char* const KeyList[3];
    explicit KUnattendedTransferParams(char* text);
};

// CM_START_WATCHDOG (69) and CM_START_SEVRANO (66)
class KWatchDogStartParams : public KKeyedParams<1> {
public:
    static const char* const KeyList[1];
    explicit KWatchDogStartParams(char* text);
};
