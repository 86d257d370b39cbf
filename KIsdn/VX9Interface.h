#pragma once
// The user's callbacks, registered with kIsdnRegisterInterfaceCallbacks. They
// run in the stack thread, one at a time; a null slot disables its callback.

#include <cstdint>

class IsdnEvent;
class Q931ClientMsg;

struct VX9Interface {
    // Every indication 129 to 139; the record lives only during the call.
    void (*ClientEntry)(Q931ClientMsg* indication);
    // The management events 160, 163, 164 and 186.
    void (*ManagementEntry)(IsdnEvent* event);
    // Picks a free B channel for an incoming call and binds it to the call
    // itself; 255 for none.
    uint8_t (*GetFreeTimeslot)(uint32_t nai, uint32_t callId, uint8_t originLink);
    // The call's B channel; 255 for none.
    uint8_t (*GetTimeSlot)(uint32_t callId);
    // Who holds a channel; -1 for nobody.
    int32_t (*GetCallId)(uint32_t nai, uint8_t channel);
    // Binds a call to a channel (call id -1 frees it); recorded before return.
    void (*SetCallId)(uint32_t nai, uint8_t channel, uint32_t callId, uint8_t originLink);
    // An interface was enabled: start its physical link.
    int (*LinkActivateRequest)(uint32_t nai);
    // Sends one LAPD frame: header, then payload (may be null). Both stay
    // owned by the stack: copy them.
    int (*PhyDataReq)(uint32_t nai, uint8_t* header, uint32_t headerLength, uint8_t* payload,
                      uint32_t payloadLength);
};
