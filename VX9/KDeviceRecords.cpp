#include "VX9/KDeviceRecords.h"

#include "VX9/KExportFailure.h"
#include "VX9/vx9api.h"

namespace vx9records {

int FillFromTable(const KRecordRow* rows, size_t count, const KRecordRequest& request,
                  int unknown) {
    for (size_t i = 0; i < count; ++i)
        if (request.object >= rows[i].first && request.object <= rows[i].last)
            return rows[i].fill(request);
    return unknown;
}

int RecordFailure(const char* where, int device, unsigned object, void* record, int size) {
    const rozozi::kstring arguments =
        rozozi::fstring("(dev: %d obj: %d data: %p size: %d)", device, static_cast<int>(object),
                        record, size);
    return ReportExportFailure(where, arguments,
                               {{KExportFailureKind::InvalidChannel, ksInvalidParams},
                                {KExportFailureKind::InvalidParams, ksInvalidParams}},
                               ksFail)
        .result;
}

}  // namespace vx9records
