#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROzozi/tests/KLogTestSupport.h"
#include "VX9/KClockMonitor.h"
#include "VX9/KIntfMonitor.h"
#include "VX9/KR2Monitor.h"

namespace {

// The lines of a log written after construction, without their headers.
class LogTail {
public:
    explicit LogTail(std::string name) : name(std::move(name)), skip(rozozi::test::LogLines(this->name).size()) {}
    std::vector<std::string> Lines() const {
        auto all = rozozi::test::LogLines(name);
        std::vector<std::string> out;
        for (size_t i = skip; i < all.size(); ++i) {
            const std::string& l = all[i];
            size_t text = l.find("|D");
            if (text == std::string::npos) text = l.find("| ");
            out.push_back(text == std::string::npos ? l : l.substr(text));
        }
        return out;
    }

private:
    std::string name;
    size_t skip;
};

// Logging ends with the last logger; keep one for the whole program.
KLogger keepLogging(klsSystem, -1, "TEST");

}  // namespace

TEST(KIntfMonitor, DumpLayout) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string dump;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, "0102 030405 0607"},
        {{0xAA, 0xBB, 0xCC}, "AA BB CC"},
        {{0xAA, 0xBB, 0xCC, 0xDD}, "AABB CCDD"},
        {{0xAA, 0xBB}, "AABB "},
        {{}, ""},
    };
    KIntfMonitor monitor(4, 1);
    for (const auto& c : cases) {
        LogTail tail("fw_board");
        monitor.LogCommandBuffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        monitor.LogEventBuffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(tail.Lines(), (std::vector<std::string>{"|D4 PB| -> " + c.dump, "|D4 PB| <- " + c.dump}));
    }
}

TEST(KClockMonitor, Events) {
    KClockMonitor monitor;
    std::vector<int> alarms;
    monitor.SetLinkAlarmSink([&](int device, const unsigned char* e) { alarms.push_back(device * 100 + e[1]); });
    struct Case {
        std::vector<unsigned char> event;
        std::vector<std::string> lines;
    } cases[] = {
        {{0xE4, 0x09}, {"|D2|    [E409  ] - M.PLL state: Link 1"}},
        {{0xE4, 0x05}, {"|D2|    [E405  ] - M.PLL state: "}},
        {{0xE3, 0xFE, 0x05},
         {"|D2|    [E3FE05] - CTbus state: alarms {CT_A,    ,SCbus,    ,     }",
          "| Abnormal ctbus alarm detected on CLOCK-A line [device 2]"}},
        {{0xE3, 0xFE, 0x01}, {"|D2|    [E3FE01] - CTbus state: alarms {CT_A,    ,     ,    ,     }"}},
        {{0xE3, 0xFE, 0xFF}, {"|D2|    [E3FEFF] - Switch is not present or with problems"}},
        {{0xE3, 0xFE, 0x00}, {"|D2|    [E3FE00] - CTbus state: no alarms"}},
        {{0xE3, 0x10, 0x07}, {"|D2| Hardware error dev: 10 -> erro: 7"}},
        {{0xE3, 0x03, 0x55}, {}},
        {{0x12, 0x00, 0x00}, {}},
    };
    for (const auto& c : cases) {
        LogTail tail("link");
        monitor.LogEvent(2, c.event.data());
        EXPECT_EQ(tail.Lines(), c.lines);
    }
    EXPECT_EQ(alarms, std::vector<int>{203});
    LogTail tail("link");
    monitor.LogClockRef(2, kcrBusSyncClockA);
    monitor.LogClockRef(2, static_cast<KE1ClockReference>(9));
    EXPECT_EQ(tail.Lines(), (std::vector<std::string>{"|D2|    [      ] - board reference: Bus sync - Clock A", "|D2| "}));
}

TEST(KR2Monitor, TraceRecords) {
    KR2Monitor monitor;
    EXPECT_FALSE(monitor.IsEnabled());
    struct Case {
        std::vector<unsigned char> buffer;
        std::vector<std::string> lines;
    } cases[] = {
        {{0xE5, 0x04, 0x25, 0x02, 0x00, 0x00, 0xC0, 0x01},
         {"|D1 C03| SIN_LIN_TX: ABCD=0101", "|D1 C01| EST_REG: Aguardando retirada da categoria p/ final"}},
        {{0x80, 0x01, 0x01, 0x00}, {"|D1 C00| SIN_REG_RX: cifra MFC=0 (sil\xEAncio)"}},
        {{0x5F, 0x01, 0x00, 0x00}, {"|D1 C00| EST_LIN: 0x1F"}},
        {{0xC0, 0x01, 0x00, 0x00}, {"|D1 C00| SIN_LIN_RX: ABCD=0000"}},
        {{0xB1, 0x02, 0x00, 0x00}, {"|D1 C01| EST_REG: Inicia IGS (MFC Sa\xED" "da)"}},
        {{0x00, 0x05, 0xE5, 0x04}, {}},
        {{0x01, 0x05, 0xE5, 0x04}, {}},
        // No terminating record: the walk stops at the buffer's end.
        {{0xA3, 0x02}, {"|D1 C01| SIN_REG_TX: cifra MFC=3"}},
    };
    for (const auto& c : cases) {
        LogTail tail("r2");
        monitor.Log(1, c.buffer.data(), c.buffer.size());
        EXPECT_EQ(tail.Lines(), c.lines);
    }
    EXPECT_STREQ(KR2Monitor::LineSignDescr[10], "1010");
}
