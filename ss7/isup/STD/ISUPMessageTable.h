#pragma once
// One row per message type the codec handles: its mandatory fixed and
// mandatory variable parameters and its optional parameters, in the order
// they are written and searched (Q.763 Tables 32 to 53).

#include <vector>

#include "ss7/isup/SS7Message.h"
#include "ss7/isup/SS7Parameter.h"

// How an encoder uses the message's override text.
enum class ISUPOverrides : uint8_t {
    None,             // ignored
    Apply,            // replaces or adds the parameters of the row
    AppendLeftovers,  // also sends every other entry as an optional parameter
};

struct ISUPMessageRow {
    SS7Message type;
    const char* name;
    bool withoutCircuit;  // may be encoded as a bare body (SIP-I)
    ISUPOverrides overrides;
    std::vector<SS7Parameter> fixed;
    std::vector<SS7Parameter> variable;
    std::vector<SS7Parameter> optional;
    // The decoder reads a pointer to the optional part and looks for the end
    // of optional parameters; every encoder writes that pointer.
    bool readsOptionalPointer;
};

// The row of a type, or null when the codec does not handle it.
const ISUPMessageRow* FindMessageRow(SS7Message type);
// The layout by which a message of an unrecognised type is read: only its
// message compatibility information is looked for.
const ISUPMessageRow& UnrecognizedMessageRow();
