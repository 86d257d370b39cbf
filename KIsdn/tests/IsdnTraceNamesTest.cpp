// The names the trace prints for the values of the stack's tables.
#include <gtest/gtest.h>

#include <string>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"

// Runs one table of cases through six name functions that share a signature, comparing each
// returned text in full, both for values that have a name and for values that fall back to a
// number.
TEST(IsdnTraceNames, KnownValuesHaveTheirNamesAndOthersTheirNumber) {
    struct Case {
        const char* (*name)(int);
        int value;
        const char* text;
    };
    // The fallback differs by function: call states print in decimal, as in "U5 - Invalid", the
    // others as two hex digits. Lookup uses the whole int but the fallback prints the low byte, so
    // 0x101 gives "0x01", not "ALERT".
    const Case cases[] = {
        {&Q931CallStateName, 0, "U0 Null"},
        {&Q931CallStateName, 25, "U25 Overlap Receive"},
        {&Q931CallStateName, 5, "U5 - Invalid"},
        {&Q931CallStateName, 27, "U27 - Invalid"},
        {&IsdnMonit_lapdFrameName, 135, "FRMR (F=1)"},
        {&IsdnMonit_lapdFrameName, 2, "0x02"},
        {&IsdnMonit_lapdStateName, 6, "DISABLED"},
        {&IsdnMonit_lapdReasonName, 2, "FRMR recevied"},
        {&IsdnMonit_lapdReasonName, 14, "Data Link being resetted by timeout"},
        {&IsdnMonit_q931MsgName, 0x7D, "STATUS"},
        {&IsdnMonit_q931MsgName, 0x01, "ALERT"},
        {&IsdnMonit_q931MsgName, 0x21, "SUS REJ"},
        {&IsdnMonit_q931MsgName, 0x101, "0x01"},
        {&IsdnMonit_q931MsgName, 0x7F, "0x7F"},
        {&IsdnMonit_q931IeName, 0xA1, "send complete"},
        {&IsdnMonit_q931ReasonName, 4, "Timer out-of-context"},
        {&IsdnMonit_q931ReasonName, 5, "0x05"},
        {&IsdnMonit_q931ReasonName, 256, "0x00"},
        {&IsdnVariantName, 1, "Endpoint"},
        {&IsdnVariantName, 3, "Passive"},
        {&IsdnVariantName, 4, "0x04"},
    };
    // Wrapping the result in std::string compares characters; two const char pointers would
    // compare addresses. A failed case prints its value in decimal, 0x7D as 125, and the loop goes
    // on.
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.name(c.value)), c.text) << c.value;
}
