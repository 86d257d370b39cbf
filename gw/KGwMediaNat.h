#pragma once
// The help through NAT that a call command asks for one media line: a
// media STUN server (the media's mapped address goes into its SDP), an ICE
// STUN server (ICE with server-reflexive candidates, once the media's STUN
// is in) or ICE with local candidates only ("<local_only>"). MAKE_CALL and
// the answers (PRE_CONNECT, CONNECT) check the servers alike and start the
// same clients; every log line begins with the command's name.

#include <functional>

#include "ROzozi/KLogContext.h"
#include "gw/KGwAddress.h"
#include "voip/Records/KVoIPCommandRecords.h"

namespace voip {

class KGwSdpMedia;

class KGwMediaNat {
public:
    // `log`: the call's context, which every line of the command writes.
    KGwMediaNat(const char* command, const KLogContext& log) : command(command), log(log) {}

    // The record's servers read and checked against the media's profile
    // and whether the record names local or external media addresses; 0,
    // or ksInvalidParams with the refusal logged.
    int Check(const KVoIPSdpMedia& record, uint8_t profile, bool anyAddress);
    // Starts what the record asked for: `park` stores the command to run
    // once a STUN result is in (or ICE's local candidates are gathered).
    // `stunServer` is false where the command takes no media STUN server
    // (an answer after the first). 0, or ksFail logged; `awaiting` is set
    // when a STUN result is awaited.
    int Start(KGwSdpMedia& media, bool stunServer, const std::function<void()>& park,
              bool& awaiting) const;

private:
    const char* const command;
    const KLogContext log;
    KGwAddress mediaStun, iceStun;
    bool media = false, ice = false, localOnlyIce = false;
};

}  // namespace voip
