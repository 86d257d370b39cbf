#pragma once
// Decides which Trace lines are written: per log source a mask of enabled
// option bits, a mask of bits never written and a flag for a mask forced by
// the program, plus the global FullLog switch. It also carries the size
// limits of the log files. Error, Warning, Info and Notice always pass.
//
// Every logging thread reads the filter without a lock; the fields are
// relaxed atomics, so a reader during a reload may see a partly updated
// table, which at worst lets one line pass or drops it.

#include <array>
#include <atomic>
#include <cstdint>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/KLogSource.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"

constexpr uint64_t KLOG_DEFAULT_MAX_FILE_SIZE = 104857600ull;
constexpr uint64_t KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE = 10737418240ull;

class KConfigReader;

class KLogFilter : public rozozi::KSerializable {
public:
    // Told whether the filter came from the log server (true) or klog.cfg.
    using Callback = void (*)(bool remote);

    KLogFilter();
    ~KLogFilter() override = default;
    KLogFilter(const KLogFilter&) = delete;
    KLogFilter& operator=(const KLogFilter&) = delete;

    // Reads klog.cfg, unless the process logs to a log server. A missing
    // file raises the reader's "Config file not found".
    void LoadConfig();
    // Reads the section of one source with its option names.
    void SetOption(KLogSource source, const char* const* optionNames);

    bool IsActive(KLogLevel level, KLogSource source, unsigned int options) const {
        if (static_cast<unsigned>(source) >= MaxSources || static_cast<unsigned>(level) > klTrace)
            return InvalidRequest(level, source, options);
        if (level != klTrace)
            return true;
        return TraceActive(source, options);
    }

    void InvokeFilterCallback(bool remote) const;
    void SetFilterConfigCallback(Callback callback);

    // The klog.cfg path under the work directory, computed once.
    static const rozozi::kstring& GetConfigFileName();

    // Wire form: u32 count, then per source u32 option mask, u8 overwritten,
    // u32 never mask; u8 FullLog; u64 MaxLogFileSize; u64 MaxTotalLogSize.
    void Serialize(rozozi::KSerializer& s) override;
    // Takes what a received filter carries (not its callback, not the
    // masks saved by an overwrite).
    void CopyFrom(const KLogFilter& received);

    // Entries of every filter sent, whatever MaxSources is here.
    static constexpr unsigned WireSources = 29;

    // What the logger's static facades do with the manager's filter.
    bool IsOptionActive(KLogSource source, unsigned int option) const;
    unsigned int GetConfig(KLogSource source) const;
    void OverwriteOption(KLogSource source, unsigned int mask);
    void ReleaseOverwrittenOption(KLogSource source);
    uint64_t MaxLogSize() const { return maxLogFileSize.load(std::memory_order_relaxed); }
    uint64_t MaxTotalLogSize() const { return maxTotalLogSize.load(std::memory_order_relaxed); }

    unsigned int GetOptionMask(KLogSource source) const {
        return optionMasks[source].load(kRelaxed);
    }
    unsigned int GetNeverMask(KLogSource source) const { return neverMasks[source].load(kRelaxed); }
    bool IsOverwritten(KLogSource source) const { return overwritten[source].load(kRelaxed); }
    bool IsFullLog() const { return fullLog.load(kRelaxed); }

private:
    static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

    static bool ValidSource(int source) { return source >= 0 && source < MaxSources; }
    static bool InvalidRequest(KLogLevel level, KLogSource source, unsigned int options);
    bool TraceActive(KLogSource source, unsigned int options) const {
        const unsigned s = static_cast<unsigned>(source);
        if (!overwritten[s].load(kRelaxed)) {
            const unsigned never = neverMasks[s].load(kRelaxed);
            if (options == KLogAllOptions ? never == KLogAllOptions : (options & never) != 0)
                return false;
            if (fullLog.load(kRelaxed))
                return true;
        }
        return (options & optionMasks[s].load(kRelaxed)) != 0;
    }
    void ApplySection(KLogSource source, const KConfigReader& section,
                      const char* const* optionNames);
    void ReadWire(rozozi::KSerializer& s);
    void WriteWire(rozozi::KSerializer& s);

    std::atomic<Callback> callback{nullptr};
    std::array<std::atomic<uint32_t>, MaxSources> optionMasks;
    std::array<std::atomic<uint32_t>, MaxSources> neverMasks;
    std::array<std::atomic<bool>, MaxSources> overwritten;
    std::array<std::atomic<uint32_t>, MaxSources> savedMasks;
    std::atomic<bool> fullLog{false};
    std::atomic<uint64_t> maxLogFileSize{KLOG_DEFAULT_MAX_FILE_SIZE};
    std::atomic<uint64_t> maxTotalLogSize{KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE};
};
