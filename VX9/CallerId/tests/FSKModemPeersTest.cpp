// The software FSK modem against independent implementations: spandsp's
// ADSI receiver reads what our modulator sends and our demodulator reads
// what spandsp's ADSI transmitter sends; minimodem's caller-ID decoder
// reads our Bell 202 audio. Each check is skipped when its peer is absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FSKModemSupport.h"
#include "tests/support/KTestEnvironment.h"

#ifdef VX9_HAVE_SPANDSP
#include <spandsp.h>
#endif

using namespace fsktest;

namespace {

// Complete messages, checksum included, shared by the tests below.
const Message kSdmf = Sdmf("12251530", "5551234");
const Message kMdmf = Mdmf("12251530", "5551234", "Joe Bloggs");

// 16-bit samples at 8000 Hz, as a line carries them.
std::vector<int16_t> Pcm(const std::vector<float>& samples) {
    // A quarter of a second of silence, 2000 samples, goes before and after the signal, so a
    // receiver sees the carrier start and stop.
    std::vector<int16_t> pcm(2000, 0);
    for (float s : samples)
        pcm.push_back(static_cast<int16_t>(s * 30000.0f));
    pcm.resize(pcm.size() + 2000, 0);
    return pcm;
}

#ifdef VX9_HAVE_SPANDSP
void Collect(void* user, const uint8_t* message, int length) {
    // Results without any bytes are not messages and are dropped, so the vector's size counts real
    // messages.
    if (length > 0)
        static_cast<std::vector<Message>*>(user)->emplace_back(message, message + length);
}
#endif

TEST(FSKModemSpandsp, SpandspReceivesTheMessagesWeModulate) {
#ifndef VX9_HAVE_SPANDSP
    GTEST_SKIP() << "libspandsp-dev is not installed: the independent check is skipped";
#else
    // The modulation and the standard have to match: CLASS uses Bell 202 tones and CLIP those of
    // V.23.
    const struct {
        FskModulation modulation;
        int standard;
    } cases[] = {{BELL, ADSI_STANDARD_CLASS}, {V23, ADSI_STANDARD_CLIP}};
    for (const auto& c : cases) {
        for (const Message& message : {kSdmf, kMdmf}) {
            std::vector<Message> received;
            adsi_rx_state_t* rx = adsi_rx_init(nullptr, c.standard, &Collect, &received);
            std::vector<int16_t> pcm = Pcm(Modulate(message, c.modulation, 1.0f));
            // The whole signal goes in with one call, and Collect writes to the local vector while
            // it runs. The vector therefore has to outlive the receiver.
            adsi_rx(rx, pcm.data(), static_cast<int>(pcm.size()));
            adsi_rx_free(rx);
            // Exactly one message is required: none would make received[0] invalid, and a second
            // would mean the signal was split or misread.
            ASSERT_EQ(received.size(), 1u) << c.modulation << " type " << int(message[0]);
            // spandsp hands the message on without its checksum.
            const Message body(message.begin(), message.end() - 1);
            EXPECT_EQ(received[0], body) << c.modulation << " type " << int(message[0]);
        }
    }
#endif
}

TEST(FSKModemSpandsp, WeDemodulateAndDecodeWhatSpandspTransmits) {
#ifndef VX9_HAVE_SPANDSP
    GTEST_SKIP() << "libspandsp-dev is not installed: the independent check is skipped";
#else
    // Seizure and mark are counted in bits. At 1200 bit/s a seizure of 300 bits lasts 250 ms and a
    // mark of 55 bits about 46 ms, so the short rows leave the demodulator little time to settle.
    const struct {
        int standard;
        uint8_t type, number, name;
        int seizure, mark;
        bool callType;
        const char* what;
    } cases[] = {
        {ADSI_STANDARD_CLASS, CLASS_MDMF_CALLERID, MCLASS_CALLER_NUMBER, MCLASS_CALLER_NAME, 300,
         180, false, "CLASS"},
        {ADSI_STANDARD_CLIP, CLIP_MDMF_CALLERID, CLIP_CALLER_NUMBER, CLIP_CALLER_NAME, 300, 180,
         false, "CLIP"},
        // ETSI EN 300 659-1: a mark of 80 ± 25 bits, and a form without
        // channel seizure.
        {ADSI_STANDARD_CLIP, CLIP_MDMF_CALLERID, CLIP_CALLER_NUMBER, CLIP_CALLER_NAME, 300, 55,
         false, "CLIP with a mark of 55 bits"},
        {ADSI_STANDARD_CLIP, CLIP_MDMF_CALLERID, CLIP_CALLER_NUMBER, CLIP_CALLER_NAME, 0, 80,
         false, "CLIP without seizure"},
        {ADSI_STANDARD_CLASS, CLASS_MDMF_CALLERID, MCLASS_CALLER_NUMBER, MCLASS_CALLER_NAME, 0,
         55, false, "CLASS without seizure, a mark of 55 bits"},
        {ADSI_STANDARD_CLIP, CLIP_MDMF_CALLERID, CLIP_CALLER_NUMBER, CLIP_CALLER_NAME, 300, 180,
         true, "CLIP with the call type"},
    };
    for (const auto& c : cases) {
        adsi_tx_state_t* tx = adsi_tx_init(nullptr, c.standard);
        // The preamble is set before the message is queued, so that it applies to it. The last two
        // arguments are 5 mark bits after the message and 1 stop bit per character.
        adsi_tx_set_preamble(tx, c.seizure, c.mark, 5, 1);
        uint8_t message[256] = {};
        int length = adsi_add_field(tx, message, -1, c.type, nullptr, 0);
        // The lambda updates length by reference, since each field is appended where the one
        // before it ended. The calls below thus fix the order of fields in the message.
        const auto add = [&](uint8_t type, const std::string& value) {
            length = adsi_add_field(tx, message, length, type,
                                    reinterpret_cast<const uint8_t*>(value.data()),
                                    static_cast<int>(value.size()));
        };
        const std::string number = "5551234", name = "Joe Bloggs";
        if (c.callType)
            add(CLIP_CALLTYPE, std::string(1, '\x01'));  // a voice call
        add(c.number, number);
        add(c.name, name);
        ASSERT_GT(adsi_tx_put_message(tx, message, length), 0);
        std::vector<float> samples;
        int16_t block[160];
        // Audio is pulled in blocks of up to 160 samples until the transmitter returns 0. Dividing
        // by 32768 brings 16-bit samples into the range from -1 to just under 1.
        for (int n; (n = adsi_tx(tx, block, 160)) > 0;)
            for (int i = 0; i < n; ++i)
                samples.push_back(block[i] / 32768.0f);
        adsi_tx_free(tx);
        const KFields decoded = Decode(Demodulated(samples));
        EXPECT_EQ(decoded.number, number) << c.what;
        EXPECT_EQ(decoded.name, name) << c.what;
    }
#endif
}

// A mono 16-bit wave file at 8000 Hz.
void WriteWave(const std::string& path, const std::vector<int16_t>& pcm) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    const auto u32 = [&](uint32_t v) {
        // Bytes go out lowest first whatever the host's byte order, as the wave format requires:
        // 8000, or 0x1F40, is written as 40 1F 00 00.
        const uint8_t b[] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        fwrite(b, 1, 4, file);
    };
    const auto u16 = [&](uint16_t v) {
        const uint8_t b[] = {uint8_t(v), uint8_t(v >> 8)};
        fwrite(b, 1, 2, file);
    };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    fwrite("RIFF", 1, 4, file);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header minus 8 is 36, plus the
    // samples.
    u32(36 + bytes);
    fwrite("WAVEfmt ", 1, 8, file);
    // A 16-byte format chunk follows: PCM, one channel, 8000 samples and 16000 bytes per second, 2
    // bytes per frame, 16 bits per sample. The byte rate and the frame size follow from the others
    // and must change with them.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    fwrite("data", 1, 4, file);
    u32(bytes);
    for (int16_t s : pcm)
        u16(static_cast<uint16_t>(s));
    fclose(file);
}

