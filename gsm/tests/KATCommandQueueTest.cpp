// The two-lane AT command queue and the line parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "gsm/KATCommandQueue.h"
#include "gsm/KATEventParser.h"
#include "gsm/KGsmModem.h"

namespace {

// The handler is there because an element takes one; the queue tests look at the text and the lane
// and do not call it.
ATFifoElement Element(const char* text, ATCommandPriority priority = acpNormal) {
    return ATFifoElement(text, &KGsmModem::GenericHandler, priority, 5000);
}

// Empties the queue it is given, so a test that needs the elements afterwards has to drain a copy.
std::vector<std::string> Drain(KATCommandQueue& queue) {
    std::vector<std::string> texts;
    while (!queue.IsEmpty())
        texts.push_back(queue.Pop().command);
    return texts;
}

TEST(KATCommandQueueTest, HighLaneIsServedFirstAndEachLaneKeepsItsOrder) {
    KATCommandQueue queue;
    queue.Enqueue(Element("E1"));
    queue.Enqueue(Element("E2"));
    queue.Enqueue(Element("E3", acpHigh));
    queue.Enqueue(Element("E4", acpHigh));
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"E3", "E4", "E1", "E2"}));
}

TEST(KATCommandQueueTest, HoldsSixtyFourAndDropsTheNextUntilOneIsPopped) {
    KATCommandQueue queue;
    // Odd numbers go to the high lane, so the lanes hold 32 elements each: the limit of 64 counts
    // both together.
    for (int i = 0; i < 64; ++i)
        queue.Enqueue(Element(std::to_string(i).c_str(), i % 2 ? acpHigh : acpNormal));
    EXPECT_TRUE(queue.IsFull());
    queue.Enqueue(Element("65th", acpHigh));
    // The drop shows in the unchanged size here and in the missing text at the end, even though
    // the 65th had high priority.
    EXPECT_EQ(queue.Size(), 64u);
    queue.Pop();
    queue.Enqueue(Element("after"));
    EXPECT_EQ(queue.Size(), 64u);
    const std::vector<std::string> rest = Drain(queue);
    // The late element is a normal one, so it leaves after the remaining high ones and the normal
    // ones queued before it.
    EXPECT_EQ(rest.back(), "after");
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "65th"), 0);
}

TEST(KATCommandQueueTest, ACopyPopsTheSameAndLeavesTheOriginal) {
    KATCommandQueue queue;
    queue.Enqueue(Element("A"));
    queue.Enqueue(Element("B", acpHigh));
    queue.Enqueue(Element("C"));
    KATCommandQueue copy(queue);
    // The copy is drained first. If the two shared their elements, the size check on the original
    // would fail.
    EXPECT_EQ(Drain(copy), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"B", "A", "C"}));
}

TEST(KATCommandQueueTest, ClearEmptiesBothLanesAndPopOnEmptyThrows) {
    KATCommandQueue queue;
    queue.Enqueue(Element("A"));
    queue.Enqueue(Element("B", acpHigh));
    const ATFifoElement& last = queue.Pop();
    EXPECT_EQ(last.command, "B");
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Size(), 0u);
    // An empty queue has nothing to return, so callers test IsEmpty() first, as Drain does.
    EXPECT_THROW(queue.Pop(), std::out_of_range);
}

TEST(KATCommandQueueTest, ElementsKeepEveryField) {
    // The modem and read states differ from the mdsReady and msrIdle that the shorter constructor
    // gives below, so a field lost on the way would be noticed.
    const ATFifoElement all("AT+X", mdsInitPIN, msrListing, mswWriting,
                            &KGsmModem::InitHandler, acpHigh, 1234);
    const ATFifoElement copy = all;
    EXPECT_EQ(copy.command, "AT+X");
    EXPECT_EQ(copy.modemState, mdsInitPIN);
    EXPECT_EQ(copy.smsReadState, msrListing);
    EXPECT_EQ(copy.smsWriteState, mswWriting);
    EXPECT_TRUE(copy.handler == &KGsmModem::InitHandler);
    EXPECT_EQ(copy.priority, acpHigh);
    EXPECT_EQ(copy.timeout, 1234u);
    const ATFifoElement write("AT+CMGS", &KGsmModem::SendSMSHandler, mswSending, acpNormal, 1);
    EXPECT_EQ(write.modemState, mdsReady);
    EXPECT_EQ(write.smsReadState, msrIdle);
    EXPECT_EQ(write.smsWriteState, mswSending);
}

