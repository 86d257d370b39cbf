#pragma once
// A GSM modem on the other side of the serial line, as far as the modem
// state machine needs one: it records every line written to it and answers
// it from a script (lines framed with CR LF, or raw bytes such as the SMS
// prompt "> " or a bare model name), sends unsolicited lines, and can stay
// silent. Each dialect comes with its identification answers.
//
// Output is queued and handed to the attached sink only by Deliver(), on
// the caller's thread: a real modem answers after the write has returned,
// and so does this one. A command without a script answers OK and is
// recorded in Unscripted(), so that a test sees what it did not expect.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gsmmodem {

class KScriptedModem {
public:
    enum class Dialect { Generic, G24, G30, HE910, GE910, Lisa, Leon };
    using Sink = std::function<void(const std::string& bytes)>;

    explicit KScriptedModem(Dialect dialect = Dialect::Generic) { LoadDialect(dialect); }

    void Attach(Sink receiver) {
        std::lock_guard<std::mutex> hold(lock);
        sink = std::move(receiver);
    }

    // Appends one answer (its lines, each framed) to the command's answers;
    // the last answer of a command repeats. An empty list answers nothing.
    void On(const std::string& command, const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += "\r\n" + line + "\r\n";
        OnRaw(command, bytes);
    }
    // The same with the answer's bytes as they stand.
    void OnRaw(const std::string& command, const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string>& answers = script[command];
        if (replaced.erase(command))
            answers.clear();
        answers.push_back(bytes);
    }
    // Replaces what a command answers (a dialect default, an earlier script).
    void Replace(const std::string& command, const std::vector<std::string>& lines) {
        {
            std::lock_guard<std::mutex> hold(lock);
            script.erase(command);
        }
        On(command, lines);
    }
    // The modem answers nothing at all while silent.
    void SetSilent(bool silent) {
        std::lock_guard<std::mutex> hold(lock);
        mute = silent;
    }

    // Queues an unsolicited line (framed) or raw bytes.
    void Unsolicited(const std::string& line) { UnsolicitedRaw("\r\n" + line + "\r\n"); }
    void UnsolicitedRaw(const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock);
        output.push_back(bytes);
    }

    // What a message written after the prompt answers: its reference and
    // OK by default, numbered from 1; an empty list answers nothing.
    void OnMessage(const std::vector<std::string>& lines) {
        std::lock_guard<std::mutex> hold(lock);
        messageAnswer.clear();
        for (const std::string& line : lines)
            messageAnswer += "\r\n" + line + "\r\n";
        scriptedMessage = true;
    }
    // The texts written after the prompt up to each Ctrl-Z, as the modem
    // received them (slices joined).
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> hold(lock);
        return messages;
    }

    // What the channel writes to the modem; eol: the line ends with CR.
    // Text without a line end is message text after the prompt: the modem
    // answers it only once a Ctrl-Z ends the message.
    void Write(const std::string& line, bool eol) {
        std::lock_guard<std::mutex> hold(lock);
        written.push_back(eol ? line : line + " <no EOL>");
        if (!eol) {
            message += line;
            if (line.empty() || line.back() != '\x1A')
                return;
            messages.push_back(message.substr(0, message.size() - 1));
            message.clear();
            if (mute)
                return;
            output.push_back(scriptedMessage ? messageAnswer
                                             : "\r\n+CMGS: " + std::to_string(++reference) +
                                                   "\r\n\r\nOK\r\n");
            return;
        }
        if (mute)
            return;
        auto row = script.find(line);
        if (row == script.end()) {
            unscripted.push_back(line);
            output.push_back("\r\nOK\r\n");
            return;
        }
        std::vector<std::string>& answers = row->second;
        const size_t turn = turns[line]++;
        const std::string& answer = answers[std::min(turn, answers.size() - 1)];
        if (!answer.empty())
            output.push_back(answer);
    }

    // Hands the queued output to the sink, also what the writes caused by
    // that output queue meanwhile; the number of chunks delivered. Bounded,
    // so that a script that answers forever still returns.
    size_t Deliver(size_t maxChunks = 10000) {
        size_t delivered = 0;
        while (delivered < maxChunks) {
            std::string bytes;
            Sink target;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (output.empty())
                    break;
                bytes = std::move(output.front());
                output.pop_front();
                target = sink;
            }
            if (target)
                target(bytes);
            ++delivered;
        }
        return delivered;
    }

    std::vector<std::string> Written() {
        std::lock_guard<std::mutex> hold(lock);
        return written;
    }
    std::vector<std::string> Unscripted() {
        std::lock_guard<std::mutex> hold(lock);
        return unscripted;
    }
    void ClearWritten() {
        std::lock_guard<std::mutex> hold(lock);
        written.clear();
        unscripted.clear();
    }
    size_t Pending() {
        std::lock_guard<std::mutex> hold(lock);
        return output.size();
    }

