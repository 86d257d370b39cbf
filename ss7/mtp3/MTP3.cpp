#include "ss7/mtp3/MTP3.h"

#include <cstring>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHex.h"
#include "vx9results.h"
#include "ss7/KQuery.h"
#include "ss7/SS7.h"
#include "ss7/SS7Primitives.h"
#include "ss7/config/Kss7.h"
#include "ss7/mtp2/MTP2.h"

namespace {

constexpr int kManagementOption = 4;
constexpr int kTestOption = 8;
constexpr int kDebugOption = 16;
constexpr uint8_t kTestLengthOctet = MTP3::kTestPatternOctets << 4;

rozozi::kstring Hex(const uint8_t* data, unsigned size) {
    return size ? rozozi::DataToHex(data, size, " ") : rozozi::kstring();
}

}  // namespace

const uint8_t MTP3::kTestPattern[kTestPatternOctets] = {'V', 'X', '9', '-', 'S', 'L', 'T',
                                                        '-', 'P', 'R', 'O', 'B', 'E', 0};

std::atomic<MTP3::ReceivedMessageCallback> MTP3::callback{nullptr};

MTP3::Tables::~Tables() {
    // Links before the sets and routes that refer to them.
    for (auto& set : linkSets)
        set.reset();
}

MTP3::MTP3(SS7& stack)
    : stack(stack),
      tables(std::make_unique<Tables>()),
      management(klsSS7, kManagementOption, "MTP3_MNG", "ss7"),
      debug(klsSS7, kDebugOption, "MTP3_DBG", "ss7"),
      test(klsSS7, kTestOption, "MTP3_TST", "ss7") {}

MTP3::~MTP3() = default;

namespace {

const KPointCode& FindPointCode(const std::vector<KPointCode>& codes, const rozozi::kstring& name) {
    for (const KPointCode& code : codes)
        if (code.name == name)
            return code;
    throw KBaseException("Invalid PointCode name: %s", name.c_str());
}

MTP3LinkSet& FindLinkSet(const std::vector<std::unique_ptr<MTP3LinkSet>>& sets,
                         const rozozi::kstring& name) {
    for (const auto& set : sets)
        if (set->GetName() == name)
            return *set;
    throw KBaseException("Invalid LinkSet name: %s", name.c_str());
}

}  // namespace

std::unique_ptr<MTP3LinkSet> MTP3::KeptLinkSet(Tables& old, int id, const rozozi::kstring& name,
                                               const config::KLinkset& entry,
                                               const KPointCode& origin,
                                               const KPointCode& adjacent) {
    if (id >= int(old.linkSets.size()) || !old.linkSets[id])
        return nullptr;
    MTP3LinkSet& set = *old.linkSets[id];
    if (set.GetName() != name || !(set.Source() == entry) || set.OriginPointCode() != origin ||
        set.AdjacentPointCode() != adjacent)
        return nullptr;
    // A link whose level-2 link was rebuilt stays a link of this set: it
    // fails and comes back on its own (Relink), the others carry on.
    for (const auto& [linkName, link] : entry.Links)
        if (!set.Links().count(uint8_t(link.Slc)))
            return nullptr;
    return std::move(old.linkSets[id]);
}

