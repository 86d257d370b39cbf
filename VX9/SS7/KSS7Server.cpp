#include "VX9/SS7/KSS7Server.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KReadWriteLock.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/Interface/KHDLCManager.h"
#include "VX9/VX9Remote/KVX9RLink.h"
#include "ss7/SS7.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/mtp2/MTP2.h"

std::atomic<bool> KSS7Server::MessageThreadTerminated{false};

namespace {

constexpr const char* kSourceFile = "VX9/SS7/KSS7Server";
constexpr unsigned kSignallingOffset = 15;  // timeslot 16

// The stack's text for an empty address: this host.
rozozi::kstring LocalOr(const rozozi::kstring& addr) {
    return addr.empty() ? rozozi::kstring("127.0.0.1") : addr;
}

std::atomic<KSS7Server*> current{nullptr};

// "localhost" and 127.0.0.1 name the same host.
bool SameHost(const rozozi::kstring& configured, const rozozi::kstring& peer) {
    return configured == peer || (KSS7Manager::IsLocal(configured) && KSS7Manager::IsLocal(peer));
}

}  // namespace

KSS7Server* KSS7Server::Current() {
    return current.load();
}

KSS7Server::KSS7Server() : KSS7Server(SS7::Instance(), ISUPManager::GetInstance()) {}

KSS7Server::KSS7Server(SS7& stack, ISUPManager& isup) : stack(stack), isup(isup) {
    current = this;
    previousHandler = SS7::RegisterEventHandler(&SS7EventHandler);
    MessageThreadTerminated = false;
    messageThread = std::thread([this] { MessageThread(); });
}

KSS7Server::~KSS7Server() {
    Withdraw();
    IsTerminated = true;
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        stopThread = true;
    }
    queueEvent.notify_all();
    if (messageThread.joinable())
        messageThread.join();
    if (SS7::RegisterEventHandler(previousHandler) != &SS7EventHandler)
        Logger().Notice("~KSS7Server: the stack's event handler had been replaced");
    current = nullptr;
}

int KSS7Server::QueryInformation(const char* query, char* answer, unsigned size) {
    return stack.QuerySS7(query, answer, size);
}

// ---- Start ------------------------------------------------------------------------

int KSS7Server::FinalizeInit() {
    try {
        std::lock_guard<std::recursive_mutex> groups(groupsMutex);
        {
            rozozi::KReaderMutex reader(stack.Lock());
            for (const auto& group : isup.Groups()) {
                if (!IsLocal(group->address))
                    continue;
                if (!DeviceManager)
                    throw KBaseException("Invalid device, serial %u", group->device);
                KApiDevice* device = DeviceManager->GetDevice(group->device);
                if (device->GetLinkCount() < static_cast<int>(group->link))
                    throw KBaseException(
                        "Circuit Group configuration refers to invalid device/link. "
                        "Device=%u, link=%u",
                        group->device, group->link);
            }
        }
        // The links are checked from a copy: the check takes the stack's
        // reader lock, which level 2 holds while it takes the links mutex
        // to send a unit.
        for (const KSS7Link& entry : Links()) {
            const int dev = entry.device->GetSerial();
            if (CheckLink(dev, entry.link, entry.signaling, rozozi::kstring()))
                throw KBaseException("Link misconfigured. Device=%d, Link=%d", dev, entry.link);
            GetLink(dev, entry.link).enabled = 1;
            KHDLCManager::Instance().LinkActivateRequest(entry.device,
                                                         static_cast<uint8_t>(entry.link));
        }
    } catch (const std::exception& e) {
        throw KBaseException("Invalid ss7 configuration: %s", e.what());
    }
    if (const int result = vx9remote::api::vx9rStart(-1, -1))
        Logger().Error("Error starting connection in VX9-R: Error: %d", result);
    return 0;
}

bool KSS7Server::CheckLink(int dev, int link, KSignaling signaling, const rozozi::kstring& addr) {
    const rozozi::kstring address = LocalOr(addr);
    const int groupLink = (signaling == ksigISUPPassive && link == 1) ? 0 : link;
    std::lock_guard<std::recursive_mutex> groups(groupsMutex);
    rozozi::KReaderMutex reader(stack.Lock());
    ISUPCircuitGroup* group = GetCircuitGroup(dev, groupLink, addr.empty() ? addr : address);
    if (!group) {
        const char* text =
            "Link is configured as ISUP, but no CircuitGroup is configured to use this link "
            "(Address=%s)";
        if (Monitor)
            Monitor->ApiLog().LogLink(klInfo, dev, link, text, address.c_str());
        Logger().LogLink(klWarning, dev, link, text, address.c_str());
        return false;
    }
    if (group->passive && signaling == ksigISUP) {
        Logger().Warning(
            "Link configured as passive in SS7 config but not in VX9 config. "
            "Device=%d, Link=%d, Address=%s",
            dev, link, address.c_str());
        return true;
    }
    if (!group->passive && signaling == ksigISUPPassive) {
        Logger().Warning(
            "Link configured as passive in VX9 config but not in SS7 config. "
            "Device=%d, Link=%d, Address=%s",
            dev, link, address.c_str());
        return true;
    }
    Logger().Notice("Link configured. Device=%d, Link=%d, Address=%s", dev, link, address.c_str());
    return false;
}

