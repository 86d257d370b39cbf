#pragma once
// Test doubles of the SS7 stack's tests: timers fired by hand, a level-3
// recorder, a configuration section from YAML text, and a bench of one
// level-2 link whose transmitted units are captured in the test's thread.

#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/tests/KLogTestSupport.h"
#include "ss7/KMutexHold.h"
#include "ss7/KTimerService.h"
#include "ss7/SS7.h"
#include "ss7/config/Kss7.h"
#include "ss7/mtp2/KLevel3Link.h"
#include "ss7/mtp2/MTP2Impl.h"

namespace ss7test {

using Bytes = std::vector<uint8_t>;

// Timers that expire only when the test fires them.
class KManualTimers : public KTimerService {
public:
    struct Armed {
        unsigned ms;
        void* context;
        Callback callback;
    };
    KManualTimers() : previous(KTimerService::Install(this)) {}
    ~KManualTimers() override { KTimerService::Install(previous); }

    unsigned startTimer(unsigned ms, void* context, Callback callback) override {
        std::lock_guard<std::mutex> hold(mutex);
        armed[nextId] = {ms, context, callback};
        return nextId++;
    }
    void* stopTimer(unsigned id) override {
        std::lock_guard<std::mutex> hold(mutex);
        auto found = armed.find(id);
        if (found == armed.end())
            return nullptr;
        void* context = found->second.context;
        armed.erase(found);
        return context;
    }
    // Runs the callback of a pending timer; false when it is not pending.
    bool Fire(unsigned id) {
        Armed timer;
        {
            std::lock_guard<std::mutex> hold(mutex);
            auto found = armed.find(id);
            if (found == armed.end())
                return false;
            timer = found->second;
            armed.erase(found);
        }
        timer.callback(timer.context);
        return true;
    }
    // Fires the n-th pending timer (modulo their number) in the order they
    // were armed; false when none is pending.
    bool FireNth(size_t n) {
        unsigned id;
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (armed.empty())
                return false;
            auto it = armed.begin();
            std::advance(it, n % armed.size());
            id = it->first;
        }
        return Fire(id);
    }
    unsigned Duration(unsigned id) {
        std::lock_guard<std::mutex> hold(mutex);
        return armed.count(id) ? armed[id].ms : 0;
    }
    size_t Pending() {
        std::lock_guard<std::mutex> hold(mutex);
        return armed.size();
    }

private:
    std::mutex mutex;
    KTimerService* previous;
    std::map<unsigned, Armed> armed;
    unsigned nextId = 1;
};

// What level 2 told level 3, in order.
class KLevel3Recorder : public KLevel3Link {
public:
    void OutOfService() override { Note(15); }
    void RemoteProcessorOutage() override { Note(16); }
    void RemoteProcessorRecovered() override { Note(17); }
    void InService() override { Note(18); }
    void ReceivedMessage(const uint8_t* data, unsigned length) override {
        std::lock_guard<std::mutex> hold(mutex);
        indications.push_back(19);
        messages.emplace_back(data, data + length);
    }
    std::vector<int> Indications() {
        std::lock_guard<std::mutex> hold(mutex);
        return indications;
    }
    std::vector<Bytes> Messages() {
        std::lock_guard<std::mutex> hold(mutex);
        return messages;
    }
    int Count(int code) {
        std::lock_guard<std::mutex> hold(mutex);
        int n = 0;
        for (int c : indications)
            n += c == code;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        indications.clear();
        messages.clear();
    }

private:
    void Note(int code) {
        std::lock_guard<std::mutex> hold(mutex);
        indications.push_back(code);
    }
    std::mutex mutex;
    std::vector<int> indications;
    std::vector<Bytes> messages;
};

// A section loaded from the text of an "ss7" document value.
inline std::unique_ptr<config::Kss7> Section(const std::string& yaml) {
    auto section = std::make_unique<config::Kss7>();
    section->LoadConfig(YAML::Load(yaml));
    return section;
}

// A malloc copy of a unit, as the physical side hands it to level 2.
inline unsigned char* Handover(const Bytes& unit) {
    auto* copy = static_cast<unsigned char*>(malloc(unit.empty() ? 1 : unit.size()));
    if (!unit.empty())
        memcpy(copy, unit.data(), unit.size());
    return copy;
}

inline Bytes Lssu(int bsn, int bib, int fsn, int fib, int status) {
    return {uint8_t(bsn | bib << 7), uint8_t(fsn | fib << 7), 2, uint8_t(status), 0};
}
inline Bytes Fisu(int bsn, int bib, int fsn, int fib) {
    return {uint8_t(bsn | bib << 7), uint8_t(fsn | fib << 7), 0};
}
inline Bytes Msu(int bsn, int bib, int fsn, int fib, const Bytes& payload) {
    Bytes unit = {uint8_t(bsn | bib << 7), uint8_t(fsn | fib << 7),
                  uint8_t(payload.size() >= 63 ? 63 : payload.size())};
    unit.insert(unit.end(), payload.begin(), payload.end());
    return unit;
}
inline Bytes Payload(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(seed + i);
    bytes[0] = 0x85;  // service information octet: ISUP-like, national
    return bytes;
}