private:
    // Identification answers: the Motorola modules answer with prefixed,
    // quoted lists; the Telit and u-blox modules with bare texts.
    void LoadDialect(Dialect dialect) {
        // A SIM without PIN, registered at home, in service.
        Default("AT+CPIN?", {"+CPIN: READY", "OK"});
        Default("AT+CCID", {"+CCID: 8955010098765432109F", "OK"});
        Default("AT+CRSM=176,12258,0,0,10", {"+CRSM: 144,0,\"98551000897856341290\"", "OK"});
        Default("AT+CSQ", {"+CSQ: 20,0", "OK"});
        Default("AT+CREG?", {"+CREG: 2,1", "OK"});
        Default("AT+CIMI", {"724059876543210", "OK"});
        Default("AT+COPS?", {"+COPS: 0,0,\"Operadora\"", "OK"});
        Default("AT+CNUM", {"+CNUM: \"Own\",\"5550000\",129", "OK"});
        Default("AT+CCWA=1,2", {"+CCWA: 1,1", "OK"});
        switch (dialect) {
        case Dialect::Generic:
            Default("AT+CGMM", {"GENERIC-GSM", "OK"});
            Default("AT+GMI", {"+GMI: ACME", "OK"});
            Default("AT+CGSN", {"+CGSN: 490154203237518", "OK"});
            Default("AT+CGMR", {"+CGMR: 1.0", "OK"});
            break;
        case Dialect::G24:
        case Dialect::G30: {
            const bool g24 = dialect == Dialect::G24;
            Default("AT+CGMM", {g24 ? "+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"MODEL=G24\""
                                    : "+CGMM: \"GSM900\",\"GSM1800\",\"MODEL=G30\"",
                                "OK"});
            Default("AT+GMI", {"+GMI: \"Motorola\"", "OK"});
            Default("AT+CGSN", {"+CGSN: 354467010000001", "OK"});
            Default("AT+CGMR", {g24 ? "+CGMR: \"G24_G_0C.11.61R\"" : "+CGMR: \"G30_G_00.02.0CD\"",
                                "OK"});
            Default("AT+MIOC?", {"+MIOC: 01111111,01110000", "OK"});
            break;
        }
        case Dialect::HE910:
        case Dialect::GE910:
            Default("AT+CGMM", {dialect == Dialect::HE910 ? "HE910-D" : "GE910-QUAD", "OK"});
            Default("AT+GMI", {"Telit", "OK"});
            Default("AT+CGSN", {"356938035643809", "OK"});
            Default("AT+CGMR", {"12.00.024", "OK"});
            break;
        case Dialect::Lisa:
        case Dialect::Leon:
            Default("AT+CGMM", {dialect == Dialect::Lisa ? "LISA-U200" : "LEON-G100", "OK"});
            Default("AT+GMI", {"u-blox", "OK"});
            Default("AT+CGSN", {"357520070000000", "OK"});
            Default("AT+CGMR", {"11.40", "OK"});
            break;
        }
    }
    void Default(const std::string& command, const std::vector<std::string>& lines) {
        On(command, lines);
        replaced.insert({command, true});
    }

    std::mutex lock;
    Sink sink;
    std::map<std::string, std::vector<std::string>> script;
    std::map<std::string, bool> replaced;  // dialect defaults a script replaces
    std::map<std::string, size_t> turns;
    std::deque<std::string> output;
    std::vector<std::string> written;
    std::vector<std::string> unscripted;
    std::string message;
    std::vector<std::string> messages;
    std::string messageAnswer;
    bool scriptedMessage = false;
    int reference = 0;
    bool mute = false;
};

}  // namespace gsmmodem
