#pragma once
// The failure of decoding or encoding one SNMP message.

#include <cstdarg>

#include "ROzozi/KBaseException.h"

namespace infohub::snmp {

class SnmpError : public KBaseException {
public:
    explicit SnmpError(const char* fmt, ...) KPRINTF_FORMAT(2, 3) {
        va_list args;
        va_start(args, fmt);
        Construct(fmt, args);
        va_end(args);
    }
};

}  // namespace infohub::snmp
