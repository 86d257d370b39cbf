#include "ss7/mtp3/MTP3LinkSet.h"

#include <cstdio>

#include "ss7/KQuery.h"
#include "ss7/SS7.h"
#include "ss7/SS7Primitives.h"
#include "ss7/mtp2/MTP2.h"
#include "ss7/mtp3/MTP3.h"

using query::Answer;

MTP3LinkSet::MTP3LinkSet(MTP3& mtp3, int id, const rozozi::kstring& name, int networkIndicator,
                         const KPointCode& origin, const KPointCode& adjacent,
                         const config::KLinkset& source)
    : mtp3(mtp3),
      id(id),
      name(name),
      networkIndicator(networkIndicator),
      origin(origin),
      adjacent(adjacent),
      source(source) {}

MTP3Link& MTP3LinkSet::LinkForSlc(uint8_t slc) {
    auto& link = links[slc];
    if (!link)
        link = std::make_unique<MTP3Link>(mtp3, *this, slc);
    return *link;
}

MTP3Link* MTP3LinkSet::GetLink(const rozozi::kstring& linkName) const {
    for (const auto& [slc, link] : links)
        if (link->GetName() == linkName)
            return link.get();
    return nullptr;
}

MTP3Link* MTP3LinkSet::WorkingLink() const {
    for (const auto& [slc, link] : links)
        if (link->IsWorking())
            return link.get();
    return nullptr;
}

void MTP3LinkSet::UnbindLinks() {
    for (const auto& [slc, link] : links)
        link->Unbind();
}

void MTP3LinkSet::Withdraw() {
    if (!available.exchange(false))
        return;
    TellIsup(SS7OP_MTP_PAUSE);
    mtp3.Management().Info("LinkSet %s | Adjacent SP Unavailable. Point Code: %s", name.c_str(),
                           ToString(adjacent).c_str());
}

void MTP3LinkSet::ReceivedMessage(MTP3Link& link, MTP3Msg& msg) {
    const char* text = link.Text().c_str();
    KLogger& debug = mtp3.Debug();
    debug.Trace("%s | MTP-TRANSFER-IND SI:%s %s (%d)%s", text,
                GetStringMTP3ServiceIndicator(msg.serviceIndicator), ToString(msg.label).c_str(),
                int(msg.SifLength()), msg.DataDump().c_str());
    if (int(msg.networkIndicator) != networkIndicator)
        debug.Warning("%s | Network indicator (SSF) validation failed. Received:%s, expected:%s.",
                      text, GetStringMTP3NetworkIndicator(msg.networkIndicator),
                      GetStringMTP3NetworkIndicator(uint32_t(networkIndicator)));
    MTP2* level2 = link.GetMtp2();
    if (!level2) {
        debug.Notice("%s | MTP3Link returned NULL in GetMtp2()", text);
        return;
    }
    const bool passive = level2->GetConfiguration().Passive;
    const KPointCode& dpc = msg.label.dpc;
    if (passive && dpc != origin && dpc != adjacent) {
        debug.Notice(
            "%s | Origin point code (OPC) and adjacent point code (APC) validation failed. "
            "Received:%s, expected-opc:%s, expected-apc:%s.",
            text, ToString(dpc).c_str(), ToString(origin).c_str(), ToString(adjacent).c_str());
        return;
    }
    if (!passive && dpc != origin) {
        debug.Notice("%s | Origin point code (OPC) validation failed. Received:%s, expected:%s.",
                     text, ToString(dpc).c_str(), ToString(origin).c_str());
        return;
    }
    mtp3.ReceivedMessage(link, msg, passive);
}

void MTP3LinkSet::LinkFailed(MTP3Link& link) {
    if (link.activated) {
        link.activated = false;
        mtp3.Management().Info("%s | Link Failed", link.Text().c_str());
    }
    int active = 0;
    for (const auto& [slc, member] : links)
        active += member->activated ? 1 : 0;
    if (available && active == 0) {
        available = false;
        TellIsup(SS7OP_MTP_PAUSE);
        mtp3.Management().Info("%s | Adjacent SP Unavailable. Point Code: %s", link.Text().c_str(),
                               ToString(adjacent).c_str());
    }
}

void MTP3LinkSet::LinkActive(MTP3Link& link) {
    mtp3.Management().Info("%s | Link Active", link.Text().c_str());
    link.activated = true;
    if (!available) {
        available = true;
        // Q.704 9: an adjacent point that restarted carries no user traffic
        // towards us until it has our traffic restart allowed.
        mtp3.RouteManagementSendTRA(link, 0);
        TellIsup(SS7OP_MTP_RESUME);
        mtp3.Management().Info("%s | Adjacent SP available. Point Code: %s", link.Text().c_str(),
                               ToString(adjacent).c_str());
    }
}

void MTP3LinkSet::TellIsup(uint32_t operation) {
    SS7_DATA data;
    data.operation = operation;
    data.source = SS7_MODULE_MTP3;
    data.destination = SS7_MODULE_ISUP;
    data.object = 0;
    data.data = const_cast<KPointCode*>(&adjacent);
    data.length = sizeof(KPointCode);
    mtp3.Stack().SendCommand(data);
}

int MTP3LinkSet::QueryLinkSet(const char* query, char* answer, unsigned size) const {
    auto [head, rest] = query::KQuery(query ? query : "");
    if (head.empty())
        return 1;
    if (head == "id")
        return Answer(answer, size, std::to_string(id));
    if (head == "available")
        return query::AnswerFlag(answer, size, available);
    if (head == "OriginPointCode")
        return Answer(answer, size, ToDashedString(origin));
    if (head == "AdjacentPointCode")
        return Answer(answer, size, ToDashedString(adjacent));
    if (head == "networkIndicator")
        return Answer(answer, size, GetStringMTP3NetworkIndicator(uint32_t(networkIndicator)));
    if (head != "link")
        return 1;
    auto [linkName, key] = query::KQuery(rest);
    if (linkName.empty()) {
        std::string list;
        for (const auto& [slc, link] : links)
            list += (list.empty() ? "" : ", ") + std::string(link->GetName());
        return Answer(answer, size, list);
    }
    MTP3Link* link = GetLink(linkName);
    return link ? link->QueryLink(key.c_str(), answer, size) : 1;
}

int MTP3Route::QueryRoute(const char* query, char* answer, unsigned size) const {
    const std::string key = query::KQuery(query ? query : "").head;
    if (key == "pointCode")
        return Answer(answer, size, ToDashedString(destination));
    if (key != "linkSet")
        return 1;
    std::string list;
    for (const MTP3LinkSet* set : linkSets)
        list += (list.empty() ? "" : ", ") + std::string(set->GetName());
    return Answer(answer, size, list);
}
