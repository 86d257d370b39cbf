#pragma once
// One row per parameter class: its code, name, the forms it takes in a
// message, its content size (0 for variable content), whether an override
// may replace its content, whether a message copy carries it, and its
// factory, copy, encoder and decoder.

#include <memory>

#include "ss7/isup/ISUPParameter.h"

class TxProtocolMsg;

// Where a parameter stands in a message (Q.763 1.3).
enum class ISUPForm : uint8_t { Fixed = 1, Variable = 2, Optional = 4 };
const char* ISUPFormName(ISUPForm form);

struct ISUPParameterRow {
    SS7Parameter code;
    const char* name;
    uint8_t forms;  // ISUPForm bits
    uint8_t size;
    bool overridable;
    bool copied;
    std::unique_ptr<ISUPParameter> (*create)();
    std::unique_ptr<ISUPParameter> (*copy)(const ISUPParameter&);
    void (*encode)(const ISUPParameter&, TxProtocolMsg&);
    bool (*decode)(ISUPParameter&, const ISUPContent&);

    bool Takes(ISUPForm form) const { return forms & static_cast<uint8_t>(form); }
};

// The row of a code, or null when no class has that code.
const ISUPParameterRow* FindParameterRow(uint32_t code);
// The parameter's name, "Unknown" without a row.
const char* SS7ParameterName(uint32_t code);
