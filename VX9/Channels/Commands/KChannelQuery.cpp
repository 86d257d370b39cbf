#include "VX9/Channels/Commands/KChannelQuery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/vx9api.h"

namespace {

constexpr unsigned IncomingCalls = 0, AnsweredOutgoingCalls = 2;

std::mutex lookupLock;
KChannelQuery::Lookup installedLookup;

std::unique_ptr<KQueryTarget> Find(uint32_t device, uint32_t channel) {
    KChannelQuery::Lookup lookup;
    {
        std::lock_guard<std::mutex> hold(lookupLock);
        lookup = installedLookup;
    }
    return lookup ? lookup(device, channel) : KChannelBinding::FindQueried(device, channel);
}

uint32_t CallDuration(const KQueriedChannel& channel) {
    KCallStatus status = channel.GetCurrentCallStatus();
    uint32_t start = channel.GetCallStartTick();
    if (status == kcsFree || status == kcsFail || start == 0)
        return 0;
    return KHostSystem::GetTick() - start;
}

uint64_t AverageCallTime(const KQueryTarget& target) {
    const KQueriedChannel& channel = target.Channel();
    uint64_t total = channel.GetTotalCallTime();
    uint64_t calls;
    if (const KQueriedChannel* other = target.Complement()) {
        total += other->GetTotalCallTime();
        calls = uint64_t(channel.GetStatistic(IncomingCalls)) + other->GetStatistic(IncomingCalls);
    } else {
        calls = uint64_t(channel.GetStatistic(IncomingCalls)) +
                channel.GetStatistic(AnsweredOutgoingCalls);
    }
    return total / std::max<uint64_t>(calls, 1);
}

// The answer of a key.
struct KQueryKey {
    const char* key;
    rozozi::kstring (*answer)(const KQueryTarget& target);
};

rozozi::kstring DialNumber(const KQueryTarget& t) {
    return t.Channel().GetDestinationAddress();
}

const KQueryKey QueryKeys[] = {
    {"RecordingStatus",
     [](const KQueryTarget& t) -> rozozi::kstring {
         return rozozi::fstring("%d", t.Channel().IsRecording() ? 1 : 0);
     }},
    {"DialNumber", DialNumber},
    {"DestinationAddress", DialNumber},
    {"OriginAddress",
     [](const KQueryTarget& t) -> rozozi::kstring {
         rozozi::kstring origin = t.Channel().GetOriginAddress();
         return rozozi::kstring(
             origin.c_str(), std::min<size_t>(origin.length(), KChannelQuery::OriginAddressLimit));
     }},
    {"CallDuration",
     [](const KQueryTarget& t) -> rozozi::kstring {
         uint32_t duration = CallDuration(t.Channel());
         if (duration == 0 && t.Complement())
             duration = CallDuration(*t.Complement());
         return rozozi::fstring("%u", duration);
     }},
    {"AverageCallTime",
     [](const KQueryTarget& t) -> rozozi::kstring {
         return rozozi::fstring("%llu", static_cast<unsigned long long>(AverageCallTime(t)));
     }},
    {"CadenceStatus",
     [](const KQueryTarget& t) -> rozozi::kstring {
         return rozozi::fstring("%d", t.Channel().IsPlayingCadence() ? 1 : 0);
     }},
};

// Copies at most length bytes; a text shorter than that is terminated.
void CopyAnswer(const rozozi::kstring& text, char* answer, uint32_t length) {
    size_t n = std::min<size_t>(text.length() + 1, length);
    memcpy(answer, text.c_str(), n);
}

}  // namespace

void KChannelQuery::SetLookup(Lookup lookup) {
    std::lock_guard<std::mutex> hold(lookupLock);
    installedLookup = std::move(lookup);
}

int KChannelQuery::QueryInformation(const char* query, char* answer, uint32_t length) {
    const char* rest = strchr(query, '.');
    rest = rest ? rest + 1 : query + strlen(query);
    const char* key = strchr(rest, '.');
    key = key ? key + 1 : rest;
    uint32_t device = static_cast<uint32_t>(atoi(query));
    uint32_t channel = static_cast<uint32_t>(atoi(rest));

    std::unique_ptr<KQueryTarget> target = Find(device, channel);
    for (const KQueryKey& entry : QueryKeys)
        if (strcmp(entry.key, key) == 0) {
            CopyAnswer(entry.answer(*target), answer, length);
            return ksSuccess;
        }
    return ksInvalidParams;
}