std::unique_ptr<MTP3::Tables> MTP3::Load(const config::Kss7& configuration,
                                         std::vector<MTP2*>& rebound,
                                         std::vector<MTP3Link*>& relinked) {
    auto next = std::make_unique<Tables>();
    std::vector<bool> kept;
    std::lock_guard<std::mutex> reading(configuration.Mutex());
    for (const auto& [name, pc] : configuration.PointCodes)
        next->pointCodes.emplace_back(name, uint8_t(pc.first), uint8_t(pc.second),
                                      uint8_t(pc.third));
    next->linkSets.reserve(configuration.LinkSets.size());
    for (const auto& [name, entry] : configuration.LinkSets) {
        const KPointCode& origin = FindPointCode(next->pointCodes, entry.Origin);
        const KPointCode& adjacent = FindPointCode(next->pointCodes, entry.Adjacent);
        for (const auto& [linkName, link] : entry.Links) {
            // A level-3 link without its level-2 link would never come into
            // service and say nothing about why.
            if (!stack.GetMtp2(link.Mtp2))
                throw KBaseException("Invalid Mtp2 name: %s", link.Mtp2.c_str());
        }
        const int id = int(next->linkSets.size());
        if (auto same = KeptLinkSet(*tables, id, name, entry, origin, adjacent)) {
            next->linkSets.push_back(std::move(same));
            kept.push_back(true);
            continue;
        }
        auto set = std::make_unique<MTP3LinkSet>(*this, id, name, int(entry.NetworkIndicator & 3),
                                                 origin, adjacent, entry);
        for (const auto& [linkName, link] : entry.Links)
            set->LinkForSlc(uint8_t(link.Slc))
                .Configure(linkName, link.Q707T1, link.Q707T2, link.Q704T17);
        next->linkSets.push_back(std::move(set));
        kept.push_back(false);
    }
    try {
        LoadRoutes(configuration, *next);
    } catch (...) {
        // A refused load leaves the kept link sets where they were.
        ReturnKept(*next, kept);
        throw;
    }
    // Bound to level 2 only once every name resolved: a refused load leaves
    // the level-2 links with the level-3 links they had.
    size_t position = 0;
    for (const auto& [name, entry] : configuration.LinkSets) {
        MTP3LinkSet& set = FindLinkSet(next->linkSets, name);
        if (kept[position++]) {
            for (const auto& [linkName, link] : entry.Links) {
                MTP3Link& member = set.LinkForSlc(uint8_t(link.Slc));
                MTP2* level2 = stack.GetMtp2(link.Mtp2);
                if (member.GetMtp2() == level2)
                    continue;
                member.Relink(level2);
                relinked.push_back(&member);
            }
            continue;
        }
        for (const auto& [linkName, link] : entry.Links) {
            MTP2* level2 = stack.GetMtp2(link.Mtp2);
            if (level2->WasStarted() && !level2->IsRetired())
                rebound.push_back(level2);
            set.LinkForSlc(uint8_t(link.Slc)).SetMtp2(level2);
        }
    }
    tables.swap(next);
    return next;
}

void MTP3::LoadRoutes(const config::Kss7& configuration, Tables& next) {
    next.routes.reserve(configuration.Routes.size());
    for (const auto& [name, entry] : configuration.Routes) {
        MTP3Route route{name, FindPointCode(next.pointCodes, entry.PointCode), {}};
        for (const rozozi::kstring& setName : entry.LinkSets)
            route.linkSets.push_back(&FindLinkSet(next.linkSets, setName));
        next.routes.push_back(std::move(route));
    }
}

void MTP3::ReturnKept(Tables& next, const std::vector<bool>& kept) {
    for (size_t id = 0; id < kept.size(); ++id)
        if (kept[id])
            tables->linkSets[id] = std::move(next.linkSets[id]);
}

std::unique_ptr<MTP3::Tables> MTP3::Clear() {
    auto old = std::make_unique<Tables>();
    tables.swap(old);
    return old;
}

void MTP3::Initialize() {
    for (auto& set : tables->linkSets)
        set->StartLinks();
}

MTP3LinkSet& MTP3::GetLinkSet(const rozozi::kstring& name) const {
    return FindLinkSet(tables->linkSets, name);
}

const KPointCode& MTP3::GetPointCode(const rozozi::kstring& name) const {
    return FindPointCode(tables->pointCodes, name);
}

const MTP3Route& MTP3::GetRoute(const rozozi::kstring& name) const {
    for (const MTP3Route& route : tables->routes)
        if (route.name == name)
            return route;
    throw KBaseException("Invalid Route name: %s", name.c_str());
}

MTP3Link& MTP3::GetLink(int mtp2Index) const {
    for (const auto& set : tables->linkSets)
        for (const auto& [slc, link] : set->Links())
            if (link->GetMtp2() && int(link->GetMtp2()->GetIndex()) == mtp2Index)
                return *link;
    rozozi::kstring text =
        rozozi::fstring("%s | mtp2 link index %d not used by any MTP3Link, configuration error!",
                        "GetLink", mtp2Index);
    debug.Error("%s", text.c_str());
    throw KBaseException(text);
}

