#pragma once
// Q.763 message type codes (Table 4) and their names.

#include <cstdint>

enum class SS7Message : uint32_t {
    IAM = 0x01,
    SAM = 0x02,
    INR = 0x03,
    INF = 0x04,
    COT = 0x05,
    ACM = 0x06,
    CON = 0x07,
    FOT = 0x08,
    ANM = 0x09,
    REL = 0x0C,
    SUS = 0x0D,
    RES = 0x0E,
    RLC = 0x10,
    CCR = 0x11,
    RSC = 0x12,
    BLO = 0x13,
    UBL = 0x14,
    BLA = 0x15,
    UBA = 0x16,
    GRS = 0x17,
    CGB = 0x18,
    CGU = 0x19,
    CGBA = 0x1A,
    CGUA = 0x1B,
    FAR = 0x1F,
    FAA = 0x20,
    FRJ = 0x21,
    LPA = 0x24,
    PAM = 0x28,
    GRA = 0x29,
    CQM = 0x2A,
    CQR = 0x2B,
    CPG = 0x2C,
    USR = 0x2D,
    UCIC = 0x2E,
    CFN = 0x2F,
    OLM = 0x30,
    CRG = 0x31,
    NRM = 0x32,
    FAC = 0x33,
    UPT = 0x34,
    UPA = 0x35,
    IDR = 0x36,
    IRS = 0x37,
    SGM = 0x38,
    LOP = 0x40,
    APM = 0x41,
    PRI = 0x42,
    SDM = 0x43,
};

// "IAM", "REL" ...; "Unknown" for a code outside Q.763's table.
const char* SS7MessageName(SS7Message type);
// True for the message types that the codec encodes and decodes.
bool SS7MessageIsCoded(uint32_t type);
