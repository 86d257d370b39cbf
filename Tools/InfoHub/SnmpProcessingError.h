#pragma once
// The failure of one variable binding, carrying the RFC 1157 error-status
// that the agent puts into its response.

#include <cstdint>

#include "ROzozi/KBaseException.h"

namespace infohub::snmp {

class SnmpProcessingError : public KBaseException {
public:
    explicit SnmpProcessingError(int32_t errorStatus)
        : KBaseException(rozozi::kstring()), status(errorStatus) {}
    ~SnmpProcessingError() override = default;

    const char* what() const noexcept override;
    int32_t GetErrorStatus() const { return status; }

private:
    int32_t status;
};

}  // namespace infohub::snmp
