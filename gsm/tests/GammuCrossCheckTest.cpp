// Our PDUs against gammu's SMS codec, an implementation of its own: what we
// encode it must read back, and what it encodes we must read back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SmsTestSupport.h"
#include "gsm/PduCodec.h"
#include "gsm/tests/KGsmModemTestSupport.h"

using PDU::PduCodec;

namespace {

#ifndef VX9_GSM_TEST_DIR
#error "VX9_GSM_TEST_DIR names the folder of the gammu bridge script"
#endif

// Returns the standard output of the command. The status is the raw wait status of pclose, or -1
// when no pipe could be opened; on Linux an exit code of 1 arrives as 256, so callers compare with
// 0 and nothing else.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

// The Debian package installs the module for the system's interpreter, which
// need not be the first python3 on the path.
std::string GammuPython() {
    std::vector<std::string> candidates;
    if (const char* chosen = getenv("VX9_PYTHON3"))
        candidates.push_back(chosen);
    candidates.push_back("/usr/bin/python3");
    candidates.push_back("python3");
    // The first interpreter that can import gammu wins, so one named in VX9_PYTHON3 goes before
    // the system's.
    for (const std::string& python : candidates) {
        int status = 0;
        Shell("'" + python + "' -c 'import gammu' >/dev/null 2>&1", &status);
        if (status == 0)
            return python;
    }
    // The empty name makes SetUp skip the test.
    return {};
}

std::string ToHex(const std::string& bytes) {
    return PduCodec::EncodeNUMtoHEX(bytes.data(), static_cast<int>(bytes.size()));
}

// The reverse of ToHex. An odd last character is ignored, and std::stoul throws when it finds no
// digit in a pair.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Without the cast to unsigned char, a byte from 0x80 up could reach toupper as a negative value,
// for which its behaviour is undefined.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// gammu sizes a 7-bit text by its septets, so a text with escapes comes
// back with a NUL and whatever followed in its buffer in place of the
// characters that the escapes took; the text ends at that NUL.
std::string GammuText(const std::string& hex) {
    std::string text = FromHex(hex);
    // Without a NUL, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

// Empty fields in the middle are kept, but std::getline yields nothing after a final separator:
// "a,,b" gives three fields and "a," gives one. Output that ends with a newline therefore adds no
// empty line.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

class GammuCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        python = GammuPython();
        // A skip in SetUp keeps the test body from running, so Run can count on a python that
        // imports gammu.
        if (python.empty())
            GTEST_SKIP() << "python3-gammu is not installed (scripts/deps.sh installs it)";
    }

    // One output line per input line.
    std::vector<std::string> Run(const std::string& mode, const std::vector<std::string>& lines) {
        // mkstemp writes the unique name over the X characters, so this has to be a writable
        // array. Just the name is needed, and the descriptor is closed at once.
        char path[] = "/tmp/vx9_gammu_XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        close(fd);
        {
            // The inner scope ends before the shell starts; that flushes and closes the file, so
            // the script reads complete input.
            std::ofstream input(path);
            for (const std::string& line : lines)
                input << line << "\n";
        }
        int status = 0;
        std::string out = Shell(
            "'" + python + "' '" VX9_GSM_TEST_DIR "/gammu_pdu.py' " + mode + " < '" + path + "'",
            &status);
        unlink(path);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::string> result = Split(out, '\n');
        EXPECT_EQ(result.size(), lines.size()) << out;
        // Callers index the result by input line. Bringing it to that size keeps them within
        // bounds even when the expectation above has failed.
        result.resize(lines.size());
        return result;
    }

    std::string python;
};

// One SMS to encode and what gammu should report for it. The two texts may differ: the euro sign
// of "10€" has to come back as "EUR" from 7-bit coding, and the Latin-1 "ã" as "?".
struct SubmitCase {
    const char* name;
    std::string to;
    int coding;
    std::string textCoding;
    std::string text;
    bool alert;
    std::string number;  // as gammu reads the destination
    std::string gammuCoding;
    std::string expected;  // the text gammu reads, UTF-8 (hexadecimal octets for 8-bit data)
};

