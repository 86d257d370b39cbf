#include "ss7/mtp3/Mtp3Types.h"

#include "ss7/KNameTable.h"

namespace {

constexpr KNameRow kServiceIndicators[] = {
    {0, "Management messages"},
    {1, "Test and maintenance messages"},
    {2, "0x02 (Unknown)"},
    {3, "SCCP"},
    {4, "TUP"},
    {5, "ISUP"},
    {6, "DUP (Call messages)"},
    {7, "DUP (facility registration messages)"},
    {9, "B-ISUP"},
    {10, "Satellite ISUP"},
};

constexpr KNameRow kNetworkIndicators[] = {
    {0, "International Network"},
    {1, "Spare (International)"},
    {2, "National"},
    {3, "Spare (National)"},
};

constexpr KNameRow kManagementCodes[] = {
    {0x11, "changeover-order"},
    {0x12, "emergency-changeover-order"},
    {0x13, "signalling-route-set-congestion-test"},
    {0x14, "transfer-prohibited"},
    {0x15, "signalling-route-set-test for prohibited destination"},
    {0x16, "link-inhibit"},
    {0x17, "traffic-restart-allowed"},
    {0x18, "signalling-data-link-connection-order"},
    {0x1A, "user-part-unavailable"},
    {0x21, "changeover-acknowledgement"},
    {0x22, "emergency-changeover-acknowledgement"},
    {0x23, "transfer-controlled"},
    {0x25, "signalling-route-set-test for restricted destination"},
    {0x26, "link-uninhibit"},
    {0x28, "connection-successful"},
    {0x34, "transfer-restricted"},
    {0x36, "link-inhibit-acknowledgement"},
    {0x38, "connection-not-successful"},
    {0x46, "link-uninhibit-acknowledgement"},
    {0x48, "connection-not-possible"},
    {0x51, "Changeback-declaration"},
    {0x54, "transfer-allowed"},
    {0x56, "link-inhibit-denied"},
    {0x61, "changeback-acknowledgement"},
    {0x66, "link-forced-uninhibit"},
    {0x76, "link-local-inhibit-test"},
    {0x86, "link-remote-inhibit-test"},
};

constexpr KNameRow kTestCodes[] = {
    {0x11, "signaling-link-test"},
    {0x21, "signaling-link-test-acknowledgement"},
};

constexpr KNameRow kTimers[] = {
    {Q707T1, "Q707T1"},
    {Q707T2, "Q707T2"},
    {Q704T17, "Q704T17"},
    {mtp3_timer_count, "mtp3_timer_count"},
};

}  // namespace

const char* GetStringMTP3ServiceIndicator(uint32_t value) {
    return LookupName(kServiceIndicators, value);
}
const char* GetStringMTP3NetworkIndicator(uint32_t value) {
    return LookupName(kNetworkIndicators, value);
}
const char* GetStringMTP3ManagementHC(uint32_t value) {
    return LookupName(kManagementCodes, value);
}
const char* GetStringMTP3TestHC(uint32_t value) {
    return LookupName(kTestCodes, value);
}
const char* GetStringMTP3Timer(int value) {
    return value < 0 ? "Unknown value" : LookupName(kTimers, uint32_t(value));
}
