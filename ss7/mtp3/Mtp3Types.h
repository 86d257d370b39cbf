#pragma once
// The codes of level 3 (Q.704, Q.707) and their names for the logs: service
// and network indicators of the service information octet, the heading
// codes of signalling network management and of test and maintenance
// messages, and the level-3 link timers.

#include <cstdint>

enum tagMTP3ServiceIndicator : uint32_t {
    mtp3siManagement = 0,
    mtp3siTestMaintenance = 1,
    mtp3siSpare2 = 2,
    mtp3siSCCP = 3,
    mtp3siTUP = 4,
    mtp3siISUP = 5,
    mtp3siDUPCall = 6,
    mtp3siDUPFacility = 7,
    mtp3siBISUP = 9,
    mtp3siSatelliteISUP = 10,
};

enum tagMTP3NetworkIndicator : uint32_t {
    mtp3niInternational = 0,
    mtp3niSpareInternational = 1,
    mtp3niNational = 2,
    mtp3niSpareNational = 3,
};

// Q.704 15.2: H0 in bits 0-3, H1 in bits 4-7 of the first SIF octet.
enum tagMTP3ManagementHC : uint8_t {
    mtp3hcChangeoverOrder = 0x11,
    mtp3hcEmergencyChangeoverOrder = 0x12,
    mtp3hcTrafficRestartAllowed = 0x17,
    mtp3hcEmergencyChangeoverAck = 0x22,
    mtp3hcChangebackDeclaration = 0x51,
    mtp3hcChangebackAck = 0x61,
};

// Q.707 5.8: signalling link test message and acknowledgement.
enum tagMTP3TestHC : uint8_t {
    mtp3hcSLTM = 0x11,
    mtp3hcSLTA = 0x21,
};

enum tagMTP3Timer : int {
    Q707T1 = 0,
    Q707T2 = 1,
    Q704T17 = 2,
    mtp3_timer_count = 3,
};

const char* GetStringMTP3ServiceIndicator(uint32_t value);
const char* GetStringMTP3NetworkIndicator(uint32_t value);
const char* GetStringMTP3ManagementHC(uint32_t value);
const char* GetStringMTP3TestHC(uint32_t value);
const char* GetStringMTP3Timer(int value);
