#include "ROzozi/KLogSource.h"

#include <bit>

const char* const KLogSourceStr[MaxSources + 2] = {
    "System", "VX9",     "VX9Remote", "IntfVX9", "VX9Client",  "Firmware", "ISDN",     "SIP",
    "SS7",    "R2",      "Timer",     "Watcher", "Audio",      "KLogger",  "HWT",      "DQ7",
    "RIViZ",  "Media",   "BOSY",      "Config",  "Query",      "T38",      "KGateway", "ZRP",
    "Lcd",    "Network", "NURV",      "Stun",    "MaxSources", ""};

const char* const KLogVX9_OptionsStr[] = {
    "CallProgress", "CallAnalyzer", "CadenceRecog", "CallControl",
    "Fax",          "Exceptions",   "RingThread",   ""};
const char* const KLogVX9RemoteOptionsStr[] = {"VX9R", "VX9RServer", "VX9RClient", ""};
const char* const KLogAppIntfOptionsStr[] = {"AudioEvent", "ModemEvent", ""};
const char* const KLogVX9ClientOptionsStr[] = {"Commands", "Events",  "Comm", "Message",
                                               "FuncCall", "RTAudio", ""};
const char* const KLogFirmwareOptionsStr[] = {"FwHdlcMsg", "FwLinkErrors", "FwModemChar", ""};
const char* const KLogISDNOptionsStr[] = {"Lapd", "Q931", ""};
const char* const KLogSS7OptionsStr[] = {
    "MTP2States", "MTP2Debug", "MTP3Management", "MTP3Test",    "MTP3Debug",
    "ISUPStates", "ISUPDebug", "ISUPMessages",   "CallControl", ""};
const char* const KLogR2OptionsStr[] = {"Signaling", "State", ""};
const char* const KLogAudioOptionsStr[] = {"DSP", "VX9", ""};
const char* const KLogDQ7_OptionsStr[] = {"Basics", "IPC", ""};
const char* const KLogRivizOptionsStr[] = {
    "Communication", "AudioSession",  "CommClient",        "Dsp",   "Fpga", "Monitor",
    "TrunkControl",  "MobileControl", "AnalogLineControl", "Debug", ""};
const char* const KLogMediaOptionsStr[] = {"Server",     "Client", "Audio", "VoipServer",
                                           "VoipClient", "Config", "Clock", "Threads",
                                           "Heap",       "API",    "Comm",  ""};
const char* const KLogBosyOptionsStr[] = {"General", "BOOTP", "TFTP", "Time", ""};
const char* const KLogConfigOptionsStr[] = {"OptionalValues", ""};
const char* const KLogGatewayOptionsStr[] = {"Router",      "Match",        "API", "Debug", "SQL",
                                             "Portability", "Notification", "CDR", ""};
const char* const KLogZRPOptionsStr[] = {"Application", "User", "Debug", ""};
const char* const KLogNetworkOptionsStr[] = {"Server", ""};
const char* const KLogUniqueOption[] = {""};

namespace {

const char* const* const sSourceOptions[MaxSources] = {
    nullptr,                  // System: no section
    KLogVX9_OptionsStr,       // VX9
    KLogVX9RemoteOptionsStr,  // VX9Remote
    KLogAppIntfOptionsStr,    // IntfVX9
    KLogVX9ClientOptionsStr,  // VX9Client
    KLogFirmwareOptionsStr,   // Firmware
    KLogISDNOptionsStr,       // ISDN
    KLogUniqueOption,         // SIP
    KLogSS7OptionsStr,        // SS7
    KLogR2OptionsStr,         // R2
    KLogUniqueOption,         // Timer
    KLogUniqueOption,         // Watcher
    KLogAudioOptionsStr,      // Audio
    KLogUniqueOption,         // KLogger
    KLogUniqueOption,         // HWT
    KLogDQ7_OptionsStr,       // DQ7
    KLogRivizOptionsStr,      // RIViZ
    KLogMediaOptionsStr,      // Media
    KLogBosyOptionsStr,       // BOSY
    KLogConfigOptionsStr,     // Config
    KLogUniqueOption,         // Query
    KLogUniqueOption,         // T38
    KLogGatewayOptionsStr,    // KGateway
    KLogZRPOptionsStr,        // ZRP
    KLogUniqueOption,         // Lcd
    KLogNetworkOptionsStr,    // Network
    KLogUniqueOption,         // NURV
    KLogUniqueOption,         // Stun
};

constexpr const char* Unknown = "UNKOWN";

// The name of a single option bit in its table.
const char* OptionName(const char* const* table, unsigned option) {
    if (!std::has_single_bit(option))
        return Unknown;
    unsigned index = static_cast<unsigned>(std::countr_zero(option));
    for (unsigned i = 0; table[i][0] != '\0'; ++i)
        if (i == index)
            return table[i];
    return Unknown;
}

}  // namespace

const char* const* GetOptionsKLogSource(KLogSource source) {
    if (source < 0 || source >= MaxSources)
        return nullptr;
    return sSourceOptions[source];
}

const char* GetStringKLogSource(KLogSource source) {
    if (source < 0 || source > MaxSources)
        return Unknown;
    return KLogSourceStr[source];
}

const char* GetStringKLogAppIntfOptions(KLogAppIntfOptions o) {
    return OptionName(KLogAppIntfOptionsStr, o);
}
const char* GetStringKLogVX9_Options(KLogVX9_Options o) {
    return OptionName(KLogVX9_OptionsStr, o);
}
const char* GetStringKLogVX9RemoteOptions(KLogVX9RemoteOptions o) {
    return OptionName(KLogVX9RemoteOptionsStr, o);
}
const char* GetStringKLogVX9ClientOptions(KLogVX9ClientOptions o) {
    return OptionName(KLogVX9ClientOptionsStr, o);
}
const char* GetStringKLogFirmwareOptions(KLogFirmwareOptions o) {
    return OptionName(KLogFirmwareOptionsStr, o);
}
const char* GetStringKLogISDNOptions(KLogISDNOptions o) {
    return OptionName(KLogISDNOptionsStr, o);
}
const char* GetStringKLogSS7Options(KLogSS7Options o) {
    return OptionName(KLogSS7OptionsStr, o);
}
const char* GetStringKLogR2Options(KLogR2Options o) {
    return OptionName(KLogR2OptionsStr, o);
}
const char* GetStringKLogAudioOptions(KLogAudioOptions o) {
    return OptionName(KLogAudioOptionsStr, o);
}
const char* GetStringKLogDQ7_Options(KLogDQ7_Options o) {
    return OptionName(KLogDQ7_OptionsStr, o);
}
const char* GetStringKLogRivizOptions(KLogRivizOptions o) {
    return OptionName(KLogRivizOptionsStr, o);
}
const char* GetStringKLogMediaOptions(KLogMediaOptions o) {
    return OptionName(KLogMediaOptionsStr, o);
}
const char* GetStringKLogBosyOptions(KLogBosyOptions o) {
    return OptionName(KLogBosyOptionsStr, o);
}
const char* GetStringKLogConfigOptions(KLogConfigOptions o) {
    return OptionName(KLogConfigOptionsStr, o);
}
const char* GetStringKLogGatewayOptions(KLogGatewayOptions o) {
    return OptionName(KLogGatewayOptionsStr, o);
}
const char* GetStringKLogZRPOptions(KLogZRPOptions o) {
    return OptionName(KLogZRPOptionsStr, o);
}
const char* GetStringKLogNetworkOptions(KLogNetworkOptions o) {
    return OptionName(KLogNetworkOptionsStr, o);
}
