/*
 * Writes through loggers and entry builders and then reads the log files back, so the checks are
 * made on finished lines: header, module label, context prefix, text and suffix. A case makes its
 * loggers, calls them and takes the lines with LogLines. No case flushes or waits in between, so a
 * line has to be readable once the logging call returns. Several cases share the log vx9 and count
 * its lines exactly, which holds only if a case starts with no lines left by another.
 */
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "KLogTestSupport.h"
#include "ROzozi/KLogBuilder.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"

using rozozi::test::kHeader;
using rozozi::test::KTestEnvironment;
using rozozi::test::LogLines;

namespace {

std::string Exe() {
    char buffer[4096];
    // readlink adds no terminating NUL, so the string below is built from the returned count; a
    // failure (-1) gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole string is returned.
    return path.substr(path.rfind('/') + 1);
}

TEST(KLoggerLine, PlainLineHasHeaderModuleLabelAndText) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    log.Info("call %d answered", 12);
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kHeader + R"(\|VX9     \| call 12 answered)")))
        << lines[0];
    EXPECT_EQ(lines[0][0], 'I');
}

// An object of a thread that logs from its destructor, at the thread's end.
struct KLateLogger {
    // Null until the thread sets it; an object destroyed before that writes nothing.
    KLogger* log = nullptr;
    ~KLateLogger() {
        if (log) log->Notice("late line %d", 2);
    }
};

TEST(KLoggerLine, LinesWrittenWhileAThreadEndsAreWhole) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    // join returns after the thread's thread_local objects are destroyed, so the destructor's line
    // is in the file before it is read, and log, captured by reference, is still alive for it.
    std::thread([&log] {
        // Made before the thread's first line, so that it is destroyed after
        // what that line made for the thread.
        thread_local KLateLogger late;
        late.log = &log;
        log.Notice("first line %d", 1);
    }).join();
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("| first line 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("| late line 2"), std::string::npos) << lines[1];
}

TEST(KLoggerLine, HeaderCarriesTheLevelLetterAndTheWholeLongModuleLabel) {
    KLogger log(klsVX9, -1, "LONGMODULE", "vx9");
    // Flags of 0 leave the label out, so the separator follows the header directly. LONGMODULE,
    // with ten characters, exceeds the eight that a short label is padded to and must not be cut.
    KLogger bare(klsVX9, -1, "HIDDEN", "vx9", 0);
    log.Error("e");
    log.Warning("w");
    log.Notice("n");
    log.Trace("t");
    bare.Notice("plain");
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 5u);
    const char letters[] = "EWNT";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i][0], letters[i]);
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(kHeader + R"(\|LONGMODULE\| .)")))
            << lines[i];
    }
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(kHeader + R"(\| plain)"))) << lines[4];
}

struct PrefixCase {
    const char* name;
    std::function<void(KLogger&)> write;
    const char* prefix;
};

TEST(KLoggerLine, ContextPrefixesFollowTheHeader) {
    const PrefixCase cases[] = {
        {"device", [](KLogger& l) { l.LogDev(klInfo, 3, "x"); }, "|D3| "},
        {"channel", [](KLogger& l) { l.LogChannel(klInfo, 1, 5, "x"); }, "|D1 C05| "},
        {"link", [](KLogger& l) { l.LogLink(klInfo, 1, 2, "x"); }, "|D1 L2| "},
        {"dsp", [](KLogger& l) { l.LogDsp(klInfo, 1, 1, "x"); }, "|D1 PB| "},
        {"call", [](KLogger& l) { l.LogCall(klInfo, 7, "x"); }, "|K7| "},
        {"nai", [](KLogger& l) { l.LogNai(klInfo, 4, "x"); }, "|N4| "},
        {"nai and call", [](KLogger& l) { l.LogNaiAndCall(klInfo, 4, 7, "x"); }, "|N4 K7| "},
        {"channel and call", [](KLogger& l) { l.LogChanAndCall(klInfo, 1, 5, 7, "x"); },
         "|D1 C05 K7| "},
        {"link and call", [](KLogger& l) { l.LogLinkAndCall(klInfo, 1u, 2u, 7, "x"); },
         "|D1 L2 K7| "},
        {"plain", [](KLogger& l) { l.Log(klInfo, "x"); }, "| "},
        {"string", [](KLogger& l) { l.Log(klInfo, rozozi::kstring("x")); }, ""},
    };
    KLogger log(klsVX9, -1, "VX9", "prefix");
    for (const auto& c : cases) c.write(log);
    auto lines = LogLines("prefix");
    // Lines and cases are matched by index below, so a missing or extra line has to stop the test
    // here. The offset 34 used there is 25 characters of header (letter, bar, ten of date, blank,
    // twelve of time) plus nine for the bar and the padded label.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[i].substr(34), std::string(cases[i].prefix) + "x") << cases[i].name;
}

