#include "ss7/SS7.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ss7/KQuery.h"
#include "ss7/KSs7Reload.h"
#include "ss7/mtp2/MTP2Impl.h"
#include "ss7/q781/MTP2_Tester.h"
#include "vx9results.h"

SS7* SS7::myInstance = nullptr;

namespace {

std::atomic<SS7::EventHandler> eventHandler{nullptr};
std::mutex instanceMutex;
KIsupEntry* processIsup = nullptr;  // under instanceMutex

}  // namespace

SS7::SS7() : mtp3(std::make_unique<MTP3>(*this)), logger(klsSS7, -1, "SS7     ", "ss7") {}

SS7::Retired::~Retired() {
    // A link set that goes away takes its destination with it, as when its
    // last link fails; then nothing of level 2 reaches it any more.
    if (tables)
        for (auto& set : tables->linkSets)
            if (set) {
                if (withdraw)
                    set->Withdraw();
                set->UnbindLinks();
            }
    tables.reset();
    for (auto& link : links)
        if (link)
            link->StopActivity();
    links.clear();
}

SS7::~SS7() {
    Finalize();
}

SS7& SS7::Instance() {
    std::lock_guard<std::mutex> hold(instanceMutex);
    if (!myInstance) {
        myInstance = new SS7();
        myInstance->SetIsupEntry(processIsup);
        DelayedStartup(myInstance);
        vx9::SetSs7Reload(&SS7::ReloadProcessStack);
    }
    return *myInstance;
}

void SS7::SetProcessIsup(KIsupEntry* entry) {
    std::lock_guard<std::mutex> hold(instanceMutex);
    processIsup = entry;
    if (myInstance) {
        myInstance->SetIsupEntry(entry);
        myInstance->LoadAndCheckConfigs();
    }
}

void SS7::ReloadProcessStack() {
    std::lock_guard<std::mutex> hold(instanceMutex);
    if (myInstance)
        myInstance->LoadAndCheckConfigs();
}

void SS7::DelayedStartup(void* facade) {
    // The first use creates the section and loads ss7.yaml through the
    // reloader; afterwards it reloads with the other sections.
    SS7& stack = *static_cast<SS7*>(facade);
    stack.LoadAndCheckConfigs(config::Kss7::Instance());
    rozozi::KReaderMutex reader(stack.lock);
    stack.mtp3->Initialize();
}

SS7::EventHandler SS7::RegisterEventHandler(EventHandler handler) {
    return eventHandler.exchange(handler);
}

SS7::LinkList SS7::Mtp2LinksClear() {
    LinkList old;
    old.swap(links);
    for (auto& link : old)
        if (link)
            link->Retire();
    return old;
}

namespace {

MTP2* TakeByName(std::vector<std::unique_ptr<MTP2>>& links, const rozozi::kstring& name) {
    for (auto& link : links)
        if (link && link->GetName() == name)
            return link.get();
    return nullptr;
}

}  // namespace

SS7::LinkList SS7::LoadMTP2LinkConfigs(const config::Kss7& configuration,
                                       std::vector<MTP2*>& toStart) {
    LinkList old;
    old.swap(links);
    std::lock_guard<std::mutex> reading(configuration.Mutex());
    links.reserve(configuration.Mtp2.size());
    unsigned index = 0;
    for (const auto& [name, entry] : configuration.Mtp2) {
        const unsigned at = index++;
        // The index is the link's identity towards its physical side: a link
        // that moved in the name order is a new link.
        if (at < old.size() && old[at] && old[at]->GetName() == name &&
            old[at]->GetConfiguration() == entry) {
            links.push_back(std::move(old[at]));
            continue;
        }
        const MTP2* predecessor = TakeByName(old, name);
        if (entry.Test)
            links.push_back(std::make_unique<MTP2_Tester>(entry, name, at, this));
        else
            links.push_back(std::make_unique<MTP2Impl>(entry, name, at, this));
        if (predecessor && const_cast<MTP2*>(predecessor)->WasStarted())
            toStart.push_back(links.back().get());
    }
    for (auto& link : old)
        if (link)
            link->Retire();
    return old;
}