MTP3Link* MTP3::GetWorkingSignallingLink(const MTP3LinkSet& set) {
    MTP3Link* link = set.WorkingLink();
    if (!link)
        debug.Warning("Unable to find working link in LinkSet: %d", set.Id());
    return link;
}

MTP3Link* MTP3::GetWorkingSignallingLink(const KPointCode& dpc) {
    for (const MTP3Route& route : tables->routes) {
        if (route.destination != dpc)
            continue;
        for (MTP3LinkSet* set : route.linkSets)
            if (set->IsAvailable())
                return GetWorkingSignallingLink(*set);
    }
    debug.Warning("Unable to find route to Point Code: %s", ToString(dpc).c_str());
    return nullptr;
}

MTP3Link* MTP3::ChooseLink(MTP3Msg& msg) {
    MTP3Link* link = GetWorkingSignallingLink(msg.label.dpc);
    if (link)
        debug.Trace("%s | MTP-TRANSFER-REQ from:%s (%d)%s", link->Text().c_str(),
                    GetStringMTP3ServiceIndicator(msg.serviceIndicator), int(msg.SifLength()),
                    msg.DataDump().c_str());
    return link;
}

int MTP3::MTPTransferRequest(MTP3Msg& msg) {
    MTP3Link* link = ChooseLink(msg);
    return link ? link->SendMessage(msg) : ksFail;
}

int MTP3::CustomTransferRequest(MTP3Msg& msg) {
    MTP3Link* link = GetWorkingSignallingLink(msg.label.dpc);
    if (!link)
        return ksFail;
    const KPointCode& origin = link->GetLinkSet().OriginPointCode();
    if (msg.label.opc != origin) {
        // The application may not speak for a signalling point of its own
        // choosing on a link set of this one.
        debug.Warning(
            "Custom message refused: OPC %s is not the origin point code %s of LinkSet %d",
            ToString(msg.label.opc).c_str(), ToString(origin).c_str(), link->GetLinkSet().Id());
        return ksInvalidParams;
    }
    return MTPTransferRequest(msg);
}

void MTP3::ReceivedMessage(MTP3Link& link, MTP3Msg& msg, bool passive) {
    switch (msg.serviceIndicator) {
        case mtp3siManagement:
            ManagementReceive(link, msg);
            break;
        case mtp3siTestMaintenance:
            TestReceive(link, msg);
            break;
        case mtp3siISUP:
            DistributeToIsup(msg, passive);
            break;
        default:
            debug.Warning(
                "%s | Message to user part %s (not implemented). Message discarded.\n\tMsg: %s",
                link.Text().c_str(), GetStringMTP3ServiceIndicator(msg.serviceIndicator),
                msg.DataDump().c_str());
            break;
    }
    ReceivedMessageCallback application = callback.load();
    if (application && msg.serviceIndicator != mtp3siManagement &&
        msg.serviceIndicator != mtp3siTestMaintenance)
        application(uint8_t(msg.serviceIndicator), msg.buffer.data(), msg.length);
}

void MTP3::DistributeToIsup(MTP3Msg& msg, bool passive) {
    SS7_DATA data;
    data.operation = passive ? SS7OP_MTP_TRANSFER_IND_PASSIVE : SS7OP_MTP_TRANSFER_IND;
    data.source = SS7_MODULE_MTP3;
    data.destination = SS7_MODULE_ISUP;
    data.data = &msg;
    data.length = sizeof(MTP3Msg);
    stack.SendCommand(data);
}