// Encodes the cases first and sends the PDUs through a single gammu run. The sent list then leads
// an output line back to its case and to the record that Encode left behind.
TEST_F(GammuCrossCheck, GammuReadsOurSubmissions) {
    // The characters in the middle take two septets each, an escape and a code. After 150 plain
    // letters, "{" fills septets 151 and 152, so a part of 153 septets would end between the
    // escape and the code of "[".
    const std::string longSeven = std::string(150, 'x') + "{[|]}~^\\" + std::string(40, 'y');
    // 60 letters, 2 units for the surrogate pair, a blank and 20 letters make 83 UTF-16 units,
    // more than the 70 of a single SMS.
    const std::string longUcs = std::string(60, 'u') + "\xF0\x9F\x98\x80 " + std::string(20, 'w');
    const std::vector<SubmitCase> cases = {
        {"Hello", "5511987654321", 7, "iso8859-1", "Hello", false, "5511987654321",
         "Default_No_Compression", "Hello"},
        {"Latin1", "5511", 7, "iso8859-1", "\xE7\xE3\xE9 \xA9 @$", false, "5511",
         "Default_No_Compression",
         "\xC3\x87"
         "a\xC3\xA9 ? @$"},
        {"Euro", "+5511987654321", 7, "utf-8", "10\xE2\x82\xAC", false, "+5511987654321",
         "Default_No_Compression", "10EUR"},
        {"Emoji", "5511", 16, "utf-8", "Ol\xC3\xA1 \xF0\x9F\x98\x80", true, "5511",
         "Unicode_No_Compression", "Ol\xC3\xA1 \xF0\x9F\x98\x80"},
        {"Data", "1234", 8, "hex", "00FF10", false, "1234", "8bit", "00FF10"},
        {"LongSeven", "5511987654321", 7, "iso8859-1", longSeven, false, "5511987654321",
         "Default_No_Compression", longSeven},
        {"LongUcs", "5511987654321", 16, "utf-8", longUcs, false, "5511987654321",
         "Unicode_No_Compression", longUcs},
    };
    std::vector<std::string> pdus;
    std::vector<std::pair<size_t, SmsSendInfo>> sent;  // case index, record after encoding
    for (size_t i = 0; i < cases.size(); ++i) {
        const SubmitCase& c = cases[i];
        SmsSendInfo info = smstest::SendInfo(c.to, c.text, c.coding, c.textCoding);
        info.alert = c.alert;
        strcpy(info.sc, "5511");
        for (std::string pdu : PduCodec(c.textCoding, true).Encode(info)) {
            pdu.pop_back();  // Ctrl-Z
            pdus.push_back(pdu);
            // The copy is taken after Encode has filled in total and ref, which the checks below
            // compare. The PDUs of a long case share one case index and lie next to each other.
            sent.emplace_back(i, info);
        }
    }
    std::vector<std::string> read = Run("decode", pdus);
    std::vector<std::string> joined(cases.size());
    for (size_t k = 0; k < read.size(); ++k) {
        const auto& [i, info] = sent[k];
        const SubmitCase& c = cases[i];
        std::vector<std::string> f = Split(read[k], '\t');
        // The fields are number, coding, text in hexadecimal, header kind, reference, part number,
        // part count and message class.
        ASSERT_EQ(f.size(), 8u) << c.name << ": " << read[k];
        EXPECT_EQ(f[0], c.number) << c.name;
        EXPECT_EQ(f[1], c.gammuCoding) << c.name;
        EXPECT_EQ(f[7], c.alert ? "0" : "-1") << c.name << " class";
        // Data stays in hexadecimal, because GammuText would cut 00FF10 at its first octet and
        // leave nothing.
        joined[i] += c.coding == 8 ? Upper(f[2]) : GammuText(f[2]);
        if (info.total == 0) {
            EXPECT_EQ(f[3], "NoUDH") << c.name;
            continue;
        }
        EXPECT_EQ(f[3], "ConcatenatedMessages") << c.name;
        EXPECT_EQ(f[4], std::to_string(info.ref & 0xFF)) << c.name;
        EXPECT_EQ(f[6], std::to_string(info.total)) << c.name;
        // Walks back to the first PDU of the same case to find the part number: with that one at
        // index 5 and k at 6, the part is 6 - 5 + 1 = 2.
        size_t first = k;
        while (first > 0 && sent[first - 1].first == i)
            --first;
        EXPECT_EQ(f[5], std::to_string(k - first + 1)) << c.name;
    }
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(joined[i], cases[i].expected) << cases[i].name;
}

