#include "Tools/InfoHub/SnmpProcessingError.h"

namespace infohub::snmp {

const char* SnmpProcessingError::what() const noexcept {
    static const char* const texts[] = {"Other/unknown error", "Request too big", "No such name",
                                        "Bad value", "OID is read only"};
    return status >= 1 && status <= 4 ? texts[status] : texts[0];
}

}  // namespace infohub::snmp