void MTP3::ManagementReceive(MTP3Link& link, MTP3Msg& msg) {
    const uint8_t code = *msg.Byte(0);
    if (code == mtp3hcTrafficRestartAllowed) {
        management.Trace("%s | <- TRA: %s", link.Text().c_str(), ToString(msg.label).c_str());
        RouteManagementRecvTRA(link, code);
        return;
    }
    if (code == mtp3hcChangeoverOrder || code == mtp3hcEmergencyChangeoverOrder ||
        code == mtp3hcChangebackDeclaration) {
        ChangeoverAnswer(link, msg, code);
        return;
    }
    management.Warning("%s | Management message not handled: HC:0x%02X-%s\n\tMsg: %s",
                       link.Text().c_str(), code, GetStringMTP3ManagementHC(code),
                       msg.DataDump().c_str());
}

void MTP3::ChangeoverAnswer(MTP3Link& link, MTP3Msg& msg, uint8_t code) {
    // The label's SLS is the code of the link the order is about.
    auto concerned = link.GetLinkSet().Links().find(uint8_t(msg.label.sls & 0x0F));
    if (concerned == link.GetLinkSet().Links().end()) {
        management.Warning("%s | %s for SLC %d, which is not a link of the set",
                           link.Text().c_str(), GetStringMTP3ManagementHC(code),
                           int(msg.label.sls));
        return;
    }
    MTP3Link& about = *concerned->second;
    std::unique_ptr<MTP3Msg> answer;
    if (code == mtp3hcChangebackDeclaration) {
        // Q.704 6.2: acknowledged with the declaration's changeback code.
        const uint8_t changebackCode = *msg.Byte(1);
        answer = MTP3Msg::Create(about, mtp3siManagement, 2);
        *answer->Byte(0) = mtp3hcChangebackAck;
        *answer->Byte(1) = changebackCode;
    } else {
        // Q.704 5.7.2: no retrieval of the failed link's buffer is made
        // here, so either order is acknowledged as an emergency changeover
        // (no forward sequence number).
        answer = MTP3Msg::Create(about, mtp3siManagement, 1);
        *answer->Byte(0) = mtp3hcEmergencyChangeoverAck;
    }
    management.Trace("%s | <- %s for %s, acknowledged", link.Text().c_str(),
                     GetStringMTP3ManagementHC(code), about.Text().c_str());
    link.SendMessage(*answer);
}

void MTP3::RouteManagementSendTRA(MTP3Link& link, unsigned char) {
    MTP3Link* working = GetWorkingSignallingLink(link.GetLinkSet());
    if (!working)
        return;
    auto msg = MTP3Msg::Create(link, mtp3siManagement, 1);
    *msg->Byte(0) = mtp3hcTrafficRestartAllowed;
    management.Trace("%s | -> TRA: %s", working->Text().c_str(), ToString(msg->label).c_str());
    working->SendMessage(*msg);
}

void MTP3::TestSendSLTM(MTP3Link& link) {
    auto msg = MTP3Msg::Create(link, mtp3siTestMaintenance, 2 + kTestPatternOctets);
    *msg->Byte(0) = mtp3hcSLTM;
    *msg->Byte(1) = kTestLengthOctet;
    memcpy(msg->Byte(2), kTestPattern, kTestPatternOctets);
    test.Trace("%s | -> SLTM: %s. Pattern (%d):%s", link.Text().c_str(),
               ToString(msg->label).c_str(), int(kTestPatternOctets),
               Hex(kTestPattern, kTestPatternOctets).c_str());
    link.SendMessage(*msg);
    link.StartTimer(Q707T1);
}

void MTP3::TestReceive(MTP3Link& link, MTP3Msg& msg) {
    const uint8_t code = *msg.Byte(0);
    switch (code) {
        case mtp3hcSLTM:
            TestAnswer(link, msg);
            return;
        case mtp3hcSLTA:
            TestAcknowledged(link, msg);
            return;
        default:
            test.Warning("%s | Test message not handled: HC:0x%02X-%s\n\t Msg: %s",
                         link.Text().c_str(), code, GetStringMTP3TestHC(code),
                         msg.DataDump().c_str());
    }
}