void KSS7Server::EnableLink(int dev, int link, KSignaling, const rozozi::kstring& addr) {
    rozozi::kstring groupAddress;
    {
        std::lock_guard<std::recursive_mutex> groups(groupsMutex);
        rozozi::KReaderMutex reader(stack.Lock());
        ISUPCircuitGroup* found = nullptr;
        for (const auto& group : isup.Groups()) {
            // A remote client enables only the groups of its own host.
            if (static_cast<int>(group->device) == dev && static_cast<int>(group->link) == link &&
                (addr.empty() || SameHost(group->address, addr))) {
                found = group.get();
                break;
            }
        }
        if (!found)
            return;
        groupAddress = found->address;
        if (!GetCircuitGroup(dev, link, groupAddress))
            activeGroups.push_back(found->name);
        found->ccActivated = true;
        if (found->mtpResumed)
            isup.GetSPRC().QueueTask(
                *found, [found] { found->ReceiveMTPResume(); }, false);
    }
    KSS7Link* registered = nullptr;
    try {
        registered = &GetLink(dev, link);
    } catch (const KBaseException&) {
        return;  // a remote client's link: the server holds no board link for it
    }
    registered->enabled = 1;
    KHDLCManager::Instance().LinkActivateRequest(registered->device, static_cast<uint8_t>(link));
    // The board's own address for its group is this host.
    LinkActivateInd(dev, link, IsLocal(groupAddress) ? rozozi::kstring() : groupAddress);
}

bool KSS7Server::IsConfiguredPeer(const rozozi::kstring& addr) {
    if (addr.empty())
        return false;
    rozozi::KReaderMutex reader(stack.Lock());
    const int count = stack.GetMTP2LinkCount();
    for (int i = 0; i < count; ++i)
        if (const MTP2* mtp2 = stack.GetMtp2(static_cast<unsigned>(i)))
            if (SameHost(mtp2->GetConfiguration().Address, addr))
                return true;
    for (const auto& group : isup.Groups())
        if (SameHost(group->address, addr))
            return true;
    return false;
}

int KSS7Server::ClientOff(int dev, int link, const rozozi::kstring& addr) {
    if (IsTerminated)
        return 1;
    std::lock_guard<std::recursive_mutex> groups(groupsMutex);
    rozozi::KReaderMutex reader(stack.Lock());
    ISUPCircuitGroup* group = GetCircuitGroup(dev, link, addr);
    if (!group)
        return 0;
    group->ccActivated = false;
    if (group->mtpResumed)
        CircuitGroupBlockingRequest(group, 1);
    Logger().Notice("Link disconnected. Device=%d, Link=%d, Address=%s", dev, link, addr.c_str());
    return 0;
}

// ---- Link indications ---------------------------------------------------------------

int KSS7Server::GetLinkId(int dev, int link, const rozozi::kstring& addr) {
    const rozozi::kstring address = LocalOr(addr);
    rozozi::KReaderMutex reader(stack.Lock());
    const int count = stack.GetMTP2LinkCount();
    for (int i = 0; i < count; ++i) {
        const config::KMtp2Link& entry =
            stack.GetMtp2(static_cast<unsigned>(i))->GetConfiguration();
        const bool sameHost = IsLocal(address) ? IsLocal(entry.Address) : entry.Address == address;
        if (static_cast<int>(entry.Device) == dev && sameHost &&
            (static_cast<int>(entry.Link) == link || entry.Passive))
            return i;
    }
    return -1;
}

void KSS7Server::LinkPrimitive(uint32_t operation, int dev, int link, const rozozi::kstring& addr,
                               const unsigned char* data, unsigned length) {
    const int id = GetLinkId(dev, link, addr);
    if (id < 0)
        return;
    SS7_DATA primitive;
    primitive.operation = operation;
    primitive.source = SS7_MODULE_PHYSICAL;
    primitive.destination = SS7_MODULE_MTP2;
    primitive.object = static_cast<uint32_t>(id);
    // Level 2 decodes a signal unit within the call and frees it.
    primitive.data = const_cast<unsigned char*>(data);
    primitive.length = length;
    stack.SendCommand(primitive);
}