TEST(KLoggerLine, RaisedWidthsPadDeviceAndChannelNumbers) {
    KLogger log(klsVX9, -1, "VX9", "width");
    // The widths are static, not per logger, and take effect although the logger already exists:
    // device 7 at width 3 becomes D007, channel 12 at width 4 becomes C0012.
    KLogger::LOG_DEVICE_WIDTH = 3;
    KLogger::LOG_CHANNEL_WIDTH = 4;
    log.LogChannel(klTrace, 7, 12, "wide");
    auto lines = LogLines("width");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(34), "|D007 C0012| wide");
}

TEST(KLoggerLine, ErrorWarningAndInfoAreCopiedToMessagesWithTheLogName) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    log.Error("one");
    log.Warning("two");
    log.Info("three");
    log.Notice("four");
    log.Trace("five");
    auto own = LogLines("vx9");
    auto messages = LogLines("messages");
    ASSERT_EQ(own.size(), 5u);
    ASSERT_EQ(messages.size(), 3u);
    // The copy is the whole line, time included, plus the log name. Equal indexes work because the
    // two levels that are not copied are written last.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(messages[i], own[i] + " (vx9)");
}

TEST(KLoggerLine, ContextTextEndsEveryLineAndPrecedesTheMessagesSuffix) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    log.context = "conn 5";
    log.Info("hello");
    auto own = LogLines("vx9");
    auto messages = LogLines("messages");
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    // The context goes in parentheses behind the text, and the copy adds the log name behind that:
    // hello (conn 5) (vx9).
    EXPECT_TRUE(own[0].ends_with("| hello (conn 5)")) << own[0];
    EXPECT_EQ(messages[0], own[0] + " (vx9)");
}

TEST(KLoggerLine, LevelOutsideTheRangeIsWrittenAsErrorAndCopied) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    // One value above the range and one below it: both get the letter E and, like real errors, a
    // copy in messages.
    log.Log(static_cast<KLogLevel>(7), "odd");
    log.Log(static_cast<KLogLevel>(-1), "negative");
    auto own = LogLines("vx9");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0][0], 'E');
    EXPECT_EQ(own[1][0], 'E');
    EXPECT_EQ(LogLines("messages").size(), 2u);
}

TEST(KLoggerLine, EmptyFormatWritesTheSeparatorButAnEmptyStringWritesNothing) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    // The kstring overload drops an empty text, while the format overload below still writes
    // header, label and separator. The single line found must therefore come from the second call.
    log.Log(klNotice, rozozi::kstring());
    log.Notice("%s", "");
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("|VX9     | ")) << lines[0];
}

TEST(KLoggerLine, LoggersOfOneLogNameShareOneWriterAndFile) {
    KLogger a(klsVX9, -1, "A", "shared");
    KLogger b(klsSS7, -1, "B", "shared");
    KLogger c(klsSS7, -1, "C", "other");
    // The log name alone selects the writer: a and b differ in first argument and label but share
    // one, while c has b's first argument and gets another.
    EXPECT_EQ(a.GetWriter(), b.GetWriter());
    EXPECT_NE(a.GetWriter(), c.GetWriter());
    a.Notice("from a");
    b.Notice("from b");
    auto lines = LogLines("shared");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("from a"));
    EXPECT_TRUE(lines[1].ends_with("from b"));
}

