#pragma once
// The T.38 negotiation of a call's SDP state. A connected call moves to T.38
// because the far end offers it in a re-INVITE, because the application asks
// for it (SWITCH_TO_T38), or because a fax is sent or received; a refused
// T.38 offer may be followed by a G.711 re-INVITE (the fallback). The fax
// commands set the states of the re-INVITEs they send, the SIP application
// moves them on with the far end's answer. One row per state says what the
// gateway does with a call in that state.

#include <cstdint>
#include <iosfwd>

namespace voip {

enum class KGwT38State : uint32_t {
    None,               // no T.38 negotiation
    Offered,            // the far end offered T.38; the application answers SWITCH_TO_T38
    Switching,          // re-INVITE offering T.38 sent for SWITCH_TO_T38
    Fallback,           // re-INVITE with G.711 sent after Switching was refused
    InUse,              // T.38 in use: switched, or the far end's offer accepted
    TxPrepared,         // START_FAX_TX before any T.38 negotiation, waiting for its files
    TxPreparedOffered,  // START_FAX_TX while the far end's T.38 offer waits
    TxSwitching,        // re-INVITE offering T.38 sent for the transmission
    TxFallback,         // re-INVITE with G.711 sent for the transmission
    TxInUse,            // T.38 in use for the transmission
    RxSwitching,        // re-INVITE offering T.38 sent for the reception
    RxFallback,         // re-INVITE with G.711 sent for the reception
    RxInUse,            // T.38 in use for the reception
};

// The fax role a T.38 media start announces to the media server.
enum class KGwT38Role : uint8_t {
    None,         // no fax role: letters 0, 0
    Switch,       // a call switched to T.38: 'G', 'O'
    Transmitter,  // the fax transmission: 'I', 'O', with its fax values
    Receiver,     // the fax reception: 'I', 'I', with its fax values
};

struct KGwT38StateRow {
    KGwT38State state;
    const char* name;
    // The state a 2xx to this state's T.38 re-INVITE moves to (None when no
    // T.38 offer of ours is out), and the G.711 fallback a refusal moves to
    // when the media line allows it.
    KGwT38State accepted;
    KGwT38State fallback;
    // A G.711 re-INVITE that replaced a refused T.38 offer is out.
    bool fallbackOffer;
    // A fax session the application hears of (FAX_CHANNEL_FREE) when the
    // channel is freed.
    bool faxSession;
    KGwT38Role role;
};

const KGwT38StateRow& T38Row(KGwT38State state);
const char* T38StateName(KGwT38State state);
// A T.38 re-INVITE of ours is out: its answer moves the state on.
inline bool T38OfferSent(KGwT38State state) {
    return T38Row(state).accepted != KGwT38State::None;
}

std::ostream& operator<<(std::ostream& out, KGwT38State state);

}  // namespace voip
