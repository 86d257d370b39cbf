#pragma once
// The log sources: every logger belongs to one; the name of a source is also
// its section in klog.cfg, and the names of its option bits are the keys of
// that section.

enum KLogSource : int {
    klsSystem = 0,
    klsVX9 = 1,
    klsVX9Remote = 2,
    klsIntfVX9 = 3,
    klsVX9Client = 4,
    klsFirmware = 5,
    klsISDN = 6,
    klsSIP = 7,
    klsSS7 = 8,
    klsR2 = 9,
    klsTimer = 10,
    klsWatcher = 11,
    klsAudio = 12,
    klsKLogger = 13,
    klsHWT = 14,
    klsDQ7 = 15,
    klsRIViZ = 16,
    klsMedia = 17,
    klsBOSY = 18,
    klsConfig = 19,
    klsQuery = 20,
    klsT38 = 21,
    klsKGateway = 22,
    klsZRP = 23,
    klsLcd = 24,
    klsNetwork = 25,
    klsNURV = 26,
    klsStun = 27,
    MaxSources = 28
};

// The option bits of each source; bit i is named at position i of the
// source's option table.
enum KLogVX9_Options : unsigned {
    klVX9CallProgress = 1u << 0,
    klVX9CallAnalyzer = 1u << 1,
    klVX9CadenceRecog = 1u << 2,
    klVX9CallControl = 1u << 3,
    klVX9Fax = 1u << 4,
    klVX9Exceptions = 1u << 5,
    klVX9RingThread = 1u << 6,
};
enum KLogVX9RemoteOptions : unsigned {
    klVX9RemoteVX9R = 1u << 0,
    klVX9RemoteServer = 1u << 1,
    klVX9RemoteClient = 1u << 2,
};
enum KLogAppIntfOptions : unsigned {
    klAppIntfAudioEvent = 1u << 0,
    klAppIntfModemEvent = 1u << 1,
};
enum KLogVX9ClientOptions : unsigned {
    klVX9ClientCommands = 1u << 0,
    klVX9ClientEvents = 1u << 1,
    klVX9ClientComm = 1u << 2,
    klVX9ClientMessage = 1u << 3,
    klVX9ClientFuncCall = 1u << 4,
    klVX9ClientRTAudio = 1u << 5,
};
enum KLogFirmwareOptions : unsigned {
    klFwHdlcMsg = 1u << 0,
    klFwLinkErrors = 1u << 1,
    klFwModemChar = 1u << 2,
};
enum KLogISDNOptions : unsigned {
    klISDNLapd = 1u << 0,
    klISDNQ931 = 1u << 1,
};
enum KLogSS7Options : unsigned {
    klSS7MTP2States = 1u << 0,
    klSS7MTP2Debug = 1u << 1,
    klSS7MTP3Management = 1u << 2,
    klSS7MTP3Test = 1u << 3,
    klSS7MTP3Debug = 1u << 4,
    klSS7ISUPStates = 1u << 5,
    klSS7ISUPDebug = 1u << 6,
    klSS7ISUPMessages = 1u << 7,
    klSS7CallControl = 1u << 8,
};
enum KLogR2Options : unsigned {
    klR2Signaling = 1u << 0,
    klR2State = 1u << 1,
};
enum KLogAudioOptions : unsigned {
    klAudioDSP = 1u << 0,
    klAudioVX9 = 1u << 1,
};
enum KLogDQ7_Options : unsigned {
    klDQ7Basics = 1u << 0,
    klDQ7IPC = 1u << 1,
};
enum KLogRivizOptions : unsigned {
    klRivizCommunication = 1u << 0,
    klRivizAudioSession = 1u << 1,
    klRivizCommClient = 1u << 2,
    klRivizDsp = 1u << 3,
    klRivizFpga = 1u << 4,
    klRivizMonitor = 1u << 5,
    klRivizTrunkControl = 1u << 6,
    klRivizMobileControl = 1u << 7,
    klRivizAnalogLineControl = 1u << 8,
    klRivizDebug = 1u << 9,
};
enum KLogMediaOptions : unsigned {
    klMediaServer = 1u << 0,
    klMediaClient = 1u << 1,
    klMediaAudio = 1u << 2,
    klMediaVoipServer = 1u << 3,
    klMediaVoipClient = 1u << 4,
    klMediaConfig = 1u << 5,
    klMediaClock = 1u << 6,
    klMediaThreads = 1u << 7,
    klMediaHeap = 1u << 8,
    klMediaAPI = 1u << 9,
    klMediaComm = 1u << 10,
};
enum KLogBosyOptions : unsigned {
    klBosyGeneral = 1u << 0,
    klBosyBOOTP = 1u << 1,
    klBosyTFTP = 1u << 2,
    klBosyTime = 1u << 3,
};
enum KLogConfigOptions : unsigned {
    klConfigOptionalValues = 1u << 0,
};
enum KLogGatewayOptions : unsigned {
    klGatewayRouter = 1u << 0,
    klGatewayMatch = 1u << 1,
    klGatewayAPI = 1u << 2,
    klGatewayDebug = 1u << 3,
    klGatewaySQL = 1u << 4,
    klGatewayPortability = 1u << 5,
    klGatewayNotification = 1u << 6,
    klGatewayCDR = 1u << 7,
};
enum KLogZRPOptions : unsigned {
    klZRPApplication = 1u << 0,
    klZRPUser = 1u << 1,
    klZRPDebug = 1u << 2,
};
enum KLogNetworkOptions : unsigned {
    klNetworkServer = 1u << 0,
};

