#pragma once
// The states of a GSM modem, the kinds of the lines it sends and the keys of
// its dialect registry. Every enumeration has a name table; a value outside
// its table is named "<unknown>".

#include <cstdint>

enum ModemState : int32_t {
    mdsReady = 0,
    mdsNotReady = 1,
    mdsSearchModem = 2,
    mdsQueryModem = 3,
    mdsQueryModemGPIOs = 4,
    mdsInitModem = 5,
    mdsInitCard = 6,
    mdsInitPIN = 7,
    mdsInitServices = 8,
    mdsInitChannel = 9,
    mdsModemError = 10,
    mdsSIMCardError = 11,
    mdsNetworkError = 12,
    mdsRegistryError = 13,
    mdsGetCGMN = 14,
    mdsGetGMI = 15,
    mdsGetCGSN = 16,
    mdsSimCardOff = 17,
    mdsGetCIMI = 18,
};

enum ModemCallState : int32_t {
    mcsIdle = 0,
    mcsSingleActive = 1,
    mcsWaiting = 2,  // an incoming call rings
    mcsCalling = 3,  // an outgoing call is being set up
    mcsInvalidState = 4,  // from the call-status parsers: no change
};

enum ModemSmsReadState : int32_t {
    msrIdle = 0,
    msrListing = 1,
    msrReading = 2,
    msrReceivingList = 3,
    msrReceivingReading = 4,
    msrBroadcast = 5,
};

enum ModemSmsWriteState : int32_t {
    mswIdle = 0,
    mswWriting = 1,
    mswSending = 2,
};

// The kind of a received line: the index of its prefix in
// KATEventParser::ModemEventName.
enum ModemEvents : int32_t {
    meOk = 0,
    meAborted = 1,
    meNoCarrier = 2,
    meNoAnswer = 3,
    meBusy = 4,
    meRing = 5,
    meCRing = 6,
    meClip = 7,
    meCcwa = 8,
    meClcc = 9,
    meMcst = 10,
    meCreg = 11,
    meCops = 12,
    meCmgs = 13,
    meCmti = 14,
    meCdsi = 15,
    meCbm = 16,
    meCmgr = 17,
    meCpms = 18,
    meCmgl = 19,
    mePrompt = 20,
    meUCallStat = 21,
    meEcam = 22,
    meCind = 23,
    meCusd = 24,
    meCimi = 25,
    meCcid = 26,
    meCpin = 27,
    meQss = 28,
    meCsq = 29,
    meGmi = 30,
    meCgmm = 31,
    meCgmr = 32,
    meCgsn = 33,
    meCmee = 34,
    meMioc = 35,
    meUGpio = 36,
    meUGpioR = 37,
    meCrsm = 38,
    meCnum = 39,
    meCmeError = 40,
    meCeer = 41,
    meCmsError = 42,
    meError = 43,
    meEchoUpper = 44,
    meEchoLower = 45,
    meUnknown = 46,
};
constexpr int ModemEventCount = 47;

// OK, ABORTED, +CME ERROR, +CMS ERROR and ERROR end the command in flight.
bool IsFinalResult(ModemEvents event);

// The key of the dialect registry.
enum ModemDevice : int32_t {
    mdGeneric = 0,
    mdG24 = 1,
    mdG30 = 2,
    mdLeon = 3,
    mdLisa = 4,
    mdHE910 = 5,
    mdGE910 = 6,
};
constexpr int ModemDeviceCount = 7;

extern const char* const ModemStateNames[19];
extern const char* const ModemCallStateNames[5];
extern const char* const ModemSmsReadStateNames[6];
extern const char* const ModemSmsWriteStateNames[3];
// The +CPIN answer words; index 5 is the state when no word matched.
extern const char* const ModemPINStateName[6];
constexpr int ModemPINUnknown = 5;

// The name of the registration-on-start-up timer in log lines.
extern const char* const REGISTRY_FAIL_ON_INIT__NAME;

const char* ModemStateName(ModemState state);
const char* ModemCallStateName(ModemCallState state);
const char* ModemSmsReadStateName(ModemSmsReadState state);
const char* ModemSmsWriteStateName(ModemSmsWriteState state);
const char* ModemEventText(ModemEvents event);
