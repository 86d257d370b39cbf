#pragma once
// The SIP operations of the API that concern no channel: registering a user,
// answering a received REGISTER, the message-waiting subscription, OPTIONS,
// and refusing an offered INVITE that no channel took. Each reads the
// command's key="value" text, fills the gateway's command record and sends
// it in one envelope; the results come back as device-level events.

#include "ROzozi/kstring.h"
#include "VX9/Neighbours/KApiServices.h"
#include "VX9/vx9api.h"

class KVoIPHandler {
public:
    // An API result code: the gateway's answer, or 5 for invalid
    // parameters (7 for CmdCancelCall while INVITEs are not offered).
    static int CmdSipRegister(VX9_COMMAND* command);
    static int CmdCancelCall(VX9_COMMAND* command);
    static int CmdSipMessageSummary(VX9_COMMAND* command);
    static int CmdSipOptions(VX9_COMMAND* command);
    static int CmdSipRegisterResponse(VX9_COMMAND* command);

    // The five as the API's command entry reaches them.
    static KApiVoIPHandler& Commands();

    // A parser's message about the parameter text, with every value that a
    // secret key of the text holds (even one the parser refused) blanked:
    // the message may quote it.
    static rozozi::kstring WithoutSecrets(const char* text, const char* message);
};
