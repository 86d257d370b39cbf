#pragma once
// An outgoing Q.931 message, built element by element into one 1024-octet
// buffer (ITU-T Q.931 clause 4, codeset 0). Every write is bounded by the
// buffer: an element that does not fit leaves the message unchanged and
// marks it failed. The buffer is handed on with Release().

#include <cstdint>
#include <memory>

#include "KIsdn/Q931/Q931Codes.h"
#include "KIsdn/Q931Elements.h"

class Q931TxMsg {
public:
    struct Context {
        bool t1 = false;       // T1 interface: mu-law, three slot-map octets
        bool network = false;  // network side: location of progress indicators
    };

    // Header: protocol discriminator, call reference of two octets (the value
    // as it goes on the wire), message type. Without buffer (logged) the
    // message stays invalid.
    Q931TxMsg(int nai, uint16_t callRef, Q931MsgType type, int callId, Context context);
    // The same with the context of the NAI's configuration and variant.
    Q931TxMsg(int nai, uint16_t callRef, Q931MsgType type, int callId);

    bool Valid() const { return buffer != nullptr && !overflow; }
    const uint8_t* Data() const { return buffer.get(); }
    uint32_t Length() const { return length; }
    int Nai() const { return nai; }
    int CallId() const { return callId; }
    // The buffer, malloc'ed, for LAPD to own; the message is empty after.
    uint8_t* Release();

    // One element: identifier, length and contents.
    bool PutElement(uint8_t id, const uint8_t* contents, uint32_t contentLength);
    bool PutSingleOctet(uint8_t id);

    bool PutBearerCapability(uint8_t capability);
    bool PutCause(uint8_t value);
    bool PutCallState(uint8_t state);
    bool PutChannelId(const Q931ChannelId& channel);
    bool PutFacility(uint8_t profile, const Q931Facility& facility);
    bool PutProgressIndicator(uint8_t description);
    bool PutDisplay(const Q931Display& display);
    bool PutCallingNumber(const Q931CallingPartyNumber& number);
    bool PutCallingSubaddress(const Q931CallingPartySubaddress& subaddress);
    bool PutCalledNumber(const Q931CalledPartyNumber& number);
    bool PutCalledSubaddress(const Q931CallingPartySubaddress& subaddress);
    bool PutRestartIndicator(uint8_t restartClass);
    bool PutHighLayerCompatibility(uint8_t characteristics);
    bool PutUserUser(const Q931UserUser& userUser);
    bool PutSendingComplete();

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    bool PutSubaddress(uint8_t id, const Q931CallingPartySubaddress& subaddress);
    bool Fits(uint32_t more);

    std::unique_ptr<uint8_t, Free> buffer;
    uint32_t length = 0;
    int nai;
    int callId;
    Context context;
    bool overflow = false;
};

// Restart classes of the restart indicator (Q.931 4.5.25).
constexpr uint8_t kRestartIndicatedChannels = 0x80;