// The PDUs the modem wrote after each prompt, as the scripted modem took
// them in, and the TPDU length each AT+CMGS announced.
TEST_F(GammuCrossCheck, GammuReadsWhatTheModemWroteAfterThePrompt) {
    Monitor = gsmtest::ProgramMonitor();
    gsmmodem::KScriptedModem line;
    gsmtest::KRecordingOwner owner(line);
    KGsmModem modem(owner);
    owner.Bind(&modem);
    modem.StartUp();
    line.Deliver();
    gsmtest::Advance(1000);
    line.Deliver();
    ASSERT_EQ(modem.GetState(), mdsReady);
    // Drops the lines of the start-up, so that Written() below shows what the SMS alone caused.
    line.ClearWritten();

    // 150 + 5 * 2 + 20 = 180 septets, more than the 160 of a single SMS, so two parts are
    // expected.
    const std::string text = std::string(150, 'x') + "{[|]}" + std::string(20, 'y');
    SmsSendInfo info = smstest::SendInfo("+5511987654321", text, 7);
    // Encode writes into its record, so the lengths are worked out on a copy and SendSMS gets the
    // request unchanged.
    SmsSendInfo sizing = info;
    // The scripted modem prompts for the exact length announced. The halving drops the odd Ctrl-Z,
    // and the 1 is the length octet of an empty service centre: for 20 TPDU octets, (2 + 40 + 1) /
    // 2 - 1 = 20.
    for (const std::string& pdu : PduCodec("iso8859-1", true).Encode(sizing))
        line.OnRaw("AT+CMGS=" + std::to_string(pdu.size() / 2 - 1), "\r\n> ");
    ASSERT_EQ(modem.SendSMS(info), 0);
    line.Deliver();
    for (uint64_t step : {25, 75})  // the slices of each long part
        gsmtest::Advance(step);
    line.Deliver();
    for (uint64_t step : {25, 75})
        gsmtest::Advance(step);
    line.Deliver();
    ASSERT_EQ(owner.ReportCount("IndSMSSendResult(0)"), 1u);

    const std::vector<std::string> messages = line.Messages();
    ASSERT_EQ(messages.size(), 2u);
    std::vector<int> announced;
    for (const std::string& written : line.Written())
        if (written.rfind("AT+CMGS=", 0) == 0)
            announced.push_back(std::stoi(written.substr(8)));
    ASSERT_EQ(announced.size(), messages.size());
    const std::vector<std::string> read = Run("decode", messages);
    std::string joined;
    for (size_t k = 0; k < read.size(); ++k) {
        const std::vector<std::string> f = Split(read[k], '\t');
        ASSERT_EQ(f.size(), 8u) << read[k];
        EXPECT_EQ(f[0], "+5511987654321");
        EXPECT_EQ(f[1], "Default_No_Compression");
        EXPECT_EQ(f[3], "ConcatenatedMessages");
        EXPECT_EQ(f[5], std::to_string(k + 1));
        EXPECT_EQ(f[6], "2");
        joined += GammuText(f[2]);
        // The TPDU: the PDU without its service-centre part.
        const int scOctets = smstest::Octet(messages[k], 0);
        // The 1 stands for the length octet itself, which its own value does not count.
        EXPECT_EQ(announced[k], static_cast<int>(messages[k].size() / 2) - 1 - scOctets);
    }
    EXPECT_EQ(joined, text);
}

// A message that gammu encodes as a delivery, and the originator and text that PduCodec has to
// read from it.
struct DeliverCase {
    const char* name;
    std::string number;
    bool unicode;
    std::string text;  // UTF-8
    std::string from;  // as we read the originator
};

TEST_F(GammuCrossCheck, WeReadGammuDeliveries) {
    // 170 + 4 * 2 = 178 septets, and below 2 + 80 + 1 = 83 UTF-16 units: both texts need more than
    // one PDU.
    const std::string longSeven = std::string(170, 'z') + "[]{}";
    const std::string longUcs = "\xF0\x9F\x98\x80" + std::string(80, 'k') + "\xC3\xA7";
    const std::vector<DeliverCase> cases = {
        {"Hello", "+5511987654321", false, "Hello", "+5511987654321"},
        {"Latin1", "5511", false, "\xC3\xA9t\xC3\xA9 \xC3\x91 \xC2\xA7", "5511"},
        {"Escapes", "5511", false, "a{b}c[d]e~f^g|h\\", "5511"},
        {"Emoji", "5511", true, "Ol\xC3\xA1 \xF0\x9F\x98\x80", "5511"},
        {"Name", "Claro SA", false, "hi", "Claro SA"},
        {"LongSeven", "5511", false, longSeven, "5511"},
        {"LongUcs", "5511", true, longUcs, "5511"},
    };
    std::vector<std::string> lines;
    for (const DeliverCase& c : cases) {
        // The text travels in hexadecimal, so its bytes cannot be mistaken for the tabs and line
        // ends of the input.
        lines.push_back(c.number + "\t" + (c.unicode ? "1" : "0") + "\t" + ToHex(c.text));
    }
    std::vector<std::string> encoded = Run("deliver", lines);
    for (size_t i = 0; i < cases.size(); ++i) {
        const DeliverCase& c = cases[i];
        std::vector<std::string> pdus = Split(encoded[i], ' ');
        ASSERT_FALSE(pdus.empty()) << c.name;
        std::string text;
        int reference = -1;
        for (size_t k = 0; k < pdus.size(); ++k) {
            SmsRecvInfo info;
            PduCodec("utf-8", true).Decode(pdus[k], info);
            EXPECT_EQ(info.type, 1) << c.name;
            EXPECT_STREQ(info.from, c.from.c_str()) << c.name;
            EXPECT_STREQ(info.sc, "+5511") << c.name;
            EXPECT_EQ(info.coding, c.unicode ? 16 : 7) << c.name;
            text += std::string(info.text, info.size);
            if (pdus.size() == 1) {
                EXPECT_EQ(info.concatParts, 0) << c.name;
                continue;
            }
            EXPECT_EQ(info.concatParts, int(pdus.size())) << c.name;
            EXPECT_EQ(info.concatPartId, int(k + 1)) << c.name;
            // The first part sets the reference that the later parts have to repeat; no fixed
            // value is expected.
            if (k == 0)
                reference = info.concatRef;
            EXPECT_EQ(info.concatRef, reference) << c.name;
        }
        EXPECT_EQ(text, c.text) << c.name;
    }
}

}  // namespace