// The parameters are expected as cut: without their quotes, with commas inside quotes kept, and
// with an empty field as an empty string.
struct ParseCase {
    const char* line;
    ModemEvents event;
    std::vector<std::string> params;
};

TEST(KATEventParserTest, ClassifiesAndCutsLines) {
    // Blanks after the header are dropped, but one after a comma stays, so "15, 99" gives "15" and
    // " 99". A header with nothing behind it has no parameter, while one followed by blanks has
    // one empty parameter. "OKAY" and "AT+CSQ" show that a known word at the start of a line is
    // not enough.
    const ParseCase cases[] = {
        {"OK", meOk, {}},
        {"+CREG: 1,2", meCreg, {"1", "2"}},
        {"+CMTI: \"SM\",3", meCmti, {"SM", "3"}},
        {"+CUSD: 0,\"a,b\",15", meCusd, {"0", "a,b", "15"}},
        {"+CMGL: 3,0,,25", meCmgl, {"3", "0", "", "25"}},
        {"+CSQ: 15, 99", meCsq, {"15", " 99"}},
        {"+CPIN:", meCpin, {}},
        {"+CPIN:   ", meCpin, {""}},
        {"+CME ERROR: 10", meCmeError, {"10"}},
        {"NO CARRIER", meNoCarrier, {}},
        {">", mePrompt, {}},
        {"ERROR", meError, {}},
        {"AT", meEchoUpper, {}},
        {"AT+CSQ", meUnknown, {}},
        {"OKAY", meUnknown, {}},
        {"+CREG:2", meCreg, {"2"}},
        // Text between a closing quote and the next comma belongs to no
        // parameter; text before an opening quote is dropped.
        {"+COPS: 0,0,\"Op\"xx,2", meCops, {"0", "0", "Op", "2"}},
        {"+COPS: 0,ab\"Op\"", meCops, {"0", "Op"}},
        // An opening quote without its closing one takes the rest.
        {"+CUSD: 1,\"open, end", meCusd, {"1", "open, end"}},
        // A header that begins with blanks is matched without them.
        {" + CSQ : 7", meCsq, {"7"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        KATEventParser parser(c.line);
        EXPECT_EQ(parser.event, c.event);
        // The count is asserted, because the comparisons below make sense only when both lists are
        // equally long.
        ASSERT_EQ(parser.count, static_cast<int>(c.params.size()));
        for (size_t i = 0; i < c.params.size(); ++i)
            EXPECT_STREQ(parser.GetParam(static_cast<unsigned char>(i)), c.params[i].c_str());
    }
}

// GetParam answers null for a missing parameter and GetSafeParam an empty string, so the second
// can go straight to string functions.
TEST(KATEventParserTest, ABareAnswerIsUnknownWithTheWholeLineAsText) {
    KATEventParser parser("HE910-D");
    EXPECT_EQ(parser.event, meUnknown);
    EXPECT_EQ(parser.count, 0);
    EXPECT_EQ(parser.GetParam(0), nullptr);
    EXPECT_STREQ(parser.GetSafeParam(0), "");
    EXPECT_STREQ(parser.text, "HE910-D");
    EXPECT_STREQ(KATEventParser::ModemEventName[parser.event], "UNKNOWN");
}

TEST(KATEventParserTest, ParametersPastTheCountAreNull) {
    std::string line = "+CMGL: 0";
    KATEventParser none("+CPIN:");
    EXPECT_EQ(none.GetParam(0), nullptr);
    // The line grows by one parameter a round: "+CMGL: 0" has one, "+CMGL: 0,1" has two. Index n
    // is thus the first past the end, up to 255, the largest an unsigned char holds.
    for (int n = 1; n <= 255; ++n) {
        KATEventParser parser(line);
        ASSERT_EQ(parser.count, n);
        EXPECT_EQ(parser.GetParam(static_cast<unsigned char>(n)), nullptr);
        EXPECT_STREQ(parser.GetSafeParam(static_cast<unsigned char>(n)), "");
        line += "," + std::to_string(n);
    }
}

TEST(KATEventParserTest, OverlongLinesAreCutAndKeepAtMost255Parameters) {
    std::string many = "+CMGL: 0";
    // Offers 1 + 299 = 300 parameters, 45 more than the parser keeps.
    for (int i = 1; i < 300; ++i)
        many += ",1";
    KATEventParser parser(many);
    EXPECT_EQ(parser.count, 255);
    EXPECT_EQ(parser.params.size(), 255u);

    const std::string longLine = "+CUSD: 0,\"" + std::string(2000, 'x') + "\"";
    KATEventParser cut(longLine);
    EXPECT_EQ(cut.event, meCusd);
    EXPECT_EQ(strlen(cut.text) <= KATEventParser::TextSize - 1, true);
    ASSERT_EQ(cut.count, 2);
    // The 4 characters are the blank, the 0, the comma and the opening quote in front of the x
    // run. The closing quote was cut off with the rest of the line, so the parameter reaches to
    // the end of the text.
    EXPECT_EQ(cut.params[1], std::string(KATEventParser::TextSize - 1 - 4, 'x'));
}

TEST(KATEventParserTest, EmptyLineIsRefusedAndNumbersStopAtNonDigits) {
    EXPECT_THROW(KATEventParser(""), std::out_of_range);
    // "15x" is read up to the x, and the blank before 99 is skipped. The empty field and the
    // missing index 7 both give 0, and the last number, too large for an int, gives INT_MAX.
    KATEventParser parser("+CSQ: 15x, 99,,99999999999");
    EXPECT_EQ(parser.GetNumber(0), 15);
    EXPECT_EQ(parser.GetNumber(1), 99);
    EXPECT_EQ(parser.GetNumber(2), 0);
    EXPECT_EQ(parser.GetNumber(7), 0);
    EXPECT_EQ(parser.GetNumber(3), INT_MAX);
}

TEST(ModemStatesTest, NamesAndUnknownValues) {
    EXPECT_STREQ(ModemStateName(mdsGetCIMI), "GetCIMI");
    // The cast makes a value that has no name, which must give a printable text and not a null
    // pointer.
    EXPECT_STREQ(ModemStateName(static_cast<ModemState>(19)), "<unknown>");
    EXPECT_STREQ(ModemCallStateName(mcsCalling), "Calling");
    EXPECT_STREQ(ModemSmsReadStateName(msrBroadcast), "Broadcast");
    EXPECT_STREQ(ModemSmsWriteStateName(static_cast<ModemSmsWriteState>(-1)), "<unknown>");
    EXPECT_STREQ(ModemEventText(meCmsError), "+CMS ERROR:");
    EXPECT_STREQ(ModemPINStateName[ModemPINUnknown], "UNKNOWN");
    EXPECT_STREQ(REGISTRY_FAIL_ON_INIT__NAME, "RegistryFailOnInit");
    // These results end the answer to a command; meCeer below is the counterexample.
    for (ModemEvents final : {meOk, meAborted, meCmeError, meCmsError, meError})
        EXPECT_TRUE(IsFinalResult(final));
    EXPECT_FALSE(IsFinalResult(meCeer));
}

}  // namespace
