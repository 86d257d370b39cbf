#pragma once
// Texts of the failure numbers that GSM modems report: "+CMS ERROR:" codes
// (3GPP TS 27.005 3.2.5), "+CEER:" call-release causes (TS 24.008) and
// "+CME ERROR:" codes (TS 27.007 9.2), with the modems' own extensions.

#include <atomic>
#include <map>

// One lookup signature for all three tables, so that the modem's failure-code
// routine takes the table as an argument.
using ModemStringLookup = const char* (*)(int code);

// Set once the tables are built; the first modem object builds them.
extern std::atomic<bool> ModemStringsInitialized;

void InitModemCMSStrings();
void InitModemCEERStrings();
void InitModemCMEEStrings();
// Builds the three tables (CME, CEER, CMS) once per process.
void InitModemStrings();

// The text of the row with this code, or "reserved" when there is none. The
// texts live as long as the process.
const char* ModemCMSString(int code);
const char* ModemCEERString(int code);
const char* ModemCMEEString(int code);

// The tables themselves, read-only for callers.
const std::map<int, const char*>& CMSString();
const std::map<int, const char*>& CEERString();
const std::map<int, const char*>& CMEEString();