TEST(KLoggerName, FlagsPrefixTheExecutableAndAppendStartTimeAndPid) {
    const std::string pid = ".pid" + std::to_string(getpid());
    // 17 is 16 + 1, so the bit that puts the executable in front is set; 2 adds the pid and 4 the
    // start time. With all three the order is executable, name, time, pid.
    KLogger exe(klsVX9, -1, "M", "one", 17);
    KLogger withPid(klsVX9, -1, "M", "two", 2);
    KLogger stamped(klsVX9, -1, "M", "three", 4);
    KLogger all(klsVX9, -1, "M", "four", 1 | 2 | 4);
    EXPECT_EQ(exe.GetLogName(), Exe() + ".one");
    EXPECT_EQ(withPid.GetLogName(), "two" + pid);
    const std::string stamp = R"(\.\d{8}\.\d{6})";
    EXPECT_TRUE(std::regex_match(stamped.GetLogName(), std::regex("three" + stamp)))
        << stamped.GetLogName();
    EXPECT_TRUE(std::regex_match(all.GetLogName(), std::regex(Exe() + ".four" + stamp + pid)))
        << all.GetLogName();
    exe.Notice("x");
    EXPECT_EQ(LogLines(Exe() + ".one").size(), 1u);
}

TEST(KLoggerName, NoLogNameMeansTheKlogLog) {
    KLogger log(klsVX9, -1, "DEF");
    EXPECT_EQ(log.GetLogName(), "klog");
    log.Notice("to klog");
    auto lines = LogLines("klog");
    // back() on an empty vector is undefined, hence the check. Looking at the last line alone
    // allows for earlier lines in this default log.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with("|DEF     | to klog")) << lines.back();
}

TEST(KLogBuilderEntry, PiecesMakeOneEntryAndCommitStartsTheNext) {
    KLogger log(klsVX9, -1, "VX9", "vx9");
    {
        KLogBuilder entry(log, klNotice);
        entry.Log("first %d", 1);
        // The argument decides whether the next entry gets a header: with false, second stands
        // alone on its line; the true below gives third a header again.
        entry.NewLine(false);
        entry.text += "second";
        entry.NewLine(true);
        entry.NewLine(true);  // an empty entry writes nothing
        // No NewLine follows, so the destructor writes this entry at the end of the block; the
        // file is read after that.
        entry.Log("third");
    }
    { KLogBuilder empty(log, klNotice); }
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].ends_with("|VX9     first 1")) << lines[0];
    EXPECT_EQ(lines[1], "second");
    EXPECT_TRUE(lines[2].ends_with("|VX9     third")) << lines[2];
}

TEST(KLogBuilderEntry, BuilderWithoutLoggerWritesAHeaderWithoutLabel) {
    KLogger keep(klsVX9, -1, "VX9", "vx9");
    {
        KLogBuilder entry(keep.GetWriter(), nullptr, false);
        // The level can still change after construction: the header of the finished entry shows W.
        // The bar in the text below is the caller's own, as a builder adds no separator.
        entry.SetLevel(klWarning);
        entry.Log("| bare");
    }
    auto lines = LogLines("vx9");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(kHeader + R"(\| bare)"))) << lines[0];
    EXPECT_EQ(lines[0][0], 'W');
}

TEST(KLoggerLine, LinesOfManyThreadsNeverMixInsideALine) {
    KLogger log(klsVX9, -1, "VX9", "threads");
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) log.Notice("thread %d line %d end", t, i);
        });
    for (auto& th : threads) th.join();
    auto lines = LogLines("threads");
    // 8 * 200 = 1600 lines. Count and shape together show that none was lost, split or joined; the
    // order between threads is left open. The pattern has one digit for the thread, so kThreads
    // must not exceed ten.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex shape(kHeader + R"(\|VX9     \| thread \d line \d+ end)");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, shape)) << line;
}

