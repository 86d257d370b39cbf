#pragma once
// The readable form of an encoded message for the "ISUP_MSG" lines: the
// routing label, the CIC, the direction, the ISUP message name and each
// parameter with its name and octets in hex, with the digits of the called
// and calling party numbers and the cause value with its meaning. It reads
// only the octets the message has: a parameter that runs past the end ends
// the text with ". Parameter length error" after its name.

#include <cstdint>

#include "ROzozi/kstring.h"

class MTP3Msg;

// One row of a name table; a table ends with a row whose text is null.
struct value_string {
    uint32_t value;
    const char* strptr;
};

enum MesssageDissectorType { kDissectOutgoing = 0, kDissectIncoming = 1 };

extern const value_string isup_message_strings[];
extern const value_string isup_parameter_strings[];
extern const value_string cause_strings[];

// The text of the first row with the value; null when the table has none.
const char* MatchStringFromVal(uint32_t value, const value_string* table);
// The row's text, else the format printed with the value.
rozozi::kstring ValueToString(uint32_t value, const value_string* table, const char* format);

// The whole text; raises "Byte | Out of bounds offset: %d" for an ISUP SIF
// of one or two octets (no message type to name).
rozozi::kstring DissectMessage(const MTP3Msg& message, MesssageDissectorType direction);
// An ISUP message from its message type octet, `length` octets long.
rozozi::kstring InternalDissectMessage(const uint8_t* octets, unsigned length);