// Captures, in the sender's thread, every unit that the stack hands to the
// physical side (operation 23), while it lives.
class KPhysicalCapture {
public:
    KPhysicalCapture() {
        Current() = this;
        previous = SS7::RegisterEventHandler(&Handler);
    }
    ~KPhysicalCapture() {
        SS7::RegisterEventHandler(previous);
        Current() = nullptr;
    }
    KPhysicalCapture(const KPhysicalCapture&) = delete;
    KPhysicalCapture& operator=(const KPhysicalCapture&) = delete;

    std::vector<Bytes> Sent() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent;
    }
    Bytes LastSent() {
        std::lock_guard<std::mutex> hold(mutex);
        return sent.empty() ? Bytes() : sent.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(mutex);
        sent.clear();
    }

private:
    static KPhysicalCapture*& Current() {
        static KPhysicalCapture* capture = nullptr;
        return capture;
    }
    static int Handler(SS7_DATA& data) {
        KPhysicalCapture* self = Current();
        if (!self || data.operation != SS7OP_TRANSMIT_SU)
            return 1;
        auto* bytes = static_cast<uint8_t*>(data.data);
        std::lock_guard<std::mutex> hold(self->mutex);
        self->sent.emplace_back(bytes, bytes + data.length);
        return 0;
    }
    SS7::EventHandler previous = nullptr;
    std::mutex mutex;
    std::vector<Bytes> sent;
};

// One level-2 link "a" on a stack of its own; its transmitted units are
// captured synchronously, its timers fired by hand, its transmission
// thread kept asleep.
class KMtp2Bench {
public:
    explicit KMtp2Bench(const std::string& linkKeys = "")
        : section(Section("Mtp2:\n  - a: {Device: 1, Link: 0" + linkKeys +
                          ", Timers: {TransmissionInterval: 100000000}}\n")) {
        stack.LoadAndCheckConfigs(*section);
        link().SetMtp3(&level3);
        // The thread's first request comes at once; after it the thread
        // sleeps for the whole test.
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (link().TransmissionDue() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    }
    ~KMtp2Bench() { stack.Finalize(); }

    MTP2Impl& link() { return *static_cast<MTP2Impl*>(stack.GetMtp2(0u)); }
    void Receive(const Bytes& unit) { link().SignalUnit(Handover(unit), unsigned(unit.size())); }
    // Fires a level-2 timer of the link; false when it was not running.
    bool Expire(tagmtp2_timer timer) {
        unsigned handle = link().TimerHandle(timer);
        return handle != 0 && timers.Fire(handle);
    }
    std::vector<Bytes> Sent() { return capture.Sent(); }
    Bytes LastSent() { return capture.LastSent(); }
    void ClearSent() { capture.Clear(); }
    // Aligns the link against a scripted remote end: SIOS, SIN twice, proving,
    // then a FISU puts it in service.
    void BringIntoService() {
        link().Start();
        Receive(Lssu(127, 1, 127, 1, SIOS));
        Receive(Lssu(127, 1, 127, 1, SIN));  // Not Aligned -> Aligned
        Receive(Lssu(127, 1, 127, 1, SIN));  // Aligned -> Proving
        Expire(T4);
        Receive(Fisu(127, 1, 127, 1));
        ClearSent();
        level3.Clear();
    }

    // First: it takes the physical side before the stack sends anything.
    KPhysicalCapture capture;
    KManualTimers timers;
    KLevel3Recorder level3;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
};

inline int StatusOf(const Bytes& unit) {
    return unit.size() >= 4 ? unit[3] & 7 : -1;
}
inline int BsnOf(const Bytes& unit) {
    return unit[0] & 0x7F;
}
inline int BibOf(const Bytes& unit) {
    return unit[0] >> 7;
}
inline int FsnOf(const Bytes& unit) {
    return unit[1] & 0x7F;
}
inline int FibOf(const Bytes& unit) {
    return unit[1] >> 7;
}

// The lines of a log that contain a text.
inline int CountLinesIn(const std::string& log, const std::string& text) {
    int n = 0;
    for (const std::string& line : rozozi::test::LogLines(log))
        n += line.find(text) != std::string::npos;
    return n;
}
inline int CountLines(const std::string& text) {
    return CountLinesIn("ss7", text);
}

// The standard output of a shell command (the independent decoders).
inline std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    return output;
}

}  // namespace ss7test