// Every option of a source: the mask of a logger that traces it all.
constexpr unsigned KLogAllOptions = 0xFFFFFFFFu;

// The source names indexed by source, then "MaxSources" and "".
extern const char* const KLogSourceStr[MaxSources + 2];

// Option tables: the names of bit 0, 1, 2 ... ending with "".
extern const char* const KLogVX9_OptionsStr[];
extern const char* const KLogVX9RemoteOptionsStr[];
extern const char* const KLogAppIntfOptionsStr[];
extern const char* const KLogVX9ClientOptionsStr[];
extern const char* const KLogFirmwareOptionsStr[];
extern const char* const KLogISDNOptionsStr[];
extern const char* const KLogSS7OptionsStr[];
extern const char* const KLogR2OptionsStr[];
extern const char* const KLogAudioOptionsStr[];
extern const char* const KLogDQ7_OptionsStr[];
extern const char* const KLogRivizOptionsStr[];
extern const char* const KLogMediaOptionsStr[];
extern const char* const KLogBosyOptionsStr[];
extern const char* const KLogConfigOptionsStr[];
extern const char* const KLogGatewayOptionsStr[];
extern const char* const KLogZRPOptionsStr[];
extern const char* const KLogNetworkOptionsStr[];
// The table of a source without options: its section holds only Value.
extern const char* const KLogUniqueOption[];

// The option table of a source; null for "System", which has no section,
// and for values outside the sources.
const char* const* GetOptionsKLogSource(KLogSource source);

// Names, or "UNKOWN" for a value that is not a single bit of the table.
const char* GetStringKLogSource(KLogSource source);
const char* GetStringKLogAppIntfOptions(KLogAppIntfOptions option);
const char* GetStringKLogVX9_Options(KLogVX9_Options option);
const char* GetStringKLogVX9RemoteOptions(KLogVX9RemoteOptions option);
const char* GetStringKLogVX9ClientOptions(KLogVX9ClientOptions option);
const char* GetStringKLogFirmwareOptions(KLogFirmwareOptions option);
const char* GetStringKLogISDNOptions(KLogISDNOptions option);
const char* GetStringKLogSS7Options(KLogSS7Options option);
const char* GetStringKLogR2Options(KLogR2Options option);
const char* GetStringKLogAudioOptions(KLogAudioOptions option);
const char* GetStringKLogDQ7_Options(KLogDQ7_Options option);
const char* GetStringKLogRivizOptions(KLogRivizOptions option);
const char* GetStringKLogMediaOptions(KLogMediaOptions option);
const char* GetStringKLogBosyOptions(KLogBosyOptions option);
const char* GetStringKLogConfigOptions(KLogConfigOptions option);
const char* GetStringKLogGatewayOptions(KLogGatewayOptions option);
const char* GetStringKLogZRPOptions(KLogZRPOptions option);
const char* GetStringKLogNetworkOptions(KLogNetworkOptions option);