// What minimodem prints of a caller-ID message: its time, number and name.
struct KPrinted {
    std::string time, phone, name;
};
KPrinted Printed(const std::string& text) {
    KPrinted printed;
    // The labels include the blanks that pad them to one width, so what follows is the bare value.
    // Each is paired with the member it fills, and a label that is not printed leaves its member
    // empty.
    const struct {
        const char* label;
        std::string KPrinted::*field;
    } labels[] = {{"Time:  ", &KPrinted::time},
                  {"Phone: ", &KPrinted::phone},
                  {"Name:  ", &KPrinted::name}};
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the end of the text. Setting at to end + 1 then
        // passes the size and stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        for (const auto& l : labels)
            if (line.rfind(l.label, 0) == 0)
                printed.*l.field = line.substr(strlen(l.label));
        at = end + 1;
    }
    return printed;
}

TEST(FSKModemMinimodem, MinimodemReadsEveryFieldOfOurBell202CallerId) {
    if (system("command -v minimodem >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minimodem is not installed: the independent check is skipped";
    const std::string dir = rozozi::test::KTestEnvironment::Get().WorkDir();
    // Spaces and digits of every value: a bit clock off by a percent shows
    // as a misread character in most of them.
    const struct {
        const char *date, *number, *name;
    } calls[] = {
        {"01010000", "5551234", "Joe Bloggs"},       {"02141230", "8005551212", "Anne Smith"},
        {"03311759", "2125550199", "Mary Ann Lee"},  {"04300808", "3125550142", "Li Wei"},
        {"05150945", "6175550123", "O Brien Pat"},   {"06211111", "4155550100", "Jo Doe"},
        {"07041776", "2025550111", "A B C D E F"},   {"08082020", "7135550177", "Sam 2 Jones"},
        {"09092359", "9995550000", "Zed Zimmer"},    {"10100101", "3055550188", "Kim Park"},
        {"11111234", "5035550166", "Ed Ng"},         {"12251530", "6465550155", "Santa Claus"},
    };
    const auto heard = [&](const Message& message) {
        // Each call overwrites the same file, so the messages have to be handled one after
        // another.
        const std::string wave = dir + "/cid.wav";
        WriteWave(wave, Pcm(Modulate(message, BELL, 1.0f)));
        // A minimodem that hangs is stopped after 60 seconds. timeout then exits with a nonzero
        // status, which the check on pclose reports.
        const std::string command = "timeout 60 minimodem --quiet --rx -f " + wave + " callerid";
        FILE* out = popen(command.c_str(), "r");
        std::string printed;
        char buffer[256];
        // Lines longer than the buffer arrive in pieces and are joined again by appending. If
        // popen failed, the loop is skipped and the -1 below fails the check.
        while (out && fgets(buffer, sizeof buffer, out))
            printed += buffer;
        EXPECT_EQ(out ? pclose(out) : -1, 0) << printed;
        return printed;
    };
    const std::string sdmf = heard(kSdmf);
    EXPECT_EQ(Printed(sdmf).time, "12/25 15:30") << sdmf;
    EXPECT_EQ(Printed(sdmf).phone, "5551234") << sdmf;
    for (const auto& call : calls) {
        const std::string text = heard(Mdmf(call.date, call.number, call.name));
        const KPrinted printed = Printed(text);
        const std::string date = call.date;
        // Brings the eight digits into minimodem's form: "12251530" becomes "12/25 15:30".
        EXPECT_EQ(printed.time, date.substr(0, 2) + "/" + date.substr(2, 2) + " " +
                                    date.substr(4, 2) + ":" + date.substr(6, 2))
            << text;
        // minimodem groups a ten-digit number as the North American plan does.
        std::string number = call.number;
        // "8005551212" is expected as "800-555-1212", while the seven digits of "5551234" stay as
        // they are.
        if (number.size() == 10)
            number = number.substr(0, 3) + "-" + number.substr(3, 3) + "-" + number.substr(6);
        EXPECT_EQ(printed.phone, number) << text;
        EXPECT_EQ(printed.name, call.name) << text;
    }
}

}  // namespace
