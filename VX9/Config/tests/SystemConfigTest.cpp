/*
 * Checks SystemConfig in two parts: the plain values that Get() returns, and the targeted keys
 * that IsSwitchOn, GetValue and GetPin look up in the loaded document by device and channel. Those
 * lookups need a load first and throw KBaseException before it. A refused document must change
 * neither part. Most of the tests use a section of their own, but the PIN test goes through the
 * KConfig singleton and system.yaml, because it also reads what the loads wrote to the logs.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KSectionTestSupport.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/KLinkTimers.h"
#include "VX9/Config/SystemConfig.h"

namespace config {
namespace {

using test::Apply;
using test::MessageOf;
using test::Refusal;

// Builds the expected flag set from counter numbers. Valid numbers are 0 to 14; std::bitset::set
// throws std::out_of_range for anything higher.
std::bitset<15> Counters(std::initializer_list<size_t> set) {
    std::bitset<15> counters;
    for (size_t counter : set)
        counters.set(counter);
    return counters;
}

TEST(SystemConfig, EveryKeyIsReadAndAnEmptyDocumentRestoresEveryDefault) {
    SystemConfig system;
    // Until the first load there is no document for the targeted lookups to search.
    EXPECT_EQ(system.Get()->document, nullptr);
    Apply(system, R"(
MfcPatternCountry: 4
ErrorCounterCheckInterval: 0
IgnoredCounters: [0, 7]
EnableAudioEvents: yes
EnableCadenceEvents: on
ReportAnySingleFrequency: false
DisconnectConfirmation: Outgoing
DetectionLocale: es-VE
)");
    auto v = system.Get();
    EXPECT_EQ(v->MfcPatternCountry, 4u);
    EXPECT_EQ(v->ErrorCounterCheckInterval, 0u);
    EXPECT_EQ(v->IgnoredCounters, Counters({0, 7}));
    EXPECT_TRUE(v->EnableAudioEvents);
    EXPECT_TRUE(v->EnableCadenceEvents);
    EXPECT_FALSE(v->ReportAnySingleFrequency);
    EXPECT_EQ(v->DisconnectConfirmation, kdcOutgoing);
    // A locale is stored as its index in the list of locale names; es-VE is the last of twelve,
    // hence 11.
    EXPECT_EQ(v->DetectionLocale, 11);
    Apply(system, "{}");
    // Fetched again so that the checks below look at what the section holds after the second load.
    v = system.Get();
    EXPECT_EQ(v->MfcPatternCountry, 0u);
    EXPECT_EQ(v->ErrorCounterCheckInterval, 5000u);
    EXPECT_TRUE(v->IgnoredCounters.none());
    EXPECT_FALSE(v->EnableAudioEvents);
    EXPECT_FALSE(v->EnableCadenceEvents);
    EXPECT_TRUE(v->ReportAnySingleFrequency);
    EXPECT_EQ(v->DisconnectConfirmation, kdcNone);
    EXPECT_EQ(v->DetectionLocale, 0);
    // An assertion that stops the test, because the lookups that follow throw when there is no
    // document.
    ASSERT_NE(v->document, nullptr);
    EXPECT_FALSE(system.IsSwitchOn("CRC4", 4711, 0, "", 0));
    // GetValue returns false for a key that isn't there and leaves the caller's variable alone, so
    // callers can put their own default in it beforehand.
    unsigned digits = 4;
    EXPECT_FALSE(system.GetValue("IncomingDigitsCount", digits, 4711, 0, "", 0));
    EXPECT_EQ(digits, 4u);
    EXPECT_TRUE(test::Logged(
        "Could not load 'ErrorCounterCheckInterval'(line=1,col=1) using default value (5000)."));
}

TEST(SystemConfig, RefusesValuesOutsideTheirLists) {
    struct Case {
        const char* yaml;
        const char* refusal;  // empty: taken
    };
    // The rows sit on both sides of each limit: country 5 is taken and 6 refused, counter 14 is
    // taken and 15 refused. Words are matched with their case, so "all" and "PT-BR" fail although
    // "All" and "pt-BR" are known. The -1 in the locale messages is the index given to a name that
    // isn't in the list.
    for (const Case& c : {
             Case{"{MfcPatternCountry: 5}", ""},
             Case{"{MfcPatternCountry: 6}", "MfcPatternCoutry value(6) is invalid"},
             Case{"{IgnoredCounters: [3, 14]}", ""},
             Case{"{IgnoredCounters: [3, 15]}", "Invalid value (15) in \"IgnoredCounters\" field."},
             Case{"{DisconnectConfirmation: all}",
                  "Invalid value (all) in \"DisconnectConfirmation\" field."},
             Case{"{DisconnectConfirmation: ''}",
                  "Invalid value () in \"DisconnectConfirmation\" field."},
             Case{"{DetectionLocale: pt-PT}", "DetectionLocale value 'pt-PT' (-1) is invalid"},
             Case{"{DetectionLocale: PT-BR}", "DetectionLocale value 'PT-BR' (-1) is invalid"},
         }) {
        SystemConfig system;
        EXPECT_EQ(Refusal(system, c.yaml), c.refusal) << c.yaml;
    }
}

TEST(SystemConfig, WordsOfDisconnectConfirmationAndLocales) {
    struct Case {
        const char* word;
        uint32_t value;
    };
    // Some words share a value: Both and All give kdcBoth, No and None give kdcNone.
    for (const Case& c :
         {Case{"Incoming", kdcIncoming}, Case{"Outgoing", kdcOutgoing}, Case{"Both", kdcBoth},
          Case{"All", kdcBoth}, Case{"No", kdcNone}, Case{"None", kdcNone}}) {
        SystemConfig system;
        Apply(system,
              std::string("{DisconnectConfirmation: ") + c.word + ", MfcPatternCountry: 1}");
        EXPECT_EQ(system.Get()->DisconnectConfirmation, c.value) << c.word;
    }
    // The order is part of the test, since the position of a name is the number stored for it. A
    // name inserted in the middle would shift the numbers of those after it.
    const char* const locales[] = {"pt-BR", "en-US", "es-AR", "es-BO", "es-CL", "es-CO",
                                   "es-EC", "es-MX", "es-PE", "es-PY", "es-UY", "es-VE"};
    for (int32_t locale = 0; locale < 12; ++locale) {
        SystemConfig system;
        Apply(system, std::string("{DetectionLocale: ") + locales[locale] + "}");
        EXPECT_EQ(system.Get()->DetectionLocale, locale) << locales[locale];
        // LocaleName is the way back from the stored number to the name, so the two have to stay
        // in step.
        EXPECT_STREQ(SystemConfig::LocaleName(locale), locales[locale]);
    }
    // One past the last valid number gives a null pointer, for locales and for countries alike, so
    // callers must check before using the text.
    EXPECT_EQ(SystemConfig::LocaleName(12), nullptr);
    EXPECT_STREQ(SystemConfig::CountryCode(kmpcChile), "CL");
    EXPECT_STREQ(SystemConfig::CountryCode(kmpcVenezuela), "VE");
    EXPECT_EQ(SystemConfig::CountryCode(6), nullptr);
}

TEST(SystemConfig, AMissingCounterListClearsTheFlagsAndARefusedDocumentChangesNothing) {
    SystemConfig system;
    Apply(system, "{IgnoredCounters: [3, 14], CRC4: '4711.1'}");
    EXPECT_EQ(system.Get()->IgnoredCounters, Counters({3, 14}));
    // Counter 15 gets the whole document refused. Counter 2, read before it, must not show up in
    // the flags, and the '*.*' target must not replace '4711.1': channel 2 staying off below
    // proves that the old document is still searched.
    EXPECT_NE(Refusal(system, "{IgnoredCounters: [2, 15], CRC4: '*.*'}"), "");
    EXPECT_EQ(system.Get()->IgnoredCounters, Counters({3, 14}));
    EXPECT_TRUE(system.IsSwitchOn("CRC4", 4711, 1, "", 0));
    EXPECT_FALSE(system.IsSwitchOn("CRC4", 4711, 2, "", 0));
    Apply(system, "{}");
    EXPECT_TRUE(system.Get()->IgnoredCounters.none());
    EXPECT_FALSE(system.IsSwitchOn("CRC4", 4711, 1, "", 0));
}

TEST(SystemConfig, TargetedKeysAreLookedUpInTheDocumentInForce) {
    SystemConfig system;
    // The message carries the name of the key asked for; GetPin looks under GSMPin.
    EXPECT_EQ(MessageOf<KBaseException>([&] { system.GetPin(4711, 0); }),
              "Global configs not yet loaded (cfg=GSMPin)");
    EXPECT_EQ(MessageOf<KBaseException>([&] { system.IsSwitchOn("CRC4", 4711, 0, "", 0); }),
              "Global configs not yet loaded (cfg=CRC4)");
    Apply(system, R"(
EnableLinkAsReference: {'*.*': x}
IncomingDigitsCount: {'*.*': 6, '4711.1': 8}
CentralOfficePrefix: {'4711.*': '011'}
FXOLineSensibility: {'4711.FXO': -30}
LinkTimers: {'*.*': {StartTime: 200}}
)");
    // A switch that is not a target list is off.
    EXPECT_FALSE(system.IsSwitchOn("EnableLinkAsReference", 4711, 0, "", 0));
    unsigned digits = 4;
    // Both '*.*' and '4711.1' match channel 1, and the target that names the channel wins, giving
    // 8. Channel 0 is matched by '*.*' alone and gets 6.
    EXPECT_TRUE(system.GetValue("IncomingDigitsCount", digits, 4711, 1, "", 0));
    EXPECT_EQ(digits, 8u);
    EXPECT_TRUE(system.GetValue("IncomingDigitsCount", digits, 4711, 0, "", 0));
    EXPECT_EQ(digits, 6u);
    rozozi::kstring prefix;
    EXPECT_TRUE(system.GetValue("CentralOfficePrefix", prefix, 4711, 3, "", 0));
    EXPECT_EQ(prefix, "011");
    int sensibility = 48;
    // The only target is for device 4711, so device 4712 gets no value.
    EXPECT_FALSE(system.GetValue("FXOLineSensibility", sensibility, 4712, 0, "FXO", 0));
    EXPECT_TRUE(system.GetValue("FXOLineSensibility", sensibility, 4711, 0, "FXO", 0));
    EXPECT_EQ(sensibility, -30);
    // GetValue also fills a whole structure when the target's value is a mapping.
    KLinkTimers timers;
    EXPECT_TRUE(system.GetValue("LinkTimers", timers, 1, 0, "", 0));
    EXPECT_EQ(timers.StartTime, 200u);
}

TEST(SystemConfig, APinGoesToTheGsmChannelsItsTargetNames) {
    SystemConfig system;
    // '4711.GSM' covers the device's GSM channels in general, and the other 4711 targets override
    // it for the channels they name. Channel 4 therefore gets "4545" while channel 6 falls back to
    // "1111".
    Apply(system, R"(
GSMPin:
  '4711.GSM': '1111'
  '4711.2': '2222'
  '4711.[4-5]': '4545'
  '4712.[0]': '0000'
)");
    struct Case {
        unsigned device, channel;
        const char* pin;
    };
    for (const Case& c : {Case{4711, 0, "1111"}, Case{4711, 2, "2222"}, Case{4711, 4, "4545"},
                          Case{4711, 5, "4545"}, Case{4711, 6, "1111"}, Case{4712, 0, "0000"},
                          // A range names channels, not every channel of the device.
                          Case{4712, 1, ""}, Case{4713, 0, ""}})
        EXPECT_EQ(system.GetPin(c.device, c.channel), c.pin) << c.device << " " << c.channel;
}

// Every line written to any log of this program so far.
std::string AllLogs() {
    // Files are joined in whatever order the directory iterator gives them, so the result is fit
    // for searching for a text but not for checking the order of lines.
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             rozozi::test::KTestEnvironment::Get().LogDir()))
        if (entry.is_regular_file())
            all += rozozi::test::KTestEnvironment::ReadFile(entry.path());
    return all;
}

TEST(SystemConfig, ThePinIsNeverLogged) {
    // AllLogs covers the whole run of the program, so these digits must not turn up in the log
    // output of any other test.
    const char* const pin = "918273";
    // The PIN is also put under the malformed range '5.[x-y]', to show that the complaint about
    // the range doesn't quote the value beside it. Device 5 still gets its PIN through '*.GSM'.
    test::WriteConfigFile("system.yaml", std::string("System:\n  GSMPin: {'*.GSM': '") + pin +
                                             "', '5.[x-y]': '" + pin + "'}\n");
    SystemConfig* system = KConfig<SystemConfig>::instance(true);
    EXPECT_EQ(system->GetPin(5, 1), pin);
    EXPECT_EQ(system->GetPin(6, 1), pin);
    // A refused reload is logged with its reason.
    test::WriteConfigFile("system.yaml",
                          std::string("System:\n  MfcPatternCountry: 9\n  GSMPin: ") + pin + "\n");
    EXPECT_NE(
        MessageOf<KTemplateException<KReloadable>>([] { KConfig<SystemConfig>::instance(true); }),
        "");
    // The refused reload left the earlier document in force, so the lookup still succeeds.
    EXPECT_EQ(system->GetPin(5, 1), pin);
    const std::string logs = AllLogs();
    // The loads and the bad range were logged, the PIN was not.
    EXPECT_NE(logs.find("'DetectionLocale'"), std::string::npos);
    EXPECT_NE(logs.find("MfcPatternCoutry value(9) is invalid"), std::string::npos);
    EXPECT_NE(logs.find("x-y"), std::string::npos);
    // The searches above have to succeed first: on their own, empty or unread logs would satisfy
    // this check as well.
    EXPECT_EQ(logs.find(pin), std::string::npos);
}

}  // namespace
}  // namespace config
