#pragma once
// Helpers of the logging tests: reading log files line by line and
// capturing what the logging core reports to syslog.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "ROzozi/KSysLog.h"
#include "tests/support/KTestEnvironment.h"

namespace rozozi::test {

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<std::string> LogLines(const std::string& name) {
    return SplitLines(KTestEnvironment::ReadFile(KTestEnvironment::Get().LogFile(name)));
}

// The logging system takes the klog.cfg just written, as it does when the
// first logger starts it: one that an earlier case started (loggers of file
// scope keep it running) read the file of that case.
inline void TakeKlogCfg() {
    rozozi::KRemoteLogSpecs::Instance().LoadValues();
    if (KLogManager* manager = KLogManager::Instance())
        manager->GetFilter()->LoadConfig();
}

// A log name of this run of a case: the writer of a name that an earlier run
// refused or found failing stays disabled while the logging system runs, and
// a repeated run of the program runs each case again in the same process.
inline std::string FreshLogName(const std::string& base) {
    static std::atomic<unsigned> runs{0};
    return base + "-" + std::to_string(++runs);
}

// The header of a line without a module label, as a regular expression.
inline const std::string kHeader = R"([EWINT]\|\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\.\d{3})";

// Collects syslog reports while it lives.
class KSysLogCapture {
public:
    struct Report {
        int priority;
        std::string text;
    };
    KSysLogCapture() {
        std::lock_guard<std::mutex> hold(Mutex());
        Reports().clear();
        previous = SetSysLogHook(&Record);
    }
    ~KSysLogCapture() { SetSysLogHook(previous); }
    std::vector<Report> Taken() const {
        std::lock_guard<std::mutex> hold(Mutex());
        return Reports();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Report>& Reports() {
        static std::vector<Report> r;
        return r;
    }
    static void Record(int priority, const char* text) {
        std::lock_guard<std::mutex> hold(Mutex());
        Reports().push_back({priority, text});
    }
    KSysLogHook previous;
};

}  // namespace rozozi::test
