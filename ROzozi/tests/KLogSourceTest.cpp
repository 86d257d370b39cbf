#include <gtest/gtest.h>

#include <string>

#include "ROzozi/KLogSource.h"

TEST(KLogSource, SourceNamesAndTheValuesAround) {
    struct Case {
        int source;
        const char* name;
    };
    for (const Case& c :
         {Case{0, "System"}, Case{3, "IntfVX9"}, Case{8, "SS7"}, Case{13, "KLogger"},
          Case{16, "RIViZ"}, Case{22, "KGateway"}, Case{27, "Stun"}, Case{28, "MaxSources"},
          Case{29, "UNKOWN"}, Case{-1, "UNKOWN"}}) {
        EXPECT_STREQ(GetStringKLogSource(static_cast<KLogSource>(c.source)), c.name) << c.source;
    }
    EXPECT_STREQ(KLogSourceStr[MaxSources], "MaxSources");
    EXPECT_STREQ(KLogSourceStr[MaxSources + 1], "");
}

TEST(KLogSource, OptionNamesOfSingleBitsOnly) {
    EXPECT_STREQ(GetStringKLogAudioOptions(static_cast<KLogAudioOptions>(2)), "VX9");
    EXPECT_STREQ(GetStringKLogAudioOptions(static_cast<KLogAudioOptions>(3)), "UNKOWN");
    EXPECT_STREQ(GetStringKLogNetworkOptions(static_cast<KLogNetworkOptions>(1)), "Server");
    EXPECT_STREQ(GetStringKLogNetworkOptions(static_cast<KLogNetworkOptions>(0)), "UNKOWN");
    EXPECT_STREQ(GetStringKLogSS7Options(klSS7CallControl), "CallControl");
    EXPECT_EQ(klSS7CallControl, 256u);
    EXPECT_STREQ(GetStringKLogRivizOptions(klRivizDebug), "Debug");
    EXPECT_EQ(klRivizDebug, 512u);
    EXPECT_STREQ(GetStringKLogMediaOptions(klMediaComm), "Comm");
    EXPECT_EQ(klMediaComm, 1024u);
    EXPECT_STREQ(GetStringKLogMediaOptions(static_cast<KLogMediaOptions>(2048)), "UNKOWN");
    EXPECT_STREQ(GetStringKLogMediaOptions(static_cast<KLogMediaOptions>(0x80000000u)), "UNKOWN");
}

namespace {
template <typename E>
struct Named {
    const char* const* table;
    const char* (*name)(E);
    unsigned size;
    const char* first;
    const char* last;
};

// Every name function agrees with its table position by position, and the
// bit just past the table has no name.
template <typename E>
void ExpectAgrees(const Named<E>& n) {
    unsigned i = 0;
    for (; n.table[i][0] != '\0'; ++i)
        EXPECT_STREQ(n.name(static_cast<E>(1u << i)), n.table[i]) << n.first << " bit " << i;
    EXPECT_EQ(i, n.size) << n.first;
    EXPECT_STREQ(n.table[0], n.first);
    EXPECT_STREQ(n.table[n.size - 1], n.last);
    EXPECT_STREQ(n.name(static_cast<E>(1u << n.size)), "UNKOWN") << n.first;
}
}  // namespace

TEST(KLogSource, OptionTablesMatchTheirNameFunctions) {
    ExpectAgrees(Named<KLogVX9_Options>{KLogVX9_OptionsStr, GetStringKLogVX9_Options, 7,
                                        "CallProgress", "RingThread"});
    ExpectAgrees(Named<KLogVX9RemoteOptions>{KLogVX9RemoteOptionsStr, GetStringKLogVX9RemoteOptions,
                                             3, "VX9R", "VX9RClient"});
    ExpectAgrees(Named<KLogAppIntfOptions>{KLogAppIntfOptionsStr, GetStringKLogAppIntfOptions, 2,
                                           "AudioEvent", "ModemEvent"});
    ExpectAgrees(Named<KLogVX9ClientOptions>{KLogVX9ClientOptionsStr, GetStringKLogVX9ClientOptions,
                                             6, "Commands", "RTAudio"});
    ExpectAgrees(Named<KLogFirmwareOptions>{KLogFirmwareOptionsStr, GetStringKLogFirmwareOptions, 3,
                                            "FwHdlcMsg", "FwModemChar"});
    ExpectAgrees(
        Named<KLogISDNOptions>{KLogISDNOptionsStr, GetStringKLogISDNOptions, 2, "Lapd", "Q931"});
    ExpectAgrees(Named<KLogSS7Options>{KLogSS7OptionsStr, GetStringKLogSS7Options, 9, "MTP2States",
                                       "CallControl"});
    ExpectAgrees(
        Named<KLogR2Options>{KLogR2OptionsStr, GetStringKLogR2Options, 2, "Signaling", "State"});
    ExpectAgrees(
        Named<KLogAudioOptions>{KLogAudioOptionsStr, GetStringKLogAudioOptions, 2, "DSP", "VX9"});
    ExpectAgrees(
        Named<KLogDQ7_Options>{KLogDQ7_OptionsStr, GetStringKLogDQ7_Options, 2, "Basics", "IPC"});
    ExpectAgrees(Named<KLogRivizOptions>{KLogRivizOptionsStr, GetStringKLogRivizOptions, 10,
                                         "Communication", "Debug"});
    ExpectAgrees(Named<KLogMediaOptions>{KLogMediaOptionsStr, GetStringKLogMediaOptions, 11,
                                         "Server", "Comm"});
    ExpectAgrees(
        Named<KLogBosyOptions>{KLogBosyOptionsStr, GetStringKLogBosyOptions, 4, "General", "Time"});
    ExpectAgrees(Named<KLogConfigOptions>{KLogConfigOptionsStr, GetStringKLogConfigOptions, 1,
                                          "OptionalValues", "OptionalValues"});
    ExpectAgrees(Named<KLogGatewayOptions>{KLogGatewayOptionsStr, GetStringKLogGatewayOptions, 8,
                                           "Router", "CDR"});
    ExpectAgrees(Named<KLogZRPOptions>{KLogZRPOptionsStr, GetStringKLogZRPOptions, 3, "Application",
                                       "Debug"});
    ExpectAgrees(Named<KLogNetworkOptions>{KLogNetworkOptionsStr, GetStringKLogNetworkOptions, 1,
                                           "Server", "Server"});
}

TEST(KLogSource, EverySourceHasItsOptionTable) {
    EXPECT_EQ(GetOptionsKLogSource(klsSystem), nullptr);
    EXPECT_EQ(GetOptionsKLogSource(MaxSources), nullptr);
    EXPECT_STREQ(KLogUniqueOption[0], "");
    const KLogSource unique[] = {klsSIP,   klsTimer, klsWatcher, klsKLogger, klsHWT,
                                 klsQuery, klsT38,   klsLcd,     klsNURV,    klsStun};
    for (KLogSource s : unique)
        EXPECT_EQ(GetOptionsKLogSource(s), KLogUniqueOption) << s;
    EXPECT_EQ(GetOptionsKLogSource(klsSS7), KLogSS7OptionsStr);
    EXPECT_EQ(GetOptionsKLogSource(klsIntfVX9), KLogAppIntfOptionsStr);
    EXPECT_EQ(GetOptionsKLogSource(klsNetwork), KLogNetworkOptionsStr);
    EXPECT_EQ(GetOptionsKLogSource(klsKGateway), KLogGatewayOptionsStr);
    for (int s = 1; s < MaxSources; ++s)
        EXPECT_NE(GetOptionsKLogSource(static_cast<KLogSource>(s)), nullptr) << s;
}
