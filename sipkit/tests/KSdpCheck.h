#pragma once
// Sofia-SIP's strict SDP parser as the independent judge of written SDP.

#include <string>

#include <sofia-sip/sdp.h>
#include <sofia-sip/su_alloc.h>

namespace sipkit::test {

inline bool StrictlyParsed(const std::string& text, std::string& error) {
    su_home_t home[1] = {};
    su_home_init(home);
    sdp_parser_t* p = sdp_parse(home, text.data(), issize_t(text.size()), sdp_f_strict);
    const bool ok = sdp_session(p) != nullptr;
    if (!ok)
        error = sdp_parsing_error(p);
    sdp_parser_free(p);
    su_home_deinit(home);
    return ok;
}

}  // namespace sipkit::test
