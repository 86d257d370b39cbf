// The process's table of message names and the trace line of an envelope.

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "ROzozi/KCommChannel.h"
#include "ROzozi/KHex.h"
#include "ROzozi/KParser.h"

namespace comm {

namespace {

std::mutex& NamesMutex() {
    static std::mutex m;
    return m;
}

bool IsText(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

// The payload as the trace shows it: every run of text inside it with the
// values of secret keys masked, so that a password sent in a command's
// parameters never reaches a log, not even in hexadecimal.
std::vector<uint8_t> RedactedPayload(const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t i = 0;
    while (i < size) {
        if (!IsText(data[i])) {
            out.push_back(data[i++]);
            continue;
        }
        uint32_t end = i;
        while (end < size && IsText(data[end]))
            ++end;
        const rozozi::kstring run(reinterpret_cast<const char*>(data + i), end - i);
        const rozozi::kstring shown = KParser::RedactSecrets(run.c_str());
        out.insert(out.end(), shown.begin(), shown.end());
        i = end;
    }
    return out;
}

}  // namespace

std::map<unsigned int, KMessageIdStrings>& KCommChannel::VerboseStrings() {
    // Never destroyed: a thread that logs a frame while the process exits
    // still looks its names up.
    static auto& VerboseStringsMap = *new std::map<unsigned int, KMessageIdStrings>;
    return VerboseStringsMap;
}

unsigned int& KCommChannel::MaxMessageNameLength() {
    static unsigned int MaxLength = 6;
    return MaxLength;
}

bool KCommChannel::RegisterMessageStrings(unsigned int module, char const* moduleName,
                                          unsigned int commandCount, Msg_t const* commands,
                                          unsigned int eventCount, Msg_t const* events) {
    std::lock_guard<std::mutex> hold(NamesMutex());
    auto& table = VerboseStrings();
    if (table.count(module))
        return false;
    KMessageIdStrings& strings = table[module];
    strings.moduleName = moduleName;
    unsigned int& longest = MaxMessageNameLength();
    auto add = [&longest](std::map<unsigned int, const char*>& names, unsigned int count,
                          Msg_t const* rows) {
        for (unsigned int i = 0; i < count; ++i) {
            names.emplace(rows[i].code, rows[i].name);
            longest = std::max<unsigned int>(longest, unsigned(strlen(rows[i].name)));
        }
    };
    add(strings.commands, commandCount, commands);
    add(strings.events, eventCount, events);
    return true;
}

bool KCommChannel::AreMessageStringsRegistered(unsigned int module) {
    std::lock_guard<std::mutex> hold(NamesMutex());
    return VerboseStrings().count(module) != 0;
}

void KCommChannel::RegisterCommNames() {
    // Referenced, not copied: the table lives for the whole process.
    static const auto names = [] {
        std::array<Msg_t, kcmCount> rows{};
        for (unsigned int code = 0; code < kcmCount; ++code)
            rows[code] = {code, GetStringKCommMsg(code)};
        return rows;
    }();
    RegisterMessageStrings(KEnvelope::CommModule, "COMM  ", kcmCount, names.data(), kcmCount,
                           names.data());
}

rozozi::kstring KCommChannel::Verbose(bool transmit, KEnvelope const& envelope) {
    rozozi::kstring line;
    line.AppendFormat("%s P%05u|", transmit ? "TX>" : "RX<", unsigned(envelope.packetId));
    {
        std::lock_guard<std::mutex> hold(NamesMutex());
        const int width = int(MaxMessageNameLength());
        auto& table = VerboseStrings();
        auto module = table.find(envelope.module);
        const char* name = nullptr;
        if (module == table.end()) {
            line.AppendFormat("MOD_%02u: ", unsigned(envelope.module));
        } else {
            line += module->second.moduleName;
            auto& names = transmit ? module->second.commands : module->second.events;
            auto found = names.find(envelope.code);
            if (found != names.end())
                name = found->second;
            line += ": ";
        }
        if (name)
            line.AppendFormat("%-*s ", width, name);
        else
            line.AppendFormat("MSG_%02u%*s ", unsigned(envelope.code), width - 6, "");
    }
    line.AppendFormat("g%d i%03d (%2u) ", int(envelope.group), int(envelope.id),
                      unsigned(envelope.payload.GetSize()));
    if (envelope.payload.GetSize() > 0) {
        const auto shown = RedactedPayload(envelope.payload.GetData(), envelope.payload.GetSize());
        line += rozozi::DataToHex(shown.data(), unsigned(shown.size()), "");
    }
    return line;
}

}  // namespace comm
