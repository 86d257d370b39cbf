#include "ROzozi/KLogFilter.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/KLogConfigReader.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "ROzozi/KHostSystem.h"

namespace {

constexpr unsigned MaxOptionBits = 32;

bool IsWord(const char* value, const char* word) {
    return KHostSystem::StriCmp(value, word) == 0;
}

// A size key: the base follows the number's form (0x hexadecimal, a leading
// 0 octal); missing, "@" or no digit at all gives the default.
uint64_t ReadSize(const KConfigReader& reader, const char* key, uint64_t def) {
    if (!reader.ValueExists(key))
        return def;
    const char* value = reader.GetString(key);
    if (strcmp(value, "@") == 0)
        return def;
    char* end = nullptr;
    unsigned long long size = strtoull(value, &end, 0);
    return end == value ? def : size;
}

}  // namespace

KLogFilter::KLogFilter() {
    for (unsigned s = 0; s < MaxSources; ++s) {
        optionMasks[s].store(KLogAllOptions, kRelaxed);
        neverMasks[s].store(0, kRelaxed);
        overwritten[s].store(false, kRelaxed);
        savedMasks[s].store(0, kRelaxed);
    }
}

const rozozi::kstring& KLogFilter::GetConfigFileName() {
    static const rozozi::kstring name =
        rozozi::fstring("%s%cconfig%cklog.cfg", KHostSystem::GetWorkDirectory(), '/', '/');
    return name;
}

bool KLogFilter::InvalidRequest(KLogLevel level, KLogSource source, unsigned int options) {
    KLogger::InternalLog(klNotice, "Invalid log request level=%d src=%d opt=%d, returning true",
                         static_cast<int>(level), static_cast<int>(source),
                         static_cast<int>(options));
    return true;
}

void KLogFilter::LoadConfig() {
    auto& remote = rozozi::KRemoteLogSpecs::Instance();
    remote.LoadValues();
    // The log server sends the filter of such a process.
    if (!remote.GetRemoteLogHost().empty())
        return;

    KLogger::InternalLog(klNotice, "Loading configs");
    KLogConfigReader reader;
    reader.LoadFile(GetConfigFileName().c_str(), false);
    maxLogFileSize.store(ReadSize(reader, "MaxLogFileSize", KLOG_DEFAULT_MAX_FILE_SIZE), kRelaxed);
    KLogger::InternalLog(klTrace, "MaxLogFileSize=%lld", static_cast<long long>(MaxLogSize()));
    maxTotalLogSize.store(ReadSize(reader, "MaxTotalLogSize", KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE),
                          kRelaxed);
    KLogger::InternalLog(klTrace, "MaxTotalLogSize=%lld",
                         static_cast<long long>(MaxTotalLogSize()));

    // A mask forced by the program outlives a reload of the file until the
    // program releases it.
    for (unsigned s = 0; s < MaxSources; ++s)
        if (!overwritten[s].load(kRelaxed))
            optionMasks[s].store(0, kRelaxed);
    fullLog.store(false, kRelaxed);
    optionMasks[klsSystem].store(KLogAllOptions, kRelaxed);

    // The KLogger section first: FullLog and the logging core's own Trace
    // settings hold while the other sections load.
    SetOption(klsKLogger, GetOptionsKLogSource(klsKLogger));
    for (int s = klsVX9; s < MaxSources; ++s)
        if (s != klsKLogger)
            SetOption(static_cast<KLogSource>(s), GetOptionsKLogSource(static_cast<KLogSource>(s)));
    InvokeFilterCallback(false);
}

void KLogFilter::SetOption(KLogSource source, const char* const* optionNames) {
    if (!ValidSource(source) || overwritten[source].load(kRelaxed))
        return;
    const char* name = GetStringKLogSource(source);
    KLogger::InternalLog(klTrace, "%s", "");
    KLogger::InternalLog(klTrace, "Loading section: [%s(%d)] file: [%s]", name,
                         static_cast<int>(source), GetConfigFileName().c_str());
    KLogConfigReader section;
    try {
        section.LoadSection(GetConfigFileName().c_str(), name);
    } catch (const KBaseException& e) {
        KLogger::InternalLog(
            klNotice, "Error loading section [%s], assuming 'never' for all keys. Error: [%s]",
            name, e.what());
        optionMasks[source].store(0, kRelaxed);
        neverMasks[source].store(KLogAllOptions, kRelaxed);
        return;
    }
    ApplySection(source, section, optionNames ? optionNames : KLogUniqueOption);
}

void KLogFilter::ApplySection(KLogSource source, const KConfigReader& section,
                              const char* const* optionNames) {
    if (source == klsKLogger && section.GetBoolDef("FullLog", false)) {
        fullLog.store(true, kRelaxed);
        KLogger::InternalLog(klNotice, "FULL LOG ATIVADO");
    }
    const char* value = section.GetStringDef("Value", "never");
    KLogger::InternalLog(klTrace, "Value=%s", value);
    const bool all = IsWord(value, "true");
    // Built aside and stored once, so that readers never see a half mask.
    uint32_t mask = optionMasks[source].load(kRelaxed);
    uint32_t never = 0;
    if (all)
        mask = KLogAllOptions;
    else if (IsWord(value, "never"))
        never = KLogAllOptions;
    for (unsigned i = 0; i < MaxOptionBits && optionNames[i][0] != '\0'; ++i) {
        const char* key = section.GetStringDef(optionNames[i], "never");
        KLogger::InternalLog(klTrace, "%s=%s", optionNames[i], key);
        const uint32_t bit = 1u << i;
        if (all && !IsWord(key, "true"))
            mask &= ~bit;
        if (IsWord(key, "never"))
            never |= bit;
    }
    optionMasks[source].store(mask, kRelaxed);
    neverMasks[source].store(never, kRelaxed);
}