void KSS7Server::TransmissionRequest(int dev, int link, const rozozi::kstring& addr) {
    LinkPrimitive(SS7OP_TRANSMISSION_REQUEST, dev, link, addr);
}

void KSS7Server::SignalUnit(int dev, int link, const unsigned char* data, unsigned length,
                            const rozozi::kstring& addr) {
    // The caller's bytes are only lent for this call; the stack takes over
    // (and frees) the unit it is given, so it gets a copy of its own.
    if (GetLinkId(dev, link, addr) < 0 || (!data && length))
        return;
    auto* unit = static_cast<unsigned char*>(malloc(length ? length : 1));
    if (!unit)
        throw std::bad_alloc();
    if (length)
        memcpy(unit, data, length);
    LinkPrimitive(SS7OP_SIGNAL_UNIT, dev, link, addr, unit, length);
}

void KSS7Server::SignalUnitInError(int dev, int link, const rozozi::kstring& addr) {
    LinkPrimitive(SS7OP_SIGNAL_UNIT_IN_ERROR, dev, link, addr);
}

void KSS7Server::LinkDeactivateInd(int dev, int link, const rozozi::kstring& addr) {
    LinkPrimitive(SS7OP_PHYSICAL_LINK_FAILURE, dev, link, addr);
    {
        std::lock_guard<std::recursive_mutex> groups(groupsMutex);
        rozozi::KReaderMutex reader(stack.Lock());
        if (ISUPCircuitGroup* group = GetCircuitGroup(dev, link, addr)) {
            group->linkActivated = false;
            if (group->mtpResumed)
                CircuitGroupBlockingRequest(group, 1);
        }
    }
    if (addr.empty()) {
        try {
            GetLink(dev, link).state = KSS7Link::kDeactivated;
        } catch (const KBaseException&) {
        }
    }
}

void KSS7Server::LinkActivateInd(int dev, int link, const rozozi::kstring& addr) {
    LinkPrimitive(SS7OP_START, dev, link, addr);
    {
        std::lock_guard<std::recursive_mutex> groups(groupsMutex);
        rozozi::KReaderMutex reader(stack.Lock());
        if (ISUPCircuitGroup* group = GetCircuitGroup(dev, link, addr)) {
            group->linkActivated = true;
            if (group->mtpResumed)
                CircuitGroupUnblockingRequest(group, 1);
        }
    }
    if (addr.empty()) {
        try {
            GetLink(dev, link).state = KSS7Link::kActivated;
        } catch (const KBaseException&) {
        }
    }
}

int KSS7Server::TransmitSignalUnit(uint32_t linkId, const uint8_t* data, uint32_t length) {
    const MTP2* mtp2 = stack.GetMtp2(linkId);
    if (!mtp2)
        return ksInvalidParams;
    const config::KMtp2Link& entry = mtp2->GetConfiguration();
    if (!IsLocal(entry.Address)) {
        return vx9remote::api::vx9rTransmitSU(static_cast<int>(entry.Device),
                                              static_cast<int>(entry.Link), entry.Address,
                                              const_cast<uint8_t*>(data), length);
    }
    KDevice* device = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(linksMutex);
        for (const KSS7Link& registered : links)
            if (registered.device->GetSerial() == static_cast<int>(entry.Device) &&
                registered.link == static_cast<int32_t>(entry.Link))
                device = registered.device;
    }
    if (!device)
        return ksNotFound;
    return KHDLCManager::Instance().PhyDataReq(device, static_cast<uint8_t>(entry.Link), data,
                                               length);
}

// ---- Groups and circuits -------------------------------------------------------------

ISUPCircuitGroup* KSS7Server::GetCircuitGroup(int dev, int link, const rozozi::kstring& addr) {
    std::lock_guard<std::recursive_mutex> groups(groupsMutex);
    for (const rozozi::kstring& name : activeGroups) {
        ISUPCircuitGroup* group = isup.GetCircuitGroup(name);
        if (!group || static_cast<int>(group->device) != dev ||
            static_cast<int>(group->link) != link)
            continue;
        // An empty address is this process; "localhost" and 127.0.0.1 are
        // the same host wherever addresses are compared.
        const bool match =
            addr.empty() || IsLocal(addr) ? IsLocal(group->address) : group->address == addr;
        if (match)
            return group;
    }
    return nullptr;
}

unsigned KSS7Server::CircuitOffset(int chn) {
    const unsigned p = static_cast<unsigned>(chn % kChannelsPerLink);
    return p < kSignallingOffset ? p : p + 1;
}

