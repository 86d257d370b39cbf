#pragma once
// libnice's STUN code calls its own exported functions through the dynamic
// linker, so a library earlier in the process's lookup order that exports
// one of the same names takes those calls. Sofia-SIP exports
// stun_message_length: with it first, every check libnice builds comes out
// empty (no check is ever sent) or its HMAC runs over a wrong length (an
// abort in libnice's stun_sha1), for our engine and for libnice's agents
// alike.

#include <string>

namespace icekit {

// True when every such name resolves into libnice itself; otherwise the
// first that does not and the library that took it go to `clash`.
bool LibniceStunIntact(std::string* clash = nullptr);

}  // namespace icekit