int SS7::LoadAndCheckConfigs(const config::Kss7& configuration) {
    std::vector<MTP2*> rebuilt;
    std::vector<MTP2*> rebound;
    std::vector<MTP3Link*> relinked;
    {
        Retired old;
        old.withdraw = true;
        try {
            rozozi::KWriterMutex writer(lock);
            old.links = LoadMTP2LinkConfigs(configuration, rebuilt);
            old.tables = mtp3->Load(configuration, rebound, relinked);
            if (isup)
                isup->LoadConfigs(configuration);
            if (!firstTime)
                mtp3->Initialize();
            firstTime = false;
        } catch (const std::exception& e) {
            logger.Error("%s", e.what());
            Finalize();
            throw;
        }
    }
    if (isup)
        isup->Reloaded();
    StartLinks(rebuilt, rebound, relinked);
    return 1;
}

void SS7::StartLinks(const std::vector<MTP2*>& rebuilt, const std::vector<MTP2*>& rebound,
                     const std::vector<MTP3Link*>& relinked) {
    if (rebuilt.empty() && rebound.empty() && relinked.empty())
        return;
    rozozi::KReaderMutex reader(lock);
    // A kept link set loses the links whose level 2 was rebuilt before
    // their successors start: the others carry its traffic meanwhile.
    for (MTP3Link* link : relinked) {
        logger.Info("Link %s of link set %s rebound to its rebuilt level-2 link",
                    link->GetName().c_str(), link->GetLinkSet().GetName().c_str());
        link->Relinked();
    }
    for (MTP2* link : rebound) {
        // Its new level-3 link knows nothing of its state: level 2 goes out
        // of service and aligns again, as a link of a new link set.
        logger.Info("Link %s realigns for its rebuilt link set", link->GetName().c_str());
        link->Stop();
        link->Start();
    }
    for (MTP2* link : rebuilt) {
        logger.Info("Link %s rebuilt by the reload, started again", link->GetName().c_str());
        link->Start();
    }
}

void SS7::Finalize() {
    Retired old;
    rozozi::KWriterMutex writer(lock);
    old.tables = mtp3->Clear();
    old.links = Mtp2LinksClear();
}

void SS7::SetIsupEntry(KIsupEntry* entry) {
    KIsupEntry* previous = isup;
    isup = entry;
    if (previous && previous != entry)
        previous->Attach(nullptr);
    if (entry)
        entry->Attach(this);
}

MTP2* SS7::GetMtp2(const rozozi::kstring& name) {
    for (auto& link : links)
        if (link && link->GetName() == name)
            return link.get();
    return nullptr;
}

MTP2* SS7::GetMtp2(unsigned index) {
    return index < links.size() ? links[index].get() : nullptr;
}

int SS7::GetMTP2LinkCount() {
    return int(links.size());
}

int SS7::SendCommand(SS7_DATA& data) {
    int result = ksFail;
    {
        rozozi::KReaderMutex reader(lock);
        switch (data.destination) {
            case SS7_MODULE_PHYSICAL:
            case SS7_MODULE_APPLICATION: {
                EventHandler handler = eventHandler.load();
                result = handler ? handler(data) : ksFail;
                break;
            }
            case SS7_MODULE_MTP2:
                result = MTP2Command(data);
                break;
            case SS7_MODULE_ISUP:
                result = ISUPCommand(data);
                break;
            default:
                result = ksFail;
                break;
        }
    }
    if (result != ksSuccess)
        logger.Notice("SendCommand S[%02X]D[%02X]Op[%02X]Obj[%02X]Data[%p]Len[%02X]=%02X",
                      data.source, data.destination, data.operation, data.object, data.data,
                      data.length, unsigned(result));
    return result;
}

