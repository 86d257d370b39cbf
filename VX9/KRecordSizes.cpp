/*
 * Looks up a record size by scanning a table of inclusive object id ranges.
 */
#include "VX9/KRecordSizes.h"

namespace {

struct KSizeRow {
    unsigned first;
    unsigned last;
    int config;
    int status;
};

// The ranges do not overlap, so their order does not affect the result. A 0 means that the range
// has no record of that kind.
constexpr KSizeRow kRecordSizes[] = {
    {0, 7, 2092, 32},
    {8, 999, 2092, 0},
    {1000, 1007, 2092, 32},
    {1008, 9999, 2092, 0},
    {10000, 10100, 0, 60},
    {20000, 20000, 96, 0},
    {20001, 20004, 104, 0},
    {30000, 30000, 104, 0},
    {40000, 40255, 4, 40},
    {100000, 109999, 12, 16},
    {200000, 209999, 0, 272},
    {1000000000u, 1099999999u, 28, 4},
    {1100000000u, 1100000000u, 32, 4},
    {1100000001u, 1199999999u, 32, 0},
    {1200000000u, 1299999999u, 176, 0},
};

}  // namespace

// status 0: the configuration record's size; otherwise the status record's.
// 0 for an object without such a record.
int RecordSize(int status, unsigned int object) {
    // Object 1005 lies in 1000 to 1007 and gives 2092 for status 0, otherwise 32. Object 10500
    // falls between two rows and gives 0.
    for (const KSizeRow& row : kRecordSizes)
        if (object >= row.first && object <= row.last)
            return status == 0 ? row.config : row.status;
    return 0;
}
