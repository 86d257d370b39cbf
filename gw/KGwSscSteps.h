#pragma once
// The reading steps that the gateway's session-control handlers share:
// headers of the received message, the transport source of its Via, the
// intake of a received offer or answer, the answer checks, the status
// record of a failure and the pending hold report.

#include <cstdint>
#include <string>

#include "gw/KGwAddress.h"
#include "gw/KGwSscEvent.h"

namespace voip {

struct KVoIPStatusEventMsg;
class KGwManager;
class KGwUserAgent;
class KGwSdp;
class KGwSdpMedia;

namespace sscsteps {

KGwManager& Manager();
const ssc_header* Header(const KSscEvent& e, uint16_t id);
// The transport letter of a Via's transport name; 0 for an unknown one.
uint8_t TransportLetter(const std::string& viaTransport);
// The address a message came from, as its topmost Via says.
KGwAddress TransportSource(const ssc_header& via, uint8_t letter);
KGwSdpMedia* CurrentMedia(const KGwSdp& sdp);
// A URI as an address, `port` when it names none; with the display name.
KGwAddress UriAddress(const sipkit::KSipUri& uri, uint16_t port);
KGwAddress NameAddr(const ssc_header& h, uint16_t port);
// sip, sips, tel or another absolute URI; never the wildcard or nothing.
bool UriAccepted(const sipkit::KSipUri& uri);
// Registrations, subscriptions and OPTIONS sessions: no channel, no call events.
bool IsSessionWithoutChannel(uint32_t state);
// A new session record of a received request: the profile of the To's
// register domain, else the first; To as local party, the source, the
// transport. Null when the user agent has no room.
KGwCall* NewSessionRecord(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& to,
                          const KGwAddress& source, uint8_t transport, const rozozi::kstring& rinstance);

enum class KIntake { kUsable, kNone, kNoMedia, kCodecsMismatched };
// The first usable line of a received offer; t38 tells whether T.38 was
// newly offered.
KIntake OfferIntake(KGwCall& call, const KSscEvent& e, const ssc_header* body, bool& t38);
// Every line of a received answer; false (logged with `failure`) when a
// media could not be created.
bool AnswerIntake(KGwCall& call, const KSscEvent& e, const ssc_header* body, const char* failure);
// 0 when the answer completes the exchange, else the status to fail with.
uint16_t AnswerChecks(KGwCall& call, const char* event);
void StatusRecord(const KSscEvent& e, KVoIPStatusEventMsg& record, uint16_t status);
// The call of the event again after an event was raised; null when the
// application ended it.
KGwCall* Again(const KSscEvent& e);
void PendingHoldReport(KGwCall& call);

}  // namespace sscsteps
}  // namespace voip
