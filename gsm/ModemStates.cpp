#include "gsm/ModemStates.h"

#include <iterator>

#include "gsm/KATEventParser.h"

const char* const ModemStateNames[19] = {
    "Ready",       "NotReady",   "SearchModem",   "QueryModem",   "QueryModemGPIOs",
    "InitModem",   "InitCard",   "InitPIN",       "InitServices", "InitChannel",
    "ModemError",  "SIMCardError", "NetworkError", "RegistryError", "GetCGMN",
    "GetGMI",      "GetCGSN",    "SimCardOff",    "GetCIMI"};
const char* const ModemCallStateNames[5] = {"Idle", "SingleActive", "Waiting", "Calling",
                                            "InvalidState"};
const char* const ModemSmsReadStateNames[6] = {"Idle",          "Listing",          "Reading",
                                               "ReceivingList", "ReceivingReading", "Broadcast"};
const char* const ModemSmsWriteStateNames[3] = {"Idle", "Writing", "Sending"};
const char* const ModemPINStateName[6] = {"READY",    "SIM PIN",  "SIM PUK",
                                          "SIM PIN2", "SIM PUK2", "UNKNOWN"};
const char* const REGISTRY_FAIL_ON_INIT__NAME = "RegistryFailOnInit";

namespace {
template <size_t N>
const char* NameIn(const char* const (&table)[N], int32_t value) {
    return value >= 0 && static_cast<size_t>(value) < N ? table[value] : "<unknown>";
}
}  // namespace

bool IsFinalResult(ModemEvents event) {
    return event == meOk || event == meAborted || event == meCmeError || event == meCmsError ||
           event == meError;
}

const char* ModemStateName(ModemState state) { return NameIn(ModemStateNames, state); }
const char* ModemCallStateName(ModemCallState state) { return NameIn(ModemCallStateNames, state); }
const char* ModemSmsReadStateName(ModemSmsReadState state) {
    return NameIn(ModemSmsReadStateNames, state);
}
const char* ModemSmsWriteStateName(ModemSmsWriteState state) {
    return NameIn(ModemSmsWriteStateNames, state);
}
const char* ModemEventText(ModemEvents event) {
    return NameIn(KATEventParser::ModemEventName, event);
}