void MTP3::TestAnswer(MTP3Link& link, MTP3Msg& msg) {
    const unsigned length = *msg.Byte(1) >> 4;
    // The pattern is read through the bounds check: a shorter SIF than its
    // length indicator announces raises before anything is sent.
    msg.Byte(1 + length);
    test.Trace("%s | <- SLTM %s. Pattern (%d):%s", link.Text().c_str(), ToString(msg.label).c_str(),
               int(length), msg.DataDump().c_str());
    auto answer = MTP3Msg::Create(link, mtp3siTestMaintenance, length + 2);
    *answer->Byte(0) = mtp3hcSLTA;
    memcpy(answer->Byte(1), msg.Byte(1), length + 1);
    test.Trace("%s | -> SLTA %s. Pattern (%d):%s", link.Text().c_str(),
               ToString(answer->label).c_str(), int(length), msg.DataDump().c_str());
    link.SendMessage(*answer);
}

void MTP3::TestAcknowledged(MTP3Link& link, MTP3Msg& msg) {
    msg.Byte(2);
    const unsigned length = *msg.Byte(1) >> 4;
    // Only the octets that the SIF holds are compared or logged.
    const unsigned present = std::min(length, msg.SifLength() - 2);
    const rozozi::kstring pattern = Hex(msg.Byte(2), present);
    test.Trace("%s | <- SLTA %s. Pattern (%d):%s", link.Text().c_str(), ToString(msg.label).c_str(),
               int(length), pattern.c_str());
    const bool passed = length == kTestPatternOctets && present == kTestPatternOctets &&
                        memcmp(msg.Byte(2), kTestPattern, kTestPatternOctets) == 0 &&
                        msg.label.sls == link.GetSlc();
    if (!passed) {
        test.Warning("%s | SLT failed: Received SLC: %d, Pattern (%d):%s", link.Text().c_str(),
                     msg.label.sls, int(length), pattern.c_str());
        return;
    }
    link.StopTimer(Q707T1);
    if (link.inService && link.activationInProgress) {
        link.activationInProgress = false;
        link.GetLinkSet().LinkActive(link);
    }
    link.StartTimer(Q707T2);
}

int MTP3::RegisterReceivedMessageCallback(ReceivedMessageCallback next) {
    callback.store(next);
    return 0;
}

namespace {

// Names joined by ", " in table order.
template <typename Rows, typename NameOf>
std::string NameList(const Rows& rows, NameOf nameOf) {
    std::string list;
    for (const auto& row : rows)
        list += (list.empty() ? "" : ", ") + std::string(nameOf(row));
    return list;
}

}  // namespace

int MTP3::QueryMTP3(const std::string& text, char* answer, unsigned size) const {
    auto [head, rest] = query::KQuery(text);
    if (head == "linkSet")
        return QueryLinkSet(rest, answer, size);
    if (head == "route")
        return QueryRoute(rest, answer, size);
    return 1;
}

int MTP3::QueryLinkSet(const std::string& text, char* answer, unsigned size) const {
    auto [name, rest] = query::KQuery(text);
    if (name.empty())
        return query::Answer(answer, size, NameList(tables->linkSets, [](const auto& set) {
                                 return set->GetName().c_str();
                             }));
    try {
        return GetLinkSet(rozozi::kstring(name)).QueryLinkSet(rest.c_str(), answer, size);
    } catch (const KBaseException&) {
        return 1;  // not configured
    }
}

int MTP3::QueryRoute(const std::string& text, char* answer, unsigned size) const {
    auto [name, rest] = query::KQuery(text);
    if (name.empty())
        return query::Answer(answer, size, NameList(tables->routes, [](const MTP3Route& route) {
                                 return route.name.c_str();
                             }));
    try {
        return GetRoute(rozozi::kstring(name)).QueryRoute(rest.c_str(), answer, size);
    } catch (const KBaseException&) {
        return 1;
    }
}

int MTP3::QueryPointCode(const std::string& text, char* answer, unsigned size) const {
    auto [name, rest] = query::KQuery(text);
    if (name.empty())
        return query::Answer(answer, size, NameList(tables->pointCodes, [](const KPointCode& code) {
                                 return code.name.c_str();
                             }));
    try {
        return GetPointCode(rozozi::kstring(name)).QueryPointCode(rest.c_str(), answer, size);
    } catch (const KBaseException&) {
        return 1;
    }
}