int SS7::MTP2Command(SS7_DATA& data) {
    MTP2* link = GetMtp2(data.object);
    if (!link) {
        // A received unit is the receiver's from now on, even when refused.
        if (data.operation == SS7OP_SIGNAL_UNIT)
            free(data.data);
        return ksInvalidParams;
    }
    auto* bytes = static_cast<unsigned char*>(data.data);
    switch (data.operation) {
        case SS7OP_SIGNAL_UNIT:
            link->SignalUnit(bytes, data.length);
            return ksSuccess;
        case SS7OP_SIGNAL_UNIT_IN_ERROR:
            link->SignalUnitInError();
            return ksSuccess;
        case SS7OP_TRANSMISSION_REQUEST:
            link->CanTransmit();
            return ksSuccess;
        case SS7OP_PHYSICAL_LINK_FAILURE:
            link->PhysicalLinkFailure();
            return ksSuccess;
        case SS7OP_EMERGENCY:
            link->Emergency();
            return ksSuccess;
        case SS7OP_EMERGENCY_CEASES:
            link->EmergencyCeases();
            return ksSuccess;
        case SS7OP_START:
            link->Start();
            return ksSuccess;
        case SS7OP_STOP:
            link->Stop();
            return ksSuccess;
        case SS7OP_FLUSH_BUFFERS:
            link->FlushBuffers();
            return ksSuccess;
        case SS7OP_CONTINUE:
            link->Continue();
            return ksSuccess;
        case SS7OP_MESSAGE_FOR_TRANSMISSION:
            return link->MessageForTransmission(bytes, data.length);
        default:
            return ksNotFound;
    }
}

int SS7::ISUPCommand(SS7_DATA& data) {
    switch (data.operation) {
        case SS7OP_MTP_TRANSFER_IND:
        case SS7OP_MTP_TRANSFER_IND_PASSIVE:
        case SS7OP_ISUP_MESSAGE:
        case SS7OP_ISUP_CHECK_TONE:
            if (!isup)
                return ksFail;
            isup->ReceiveMessage(data);
            return ksSuccess;
        case SS7OP_MTP_PAUSE:
        case SS7OP_MTP_RESUME:
        case SS7OP_MTP_STATUS:
            if (!isup)
                return ksFail;
            isup->ReceivePrimitive(data);
            return ksSuccess;
        default:
            return ksNotFound;
    }
}

int SS7::QuerySS7(const char* query, char* answer, unsigned size) {
    auto [head, rest] = query::KQuery(query ? query : "");
    if (head.empty())
        return 1;
    int result = 1;
    {
        rozozi::KReaderMutex reader(lock);
        if (head == "mtp2")
            result = QueryMTP2(rest, answer, size);
        else if (head == "mtp3")
            result = mtp3->QueryMTP3(rest, answer, size);
        else if (head == "pointCode")
            result = mtp3->QueryPointCode(rest, answer, size);
        else if (head == "isup" && isup)
            result = isup->QueryIsup(rest, answer, size);
    }
    if (result != 0)
        logger.Trace("QuerySS7 failed");
    return result;
}

int SS7::QueryMTP2(const std::string& query, char* answer, unsigned size) {
    auto [head, rest] = query::KQuery(query);
    if (head != "link")
        return 1;
    return QueryLink(rest, answer, size);
}

int SS7::QueryLink(const std::string& query, char* answer, unsigned size) {
    auto [name, rest] = query::KQuery(query);
    if (name.empty()) {
        std::string list;
        for (auto& link : links) {
            if (!list.empty())
                list += ", ";
            list += link->GetName();
        }
        return query::Answer(answer, size, list);
    }
    MTP2* link = GetMtp2(rozozi::kstring(name));
    return link ? link->QueryLink(rest.c_str(), answer, size) : 1;
}

int SS7::SendCustomMessage(const unsigned char* message, unsigned length) {
    // Fewer octets than SIO and label would leave the label to be read past
    // the application's bytes.
    if (!message || length < kShortestPayload || length > kLongestPayload) {
        logger.Warning("SendCustomMessage refused: length %u (%u to %u octets)", length,
                       kShortestPayload, kLongestPayload);
        return ksInvalidParams;
    }
    static KLogger* messages = new KLogger(klsSS7, 128, "ISUP_MSG", "ss7");
    auto msg = MTP3Msg::FromRawData(message, length);
    messages->Trace("Custom message SI:%s %s (%d)%s",
                    GetStringMTP3ServiceIndicator(msg->serviceIndicator),
                    ToString(msg->label).c_str(), int(msg->SifLength()), msg->DataDump().c_str());
    rozozi::KReaderMutex reader(lock);
    return mtp3->CustomTransferRequest(*msg);
}
