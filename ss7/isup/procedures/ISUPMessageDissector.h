#pragma once
// The readable form of an ISUP message in the "ISUP_MSG" lines. Until the
// full dissector exists this is the short form: direction, message name,
// routing label, SIF length and octets.

#include "ROzozi/kstring.h"

class MTP3Msg;

rozozi::kstring DissectMessage(const MTP3Msg& msg, bool outgoing);