unsigned KSS7Server::GetChannelNumber(const ISUPCircuit& circuit) {
    const ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group)
        return static_cast<unsigned>(-1);
    const auto k = static_cast<uint16_t>(circuit.GetCic() - group->baseCIC);
    if (k == kSignallingOffset)
        return static_cast<unsigned>(-1);
    return kChannelsPerLink * group->link + (k < kSignallingOffset ? k : k - 1u);
}

ISUPCircuit* KSS7Server::GetCircuit(int dev, int chn, const rozozi::kstring& addr) {
    std::lock_guard<std::recursive_mutex> groups(groupsMutex);
    ISUPCircuitGroup* group = GetCircuitGroup(dev, chn / kChannelsPerLink, addr);
    if (!group)
        throw KBaseException("%s(%d): Invalid circuit (D%05d C%02d)%s does not belong to a group",
                             kSourceFile, __LINE__, dev, chn, addr.c_str());
    const auto cic = static_cast<uint16_t>(group->baseCIC + CircuitOffset(chn));
    for (ISUPCircuit* circuit : group->circuits)
        if (circuit->GetCic() == cic)
            return circuit;
    throw KBaseException("%s(%d): Invalid circuit (D%05d C%02d)%s", kSourceFile, __LINE__, dev, chn,
                         addr.c_str());
}

ISUPCircuit* KSS7Server::GetCircuit(unsigned id) {
    std::lock_guard<std::recursive_mutex> groups(groupsMutex);
    for (const rozozi::kstring& name : activeGroups)
        if (ISUPCircuitGroup* group = isup.GetCircuitGroup(name))
            for (ISUPCircuit* circuit : group->circuits)
                if (circuit->GetId() == id)
                    return circuit;
    throw KBaseException("%s(%d): Invalid circuit id %d", kSourceFile, __LINE__, id);
}

// ---- Request thread ---------------------------------------------------------------------

void KSS7Server::QueueMessage(std::unique_ptr<ISUPMessage> message) {
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        ISUPCircuit* circuit = message->GetCircuit();
        ISUPCircuitGroup* group = circuit ? circuit->GetGroup() : nullptr;
        queue.push_back({std::move(message), group ? group->serial : 0});
    }
    queueEvent.notify_all();
}

bool KSS7Server::WaitQueueEmpty(unsigned ms) {
    std::unique_lock<std::mutex> hold(queueMutex);
    return queueDrained.wait_for(hold, std::chrono::milliseconds(ms),
                                 [this] { return queue.empty() && !sending; });
}

void KSS7Server::SendQueued(KQueued& entry) {
    ISUPCircuit* circuit = entry.message->GetCircuit();
    if (!circuit)
        return;
    // The group check and the hand-over to ISUP run under one reader lock:
    // a reload in between would leave the message a freed circuit. Only a
    // reload that took the circuit's group out drops it.
    rozozi::KReaderMutex reader(stack.Lock());
    if (!isup.IsCurrentGroup(entry.group)) {
        Logger().Notice("MessageThread: %s dropped, ss7.yaml was reloaded since it was asked",
                        SS7MessageName(entry.message->GetType()));
        return;
    }
    SS7_DATA primitive;
    primitive.operation = SS7OP_ISUP_MESSAGE;
    primitive.source = SS7_MODULE_APPLICATION;
    primitive.destination = SS7_MODULE_ISUP;
    primitive.object = circuit->GetId();
    primitive.data = entry.message.get();
    primitive.length = 4;
    if (stack.ISUPCommand(primitive) != ksSuccess)
        Logger().Notice("MessageThread: ISUP refused %s for circuit %u",
                        SS7MessageName(entry.message->GetType()), circuit->GetId());
}

void KSS7Server::MessageThread() {
    Logger().Trace("Thread started: %s::%s", kSourceFile, "MessageThread");
    try {
        for (;;) {
            KQueued entry;
            {
                std::unique_lock<std::mutex> hold(queueMutex);
                if (stopThread)
                    break;
                if (queue.empty()) {
                    queueEvent.wait_for(hold, std::chrono::milliseconds(kIdleWaitMs));
                    continue;
                }
                entry = std::move(queue.front());
                queue.pop_front();
                sending = true;
            }
            SendQueued(entry);
            {
                std::lock_guard<std::mutex> hold(queueMutex);
                sending = false;
            }
            queueDrained.notify_all();
        }
    } catch (const std::exception& e) {
        Logger().Error("Leaving %s due to an undetermined error! (%s)", "MessageThread", e.what());
    }
    {
        std::lock_guard<std::mutex> hold(queueMutex);
        sending = false;
        stopThread = true;
    }
    queueDrained.notify_all();
    MessageThreadTerminated = true;
}
