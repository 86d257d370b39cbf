#pragma once
// Session-control message handles: how the application sends and reads SIP
// through the session-control entity (131).
//
// Sending: ssc_alloc_handle, ssc_init_handle(message id), one
// ssc_alloc_header_id per header to fill, ssc_format_and_send_msg,
// ssc_free_handle. Reading an event: ssc_alloc_handle, ssc_unformat_msg,
// ssc_parse_header per header, ssc_free_handle.
//
// Fields of a header record by header id (sipkit/README.md):
//   3 Request-URI: uri          4 status: number = code, text = reason phrase
//   12 Call-ID: text            14 Contact, 23 From, 54 To: display, uri, tag, params
//   18 Content-Type: name       19 CSeq: number, method (method code), name (method name)
//   22 Expires: number          39 Reason: name = protocol, number = cause, text
//   57 Via: name = transport, uri.host, uri.port, tag = branch, params
//   104 extension: name, text   109 message body: name = content type, text = bytes
//   0 profile parameters: number = mode flag
//   9 Allow: number = the methods, bit (method code - 65) for each
//   52 Supported: name = one option tag
//   112 audio media profile: number = profile number, name = transport,
//       method = media kind ('A'), tag = kind byte, values = {port pairs,
//       first RTP port}; its formats follow it as 111 sub-headers
//   111 audio format: number = payload type, method = algorithm, name = SDP
//       name, text = fmtp, values = {clock rate, 0: none}
//   110 T.38 media profile: number, method ('T'), tag, name = transport,
//       values = {port pairs, first port, version, max bit rate, fill bit
//       removal, MMR, JBIG, rate management, max buffer, max datagram, UDP EC}
// A handle's profile (0xFFFF none) travels with its message: the kit adds
// that profile's Supported and Allow headers to a message without them.

#include <cstdint>
#include <string>
#include <deque>
#include <vector>

#include "sipkit/KSdp.h"
#include "sipkit/KSipText.h"

struct message;

struct ssc_header {
    uint16_t id = 0;
    std::string display;
    sipkit::KSipUri uri;
    std::string tag;
    std::string params;
    uint32_t number = 0;
    uint8_t method = 0;
    std::string name;
    std::string text;
    std::vector<uint32_t> values;
    // The SDP records' own fields (105, 114, 115, 136, 138).
    sipkit::KSdpFields sdp;
};

struct ssc_handle {
    uint8_t message_id = 255;
    uint16_t profile = 0xFFFF;
    std::deque<ssc_header> headers;
};

ssc_handle* ssc_alloc_handle();
void ssc_free_handle(ssc_handle* handle);
void ssc_init_handle(ssc_handle* handle, uint8_t message_id);
ssc_header* ssc_alloc_header_id(ssc_handle* handle, uint16_t header_id, int count);
// A sub-header of `parent`: appended, it belongs to the last parent header
// before it.
ssc_header* ssc_alloc_sub_header(ssc_handle* handle, ssc_header* parent, uint16_t header_id);
// Appends a copy of `header` (of `from`) and of its sub-headers to `to`;
// the copy of the header, or none.
ssc_header* ssc_copy_header(ssc_handle* to, const ssc_handle* from, const ssc_header* header);
// The slot-th sub-header (from 0) of that id that belongs to `parent`, or
// none.
const ssc_header* ssc_parse_sub_header(const ssc_handle* handle, const ssc_header* parent,
                                       uint16_t header_id, int slot);
// The handle as a session-control message, not sent; an SDP body header
// with its lines and the crypto headers go as the SDP text (body 109 with
// Content-Type application/sdp); none when the handle
// has no message id the kit knows.
message* ssc_format_rq(uint16_t ua, uint16_t connid, uint8_t context, ssc_handle* handle);
// 2 when the message was queued for session control.
int ssc_format_and_send_msg(uint16_t ua, uint16_t connid, uint8_t context, ssc_handle* handle);
// 2 when the event was parsed into the handle. A body of type
// application/sdp is also read into SDP records (sipkit/KSdp.h); one that
// does not parse is logged and gives none.
int ssc_unformat_msg(ssc_handle* handle, const message* msg);
// The slot-th header (from 0) of that id, or none.
const ssc_header* ssc_parse_header(const ssc_handle* handle, uint16_t header_id, int slot, int count);
// The methods of an Allow header's number, in method-code order.
std::string ssc_allow_text(uint32_t methods);
// Option 49: 100rel in a Require header.
bool ssc_option_require(const ssc_handle* handle, int option);

namespace sipkit {

// Live handles, for leak checks.
long LiveHandles();
// The session-control code of a handle's message id; 0 for none.
uint8_t SscCodeOfMessageId(uint8_t messageId);

// The handle's headers as bytes (the payload between the application and
// session control), and back.
std::vector<uint8_t> EncodeHeaders(const std::deque<ssc_header>& headers);
bool DecodeHeaders(const std::vector<uint8_t>& bytes, std::deque<ssc_header>& headers);

// The headers of a SIP message as handle records.
std::deque<ssc_header> HeadersOf(const KSipText& sip);

// The SDP of a message's body (the application/sdp part of a multipart
// one); empty when it carries none.
std::string SdpOf(const KSipText& sip);

}  // namespace sipkit