// The header's clock text is kept per second: a line of the next second
// shows that second, and a NUL inside the text ends the line there.
TEST(KLoggerLine, HeaderShowsTheSecondOfEachLineAndANulEndsTheLine) {
    KLogger log(klsVX9, -1, "VX9", "stamps");
    log.Notice("first");
    // Taken after the first line, so the wait aims at a later second than that line's even if the
    // second changed in between.
    const time_t first = time(nullptr);
    // Bounded wait for the wall clock's next second.
    for (int spins = 0; time(nullptr) == first && spins < 4000; ++spins) usleep(500);
    timeval before{};
    gettimeofday(&before, nullptr);
    log.Notice("second%c hidden", 0);
    auto lines = LogLines("stamps");
    ASSERT_EQ(lines.size(), 2u);
    tm t{};
    localtime_r(&before.tv_sec, &t);
    char stamp[64];
    // The stamp stops before the milliseconds, which can move on between reading the clock and
    // writing the line.
    snprintf(stamp, sizeof stamp, "N|%02d/%02d/%04d %02d:%02d:%02d.", t.tm_mday, t.tm_mon + 1,
             t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    EXPECT_TRUE(lines[1].starts_with(stamp)) << lines[1] << " / " << stamp;
    EXPECT_TRUE(lines[1].ends_with("|VX9     | second")) << lines[1];
}

// Texts longer than the room a line keeps for them come out whole, read from
// their first argument, through the plain formatter and the C library's, and
// so does a short line after a very long one.
TEST(KLoggerLine, LongTextsAreWrittenWhole) {
    const std::string piece(300, 'p');
    const std::string big(5000, 'b');
    KLogger log(klsVX9, -1, "VX9", "long", 0);
    std::vector<std::string> want;
    // Holds the expected texts, made by snprintf from the same arguments: 307, 5008 and 5001
    // characters, so 8192 bytes are enough.
    char text[8192];
    snprintf(text, sizeof text, "%s|%d|%s", piece.c_str(), 42, "end");
    want.push_back(text);
    log.Notice("%s|%d|%s", piece.c_str(), 42, "end");
    // Longer than any room a thread keeps: formatted a second time.
    snprintf(text, sizeof text, "%s %5.1f %d", big.c_str(), 2.25, 7);
    want.push_back(text);
    log.Notice("%s %5.1f %d", big.c_str(), 2.25, 7);
    snprintf(text, sizeof text, "%s%d", big.c_str(), 9);
    want.push_back(text);
    log.Notice("%s%d", big.c_str(), 9);
    want.push_back("short 1");
    log.Notice("short %d", 1);
    const auto lines = LogLines("long");
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 25), std::regex(kHeader)) &&
                    lines[i].substr(25) == "| " + want[i])
            << i << ": " << lines[i].substr(0, 80);
}

// A NUL ends the line wherever it stands: in the formatted text, in the
// context, or in the text of an entry.
TEST(KLoggerLine, NulEndsTheLineInEveryPieceOfIt) {
    struct Case {
        const char* log;
        std::function<void(KLogger&)> write;
        const char* end;
    };
    const Case cases[] = {
        {"nul_text", [](KLogger& l) { l.Notice("before%cafter", 0); }, "| before"},
        {"nul_context",
         [](KLogger& l) {
             // The length is explicit because a plain literal would end at its NUL: 3 + 1 + 4 = 8.
             // The cut also takes the closing parenthesis, so the expected end is "(ctx".
             l.context = rozozi::kstring("ctx\0tail", 8);
             l.Notice("text");
         },
         "| text (ctx"},
        {"nul_entry", [](KLogger& l) { l.Log(klNotice, rozozi::kstring("entry\0tail", 10)); },
         "entry"},
    };
    // Lives through the whole loop, whose own loggers end with each turn, so there is a logger at
    // all times between the cases.
    KLogger keeper(klsVX9, -1, "VX9", "nul");
    for (const Case& c : cases) {
        KLogger log(klsVX9, -1, "VX9", c.log, 0);
        c.write(log);
        const auto lines = LogLines(c.log);
        ASSERT_EQ(lines.size(), 1u) << c.log;
        EXPECT_TRUE(lines[0].ends_with(c.end)) << c.log << ": " << lines[0];
        EXPECT_EQ(lines[0].find('\0'), std::string::npos) << c.log;
        EXPECT_EQ(lines[0].find("after"), std::string::npos) << c.log;
        EXPECT_EQ(lines[0].find("tail"), std::string::npos) << c.log;
    }
}

}  // namespace
