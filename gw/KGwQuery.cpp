// The gateway's text queries: the call status of a channel, the transaction
// counters of a channel, the SIP profiles, and the transfer-notification
// setting. Every answer is built from copies taken under the manager lock,
// so that a reconfiguration running meanwhile cannot free a text that the
// answer is still being written from.

#include <set>

#include "ROzozi/KContextMutex.h"
#include "gw/KGwApi.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "vx9results.h"

namespace voip {

namespace {

using rozozi::kstring;

// The part before the first dot, and the rest after it.
struct KSplit {
    // The text up to the first dot, or the whole text when it has none.
    kstring head;
    // Empty both without a dot and with nothing after it, so "3" and "3." are treated alike.
    kstring rest;
};

// Takes off one level at a time: "Channel.3.TransactionCount" gives "Channel" and
// "3.TransactionCount", and the channel query splits that rest again.
KSplit SplitAtDot(const kstring& text) {
    const size_t dot = text.find('.');
    if (dot == kstring::npos)
        return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

// from_string<int> with the default -1: automatic base, reading stops at
// the first character outside the number.
int QueryNumber(const kstring& text) {
    // The default of -1 lets callers refuse text without a number and negative numbers with the
    // same test for below zero.
    return from_string<int>(text, -1);
}

// One snapshot of a profile, taken under the manager lock.
struct KProfileCopy {
    KGwInterfaceAddress local;
    kstring rtpAddress, user, authorizationUser, realm, domain, proxy, rinstance;
    uint16_t domainPort = 0, proxyPort = 0;
    bool registered = false;

    // Reads the live profile, so it must run while the lock that protects the profile is held; the
    // item functions and DescribeProfile then work on the copy alone.
    explicit KProfileCopy(const KGwProfile& p)
        : local(p.GetLocalAddress()),
          rtpAddress(p.RtpAddress),
          user(p.User),
          authorizationUser(p.AuthorizationUser),
          realm(p.Realm),
          domain(p.Domain.Host),
          proxy(p.Proxy.Host),
          rinstance(p.RInstance),
          domainPort(p.Domain.Port),
          proxyPort(p.Proxy.Port),
          registered(p.Registered) {}
    // Either field is enough. The same test guards the single register items and the register part
    // of the full description, so both show the same set of profiles.
    bool IsRegisterProfile() const { return !authorizationUser.empty() || !domain.empty(); }
};

// One profile item, in both of its spellings; register items are refused
// for a profile without authorization user and domain.
struct KProfileItem {
    // Both spellings are compared exactly, including case.
    const char* name;
    const char* lowerName;
    // Checked by QueryProfile before value is called; the functions in the table do not test it
    // themselves.
    bool registerOnly;
    kstring (*value)(const KProfileCopy&);
};

kstring Number(int value) {
    return rozozi::fstring("%d", value);
}

// LocalPort and LocalPortUdp both return the UDP port, and TransportType is the constant "UDP",
// whatever ports the profile has. A new item needs just a row here for single queries, but the
// full description is written separately in DescribeProfile.
const KProfileItem kProfileItems[] = {
    {"LocalAddress", "local_address", false, [](const KProfileCopy& p) { return p.local.Address; }},
    {"LocalPort", "local_port", false, [](const KProfileCopy& p) { return Number(p.local.UdpPort); }},
    {"LocalPortUdp", "local_port_udp", false,
     [](const KProfileCopy& p) { return Number(p.local.UdpPort); }},
    {"LocalPortTcp", "local_port_tcp", false,
     [](const KProfileCopy& p) { return Number(p.local.TcpPort); }},
    {"LocalPortTls", "local_port_tls", false,
     [](const KProfileCopy& p) { return Number(p.local.TlsPort); }},
    {"LocalPortWs", "local_port_ws", false,
     [](const KProfileCopy& p) { return Number(p.local.WsPort); }},
    {"LocalPortWss", "local_port_wss", false,
     [](const KProfileCopy& p) { return Number(p.local.WssPort); }},
    {"TransportType", "transport_type", false, [](const KProfileCopy&) { return kstring("UDP"); }},
    {"RTPAddress", "rtp_address", false, [](const KProfileCopy& p) { return p.rtpAddress; }},
    {"User", "user", true, [](const KProfileCopy& p) { return p.user; }},
    {"AuthorizationUser", "authorization_user", true,
     [](const KProfileCopy& p) { return p.authorizationUser; }},
    {"Realm", "realm", true, [](const KProfileCopy& p) { return p.realm; }},
    {"Domain", "domain", true, [](const KProfileCopy& p) { return p.domain; }},
    {"DomainPort", "domain_port", true, [](const KProfileCopy& p) { return Number(p.domainPort); }},
    {"Proxy", "proxy", true, [](const KProfileCopy& p) { return p.proxy; }},
    {"ProxyPort", "proxy_port", true, [](const KProfileCopy& p) { return Number(p.proxyPort); }},
    {"RInstance", "rinstance", true, [](const KProfileCopy& p) { return p.rinstance; }},
    {"Registered", "registered", true,
     [](const KProfileCopy& p) { return kstring(p.registered ? "true" : "false"); }},
};

// Returns nullptr for an unknown item; "LocalPort" and "local_port" find the same row, while
// "localport" finds none.
const KProfileItem* FindProfileItem(const kstring& item) {
    for (const KProfileItem& row : kProfileItems)
        if (item == row.name || item == row.lowerName)
            return &row;
    return nullptr;
}

// The answer when no item is named. The register fields are left out for other profiles instead of
// being shown empty.
kstring DescribeProfile(const KProfileCopy& p) {
    kstring text = rozozi::fstring(
        "LocalAddress=%s, LocalPortUdp=%d, LocalPortTcp=%d, LocalPortTls=%d, LocalPortWs=%d, "
        "LocalPortWss=%d, RTPAddress=%s",
        p.local.Address.c_str(), p.local.UdpPort, p.local.TcpPort, p.local.TlsPort,
        p.local.WsPort, p.local.WssPort, p.rtpAddress.c_str());
    if (p.IsRegisterProfile())
        text += rozozi::fstring(
            ", User=%s, AuthorizationUser=%s, Realm=%s, Domain=%s, DomainPort=%d, Proxy=%s, "
            "ProxyPort=%d, RInstance=%s, Registered=%s",
            p.user.c_str(), p.authorizationUser.c_str(), p.realm.c_str(), p.domain.c_str(),
            p.domainPort, p.proxy.c_str(), p.proxyPort, p.rinstance.c_str(),
            p.registered ? "true" : "false");
    return text;
}

// The channel counters by item name: the sum first, then the ten counters.
const char* const kChannelItems[] = {
    "TransactionCount",
    "ClientTransactionCount",
    "ServerTransactionCount",
    "ClientTransactionFailureCount",
    "ServerTransactionFailureCount",
    "ClientTransactionFailure4xxCount",
    "ServerTransactionFailure4xxCount",
    "ClientTransactionFailure5xxCount",
    "ServerTransactionFailure5xxCount",
    "ClientTransactionFailure6xxCount",
    "ServerTransactionFailure6xxCount",
};

// The names are one position ahead of the counters because the sum comes first: item 3 reads
// counters[2], and item 10, the last, reads counters[9]. The order of kChannelItems must therefore
// follow the order of the counters.
int ChannelItemValue(const std::array<uint16_t, 10>& counters, size_t item) {
    if (item == 0)
        return int(counters[0]) + int(counters[1]);
    return counters[item - 1];
}

// Fails just for text that gives no number or a negative one. A channel that does not exist is a
// valid question with the answer "fail", the same as for a channel that is not free.
int QueryCallStatus(const kstring& query, const kstring& rest, kstring& answer) {
    const int number = QueryNumber(rest);
    if (number < 0) {
        GwLog().Notice("Invalid value (%s) in voip call status query", query.c_str());
        return ksFail;
    }
    KGwChannel* channel = KGwManager::Instance()->GetChannel(uint32_t(number));
    bool free = false;
    if (channel) {
        // The allocation mutex is held for the test alone, so the answer describes that moment and
        // reserves nothing.
        rozozi::KContextMutex hold(KGwChannel::ChannelAllocationMutex);
        free = channel->IsFreeForIncoming();
    }
    answer = free ? "free" : "fail";
    return ksSuccess;
}

// Despite coming in as a query, this changes state: it stores the number in a static setting
// shared by the whole process and produces no answer text.
int StoreIgnoreNotify(const kstring& query, const kstring& rest) {
    const int value = QueryNumber(rest);
    if (value < 0) {
        GwLog().Notice("Invalid value (%s) in ignore notify in sip transfer query", query.c_str());
        return ksFail;
    }
    GwLog().Trace("Query ignore notify in sip transfer (ignore=%d)", value);
    // The conversion keeps the value, because negative numbers were refused above.
    KGwUserApplication::IgnoreNotifyInSipTransfer.store(uint32_t(value));
    return ksSuccess;
}

}  // namespace

// Adds to the set without clearing it, so that a caller can gather the ids of several user agents
// in one set.
void KGwUserAgent::GetProfileIds(std::set<uint16_t>& ids) const {
    rozozi::KContextMutex hold(profileLock);
    for (const auto& [id, profile] : profiles)
        ids.insert(id);
}

// Takes "number" for all the counters or "number.item" for a single one. The answer is cleared
// first, so it stays empty on every failure.
int KGwManager::QueryChannel(const kstring& query, kstring& answer) {
    answer.clear();
    if (query.empty()) {
        GwLog().Notice("Invalid empty query in voip channel query");
        return ksFail;
    }
    const KSplit split = SplitAtDot(query);
    if (split.head.empty()) {
        GwLog().Notice("Invalid value (%s) in voip channel query", query.c_str());
        return ksFail;
    }
    const int number = QueryNumber(split.head);
    if (number < 0) {
        GwLog().Notice("Invalid channel number value (%s) in voip channel query",
                       split.head.c_str());
        return ksFail;
    }
    // Declared outside the block so that the copy survives it: the lock covers the channel lookup
    // and the copying, and the text is formatted after its release.
    std::array<uint16_t, 10> counters{};
    {
        rozozi::KContextMutex hold(ManagerLock);
        KGwChannel* channel = GetChannel(uint32_t(number));
        if (!channel) {
            GwLog().Notice("Invalid channel number (%d) in voip channel query", number);
            return ksFail;
        }
        counters = channel->Counters;
    }
    // Without an item the answer lists all of them in table order, as in "TransactionCount=5,
    // ClientTransactionCount=3, ...", where the first is the sum of the second and third.
    if (split.rest.empty()) {
        for (size_t item = 0; item < std::size(kChannelItems); ++item)
            answer += rozozi::fstring("%s%s=%d", item ? ", " : "", kChannelItems[item],
                                      ChannelItemValue(counters, item));
        return ksSuccess;
    }
    for (size_t item = 0; item < std::size(kChannelItems); ++item) {
        // The item name must match exactly; channel items have no second spelling as the profile
        // items do.
        if (split.rest == kChannelItems[item]) {
            answer = Number(ChannelItemValue(counters, item));
            return ksSuccess;
        }
    }
    GwLog().Notice("Invalid voip channel query (%s)", query.c_str());
    return ksFail;
}

// Three forms: an empty query lists the profile ids, "id" describes one profile, and "id.item"
// gives one value. ManagerLock is held until the return.
int KGwManager::QueryProfile(const kstring& query, kstring& answer) {
    answer.clear();
    rozozi::KContextMutex hold(ManagerLock);
    if (query.empty()) {
        // A set, so the ids come out in ascending order and an id found under two user agents is
        // listed once. With no profiles the answer is empty and the query still succeeds.
        std::set<uint16_t> ids;
        {
            // The locks nest here as ManagerLock, then userAgentLock, then the profileLock inside
            // GetProfileIds; code that needs several of them has to keep this order to avoid a
            // deadlock.
            rozozi::KContextMutex users(userAgentLock);
            for (const auto& [id, userAgent] : userAgents)
                userAgent->GetProfileIds(ids);
        }
        for (uint16_t id : ids)
            answer += rozozi::fstring("%s%d", answer.empty() ? "" : ", ", id);
        return ksSuccess;
    }
    const KSplit split = SplitAtDot(query);
    if (split.head.empty()) {
        GwLog().Notice("Invalid value (%s) in voip profile query", query.c_str());
        return ksFail;
    }
    const int number = QueryNumber(split.head);
    if (number < 0) {
        GwLog().Notice("Invalid profile id value (%s) in voip profile query", split.head.c_str());
        return ksFail;
    }
    const auto id = uint16_t(number);
    KGwProfile* profile = GetProfileById(id);
    if (!profile) {
        GwLog().Notice("Invalid profile id (%d) in voip profile query", id);
        return ksFail;
    }
    // From here on the live profile is no longer read; every answer comes from this copy.
    const KProfileCopy copy(*profile);
    if (split.rest.empty()) {
        answer = DescribeProfile(copy);
        return ksSuccess;
    }
    const KProfileItem* item = FindProfileItem(split.rest);
    if (!item) {
        GwLog().Notice("Invalid voip profile query (%s)", query.c_str());
        return ksFail;
    }
    // Refused with a notice, so that the caller can tell an item that does not apply from one that
    // is empty.
    if (item->registerOnly && !copy.IsRegisterProfile()) {
        GwLog().Notice("Invalid query for non-register profile (%s)", query.c_str());
        return ksFail;
    }
    answer = item->value(copy);
    return ksSuccess;
}

}  // namespace voip

// Chooses the handler by the part before the first dot and hands it the rest: "Profile.2.user"
// reaches QueryProfile as "2.user", which splits it into the id 2 and the item "user".
int GwQuery(const rozozi::kstring& query, rozozi::kstring& answer) {
    using voip::KGwManager;
    const voip::KSplit split = voip::SplitAtDot(query);
    // An empty query, or one that starts with a dot, fails without a log line and leaves answer as
    // it was.
    if (split.head.empty())
        return ksFail;
    if (split.head == "CallStatus")
        return voip::QueryCallStatus(query, split.rest, answer);
    // The answer is not passed on, so the caller's text remains unchanged even on success.
    if (split.head == "IgnoreNotifyInSipTransfer")
        return voip::StoreIgnoreNotify(query, split.rest);
    if (split.head == "Profile" || split.head == "profile") {
        voip::GwLog().Trace("Query profile");
        // Receives the rest alone, so its notices show the query without the leading word, while
        // the two handlers above also get the full text for their notices.
        return KGwManager::Instance()->QueryProfile(split.rest, answer);
    }
    if (split.head == "Channel") {
        voip::GwLog().Trace("Query channel");
        return KGwManager::Instance()->QueryChannel(split.rest, answer);
    }
    // Reached for an unknown leading word; the comparison is exact, and just the profile query
    // accepts a lower-case form.
    voip::GwLog().Notice("Invalid gw query (%s)", query.c_str());
    return ksFail;
}