void KLogFilter::SetFilterConfigCallback(Callback cb) {
    callback.store(cb);
}

void KLogFilter::InvokeFilterCallback(bool remote) const {
    Callback cb = callback.load();
    if (!cb)
        return;
    const char* origin = remote ? "remote" : "local";
    try {
        cb(remote);
    } catch (const std::exception& e) {
        KLogger::InternalLog(klWarning, "Exception calling filter config callback(invoke:%s) [%s]!",
                             origin, e.what());
    } catch (...) {
        KLogger::InternalLog(
            klWarning, "Unknown exception calling filter config callback (invoke:%s)!", origin);
    }
}

bool KLogFilter::IsOptionActive(KLogSource source, unsigned int option) const {
    if (!ValidSource(source)) {
        KLogger::InternalLog(klNotice, "IsOptionActive( %d, %d ) - invalid parameter",
                             static_cast<int>(source), static_cast<int>(option));
        return false;
    }
    return IsActive(klTrace, source, option);
}

unsigned int KLogFilter::GetConfig(KLogSource source) const {
    if (!ValidSource(source)) {
        KLogger::InternalLog(klNotice, "GetConfig( %d ) - invalid parameter",
                             static_cast<int>(source));
        return 0;
    }
    return IsFullLog() ? KLogAllOptions : GetOptionMask(source);
}

void KLogFilter::OverwriteOption(KLogSource source, unsigned int mask) {
    if (source <= klsSystem || source >= MaxSources)
        return;
    // A second overwrite keeps the mask the first one saved, so that the
    // release gives back the configured mask.
    if (!overwritten[source].load(kRelaxed))
        savedMasks[source].store(optionMasks[source].load(kRelaxed), kRelaxed);
    optionMasks[source].store(mask, kRelaxed);
    overwritten[source].store(true, kRelaxed);
}

void KLogFilter::ReleaseOverwrittenOption(KLogSource source) {
    if (!ValidSource(source) || !overwritten[source].load(kRelaxed))
        return;
    optionMasks[source].store(savedMasks[source].load(kRelaxed), kRelaxed);
    overwritten[source].store(false, kRelaxed);
}

void KLogFilter::CopyFrom(const KLogFilter& received) {
    for (unsigned s = 0; s < MaxSources; ++s) {
        optionMasks[s].store(received.optionMasks[s].load(kRelaxed), kRelaxed);
        neverMasks[s].store(received.neverMasks[s].load(kRelaxed), kRelaxed);
        overwritten[s].store(received.overwritten[s].load(kRelaxed), kRelaxed);
    }
    fullLog.store(received.IsFullLog(), kRelaxed);
    maxLogFileSize.store(received.MaxLogSize(), kRelaxed);
    maxTotalLogSize.store(received.MaxTotalLogSize(), kRelaxed);
}

void KLogFilter::Serialize(rozozi::KSerializer& s) {
    if (s.In())
        ReadWire(s);
    else
        WriteWire(s);
}

void KLogFilter::WriteWire(rozozi::KSerializer& s) {
    // The wire always carries WireSources entries; a source this side does
    // not have travels as a reader fills a missing one.
    uint32_t count = WireSources;
    s.Field(count);
    for (unsigned i = 0; i < WireSources; ++i) {
        const bool known = i < MaxSources;
        uint32_t mask = known ? optionMasks[i].load(kRelaxed) : KLogAllOptions;
        uint8_t forced = known && overwritten[i].load(kRelaxed) ? 1 : 0;
        uint32_t never = known ? neverMasks[i].load(kRelaxed) : 0;
        s.Field(mask).Field(forced).Field(never);
    }
    uint8_t full = IsFullLog() ? 1 : 0;
    uint64_t fileSize = MaxLogSize();
    uint64_t totalSize = MaxTotalLogSize();
    s.Field(full).Field(fileSize).Field(totalSize);
}

void KLogFilter::ReadWire(rozozi::KSerializer& s) {
    // Read whole before any field changes: a short record raises and leaves
    // the filter as it was.
    std::array<uint32_t, MaxSources> masks;
    std::array<uint32_t, MaxSources> nevers{};
    std::array<bool, MaxSources> forced{};
    masks.fill(KLogAllOptions);
    uint32_t count = 0;
    s.Field(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t mask = 0;
        uint8_t flag = 0;
        uint32_t never = 0;
        s.Field(mask).Field(flag).Field(never);
        if (i >= MaxSources)
            continue;  // entries of sources this side lacks
        masks[i] = mask;
        forced[i] = flag != 0;
        nevers[i] = never;
    }
    uint8_t full = 0;
    uint64_t fileSize = 0;
    uint64_t totalSize = 0;
    s.Field(full).Field(fileSize).Field(totalSize);
    for (unsigned i = 0; i < MaxSources; ++i) {
        optionMasks[i].store(masks[i], kRelaxed);
        neverMasks[i].store(nevers[i], kRelaxed);
        overwritten[i].store(forced[i], kRelaxed);
    }
    fullLog.store(full != 0, kRelaxed);
    maxLogFileSize.store(fileSize, kRelaxed);
    maxTotalLogSize.store(totalSize, kRelaxed);
}
