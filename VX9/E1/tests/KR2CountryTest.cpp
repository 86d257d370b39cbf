/*
 * Checks how R2 signals translate between their generic meanings and the national variants, and
 * the trace texts built from them. Conversions run first with an explicit country, in both
 * directions and as a round trip, then through the overloads that read the configured variant. The
 * value 255 marks a signal without an equivalent. The configuration test rewrites system.yaml and
 * reloads a shared instance, so it has to restore the default before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "ROzozi/KConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/tests/KConfigTestSupport.h"
#include "VX9/E1/KR2Country.h"

namespace {

using C = KR2Country;
using Side = KR2Country::LineSide;
using State = KR2Country::LineStates;

constexpr uint32_t kCountries[] = {C::Brazil, C::Mexico,  C::Argentina,
                                   C::Chile,  C::Uruguay, C::Venezuela};

TEST(KR2Country, GroupBConversionsOfEachVariant) {
    struct Case {
        uint32_t country, generic, intl;
    };
    // Generic to variant, including signals a variant lacks and values off
    // the table.
    for (const Case& c : {Case{C::Brazil, 1, 1}, Case{C::Mexico, 1, 1}, Case{C::Argentina, 1, 6},
                          Case{C::Chile, 1, 6}, Case{C::Uruguay, 1, 6}, Case{C::Venezuela, 1, 6},
                          Case{C::Argentina, 6, 255}, Case{C::Venezuela, 6, 1},
                          Case{C::Mexico, 3, 255}, Case{C::Argentina, 7, 5},
                          Case{C::Venezuela, 8, 255}, Case{C::Brazil, 12, 12},
                          Case{C::Mexico, 0, 255}, Case{9, 4, 4}})
        EXPECT_EQ(C::gbGenericToIntl(c.generic, c.country), c.intl)
            << C::MfcCountryToString(c.country) << " generic " << c.generic;
    // The opposite direction with the same field order: here intl is the input and generic the
    // expected result. Signal 6 reads as generic 1 in Venezuela but has no generic meaning in
    // Mexico, hence 255.
    for (const Case& c : {Case{C::Venezuela, 1, 6}, Case{C::Mexico, 255, 6},
                          Case{C::Argentina, 255, 1}, Case{C::Venezuela, 255, 5},
                          Case{C::Uruguay, 7, 5}, Case{C::Brazil, 0, 0}, Case{C::Chile, 255, 9}})
        EXPECT_EQ(C::gbIntlToGeneric(c.intl, c.country), c.generic)
            << C::MfcCountryToString(c.country) << " signal " << c.intl;
}

// The round trip holds as long as no two generic meanings share a signal within a variant.
// Argentina sends generic 1 as 6, so 6 must read back as 1; its generic 6 converts to 255, which
// is no signal and has no way back.
TEST(KR2Country, EveryVariantSignalConvertsBackToItsGenericMeaning) {
    for (uint32_t country : kCountries)
        for (uint32_t generic = 1; generic <= 8; ++generic) {
            const uint32_t intl = C::gbGenericToIntl(generic, country);
            if (intl != 255) {
                EXPECT_EQ(C::gbIntlToGeneric(intl, country), generic)
                    << C::MfcCountryToString(country) << " generic " << generic;
            }
        }
}

TEST(KR2Country, CategoriesAndCountryCodes) {
    for (uint32_t country : kCountries)
        EXPECT_EQ(C::g2GenericToIntl(1, country), country == C::Mexico ? 2u : 1u);
    EXPECT_EQ(C::g2GenericToIntl(5, C::Mexico), 5u);
    EXPECT_STREQ(C::MfcCountryToString(C::Uruguay), "UY");
    EXPECT_STREQ(C::MfcCountryToString(9), "??");
    EXPECT_TRUE(C::IsFreeSignal(9, C::Venezuela));
    EXPECT_FALSE(C::IsFreeSignal(6, C::Mexico));
    EXPECT_TRUE(C::IsUnreachableSignal(2, C::Argentina));
    EXPECT_FALSE(C::IsUnreachableSignal(2, C::Chile));
}

// Without a country argument the conversions use the configured variant. The file has to be
// written before instance(true), which makes its new content count; the same process then converts
// by Argentina first, by Mexico next and by Brazil at the end.
TEST(KR2Country, ConversionsFollowTheConfiguredVariant) {
    config::test::WriteConfigFile("system.yaml", "System:\n  MfcPatternCountry: 2\n");
    config::KConfig<config::SystemConfig>::instance(true);
    EXPECT_EQ(C::Current(), C::Argentina);
    EXPECT_EQ(C::gbGenericToIntl(1), 6u);
    EXPECT_EQ(C::gbIntlToGeneric(1), 255u);
    config::test::WriteConfigFile("system.yaml", "System:\n  MfcPatternCountry: 1\n");
    config::KConfig<config::SystemConfig>::instance(true);
    EXPECT_EQ(C::g2GenericToIntl(1), 2u);
    EXPECT_EQ(C::gbIntlToGeneric(6), 255u);
    // Later tests of this program expect the default variant.
    config::test::WriteConfigFile("system.yaml", "System: {}\n");
    config::KConfig<config::SystemConfig>::instance(true);
    EXPECT_EQ(C::Current(), C::Brazil);
}

TEST(KR2Country, MfcTraceLines) {
    struct Case {
        uint8_t signal, direction;
        Side side;
        uint32_t state, country;
        const char* line;
    };
    // Direction, side and register state together choose the group, and the signal is printed as
    // one hex digit: 10 appears as "ah" and means the digit 0. Signal 0 gets the end text in place
    // of a group, and a received signal in incoming state 2 gives an empty line.
    const Case cases[] = {
        {10, C::kReceived, Side::Incoming, 5, C::Brazil, "<-(RX)-- ah - Grupo 1 [BR] Algarismo '0'"},
        {15, C::kSent, Side::Outgoing, 2, C::Brazil,
         "--(TX)-> fh - Grupo 1 [BR] Fim de n\372mero ou chamada cursou enlace via sat\351lite"},
        {1, C::kSent, Side::Outgoing, 3, C::Mexico, "--(TX)-> 1h - Grupo 2 [MX] Telefonista"},
        {12, C::kReceived, Side::Incoming, 7, C::Argentina,
         "<-(RX)-- ch - Grupo 2 [AR] Linha especial"},
        {12, C::kReceived, Side::Incoming, 8, C::Chile,
         "<-(RX)-- ch - Grupo 2 [CL] MFC com significado desconhecido."},
        {9, C::kReceived, Side::Outgoing, 1, C::Venezuela,
         "<-(RX)-- 9h - Grupo A [VE] Enviar categoria e identidade do assinante chamador"},
        {6, C::kReceived, Side::Outgoing, 9, C::Brazil,
         "<-(RX)-- 6h - Grupo B [BR] Linha livre com tarifa\347\343o, colocar reten\347\343o sob "
         "controle do assinante chamado"},
        {1, C::kSent, Side::Incoming, 10, 7, "--(TX)-> 1h - Grupo B [??] MFC com significado desconhecido."},
        {0, C::kSent, Side::Outgoing, 9, C::Brazil, "--(TX)-> 0h - Fim de MFC"},
        {3, C::kReceived, Side::None, 0, C::Brazil, "<-(RX)-- 3h - MFC com significado desconhecido."},
        {3, C::kReceived, Side::Incoming, 2, C::Brazil, ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that the row expecting an empty line proves the old text is
        // cleared rather than left alone.
        rozozi::kstring out = "stale";
        C::MfcTraceText(out, c.signal, c.direction, c.side, c.state, c.country);
        EXPECT_EQ(std::string(out), c.line) << int(c.signal) << " state " << c.state;
    }
}

TEST(KR2Country, LineCodeTexts) {
    struct Case {
        uint8_t code;
        State state;
        Side side;
        const char* text;
    };
    // The state decides what the same bits mean: 0xD on the outgoing side has one text each for
    // Register, ClearForward and Idle. In the first row 0x7 is 0111, which without bit C is 0101,
    // the answer signal.
    const Case cases[] = {
        {0x7, State::Answered, Side::Outgoing, "Sinal de atendimento"},  // bit C ignored
        {0xD, State::Register, Side::Outgoing, "Sinal de confirma\347\343o de ocupa\347\343o"},
        {0xD, State::ClearForward, Side::Outgoing, "Sinal de desligar para frente"},
        {0xD, State::Idle, Side::Outgoing, "Sinal de bloqueio"},
        {0x9, State::Releasing, Side::Incoming, "Sinal de confirma\347\343o de desconex\343o for\347ada"},
        {0x9, State::Answered, Side::Incoming, "Sinal de desligar para frente"},
        {0x5, State::Answered, Side::Incoming, "Estado de linha com significado desconhecido."},
        {0x9, State::Idle, Side::None, "Sinal de libera\347\343o do tronco"},
        {0x1, State::Idle, static_cast<Side>(7), "Estado de linha com significado desconhecido."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(C::LineIncomingToString(c.code, c.state, c.side), c.text) << int(c.code);
    // 141 is 0x8D and 13 is 0x0D: both end in the bits 1101, yet 13 has no text, so the lookup
    // goes by the whole code. 57 is 0x39, and its low four bits are the 1001 of the trace line.
    EXPECT_STREQ(C::LineOutgoingToString(141), "Sinal de confirma\347\343o de ocupa\347\343o");
    EXPECT_STREQ(C::LineOutgoingToString(13), C::kUnknownLineText);
    rozozi::kstring line;
    C::LineTraceText(line, 57, C::kSent, C::LineOutgoingToString(57));
    EXPECT_EQ(std::string(line), "--(TX)-> ABCD=1001 - Sinal de desligar para frente");
}

}  // namespace
