#include "VX9/KDeviceRecords.h"

#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KExportFailure.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/vx9api.h"

namespace vx9records {

int ReadRecord(const KRecordRow* rows, size_t count, int device, unsigned object, void* record,
               int size, int unknown) {
    CheckState();
    if (!record)
        throw KSingleParamException("Null record");
    const KRecordRequest request{*Devices().GetDevice(static_cast<unsigned>(device)), object,
                                 record, size};
    for (size_t i = 0; i < count; ++i)
        if (request.object >= rows[i].first && request.object <= rows[i].last)
            return rows[i].fill(request);
    return unknown;
}

int RecordFailure(const char* where, int device, unsigned object, void* record, int size) {
    const rozozi::kstring arguments = rozozi::fstring("(dev: %d obj: %d data: %p size: %d)", device,
                                                      static_cast<int>(object), record, size);
    return ReportExportFailure(where, arguments,
                               {{KExportFailureKind::InvalidChannel, ksInvalidParams},
                                {KExportFailureKind::InvalidParams, ksInvalidParams}},
                               ksFail)
        .result;
}

}  // namespace vx9records
