#include "Tools/InfoHub/SnmpTree.h"

#include <algorithm>

#include "Tools/InfoHub/Asn1Util.h"
#include "Tools/InfoHub/InfoHub.h"
#include "Tools/InfoHub/MibCall.h"
#include "Tools/InfoHub/MibChannel.h"
#include "Tools/InfoHub/MibDevice.h"
#include "Tools/InfoHub/MibLink.h"
#include "Tools/InfoHub/MibScalars.h"
#include "Tools/InfoHub/MibVoip.h"
#include "Tools/InfoHub/SnmpProcessingError.h"

namespace infohub::snmp {

using itut::asn1::Oid;

namespace {

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
constexpr uint32_t kIso3 = 43;
constexpr uint16_t kGetAndNext = callback::CallbackGet | callback::CallbackGetNext;

[[noreturn]] void NoSuchName() {
    throw SnmpProcessingError(kNoSuchName);
}

size_t EnterprisePosition(const Oid& oid) {
    const auto found = std::find(oid.begin(), oid.end(), tree::EnterpriseArc);
    return found == oid.end() ? oid.size() : size_t(found - oid.begin());
}

}  // namespace

namespace callback {

int GetNextScalar(size_t& position, Oid& oid) {
    if (position >= oid.size()) {
        oid.push_back(0);
        position = oid.size() - 1;
        return 0;
    }
    if (oid.size() - position > 1)
        tree::Tree().CallbackLogger().Trace(
            "Expected scalar object .0 or no object reference on OID %s, dropping values until "
            "the end of the OID, try next tree node",
            tree::OidText(oid).c_str());
    oid.erase(oid.begin() + long(position), oid.end());
    position = oid.size();
    return 1;
}

namespace legacy {

void Get(SnmpGetV1& binding, size_t) {
    rozozi::kstring answer;
    InfoHub::Instance()->TheParser(binding, SnmpQuery, answer);
    binding.SetValue(answer.c_str());
}

}  // namespace legacy

}  // namespace callback

namespace tree {

rozozi::kstring OidText(const Oid& oid) {
    if (!oid.empty() && oid.front() == kIso3)
        return itut::asn1::util::OidToString(oid);
    rozozi::kstring text = "[";
    for (size_t i = 0; i < oid.size(); ++i)
        text.AppendFormat(i ? " %u" : "%u", oid[i]);
    return text + "]";
}

SnmpTree& Tree() {
    static SnmpTree tree;
    return tree;
}

SnmpTree::SnmpTree()
    : root(std::make_unique<SnmpTreeNode>()),
      logger(klsQuery, -1, "SNMPTREE", "queryserver", 16),
      callbackLogger(klsQuery, -1, "SNMP CB", "queryserver", 16) {
    root->arc = EnterpriseArc;
    InitMib();
}

void SnmpTree::SetOidCallbacks(const callback::SnmpCallbacks& record, uint32_t enterprise,
                               std::initializer_list<uint32_t> arcs) {
    if (enterprise != root->arc) {
        logger.Notice("Invalid enterprise %d, for OID registration", int(enterprise));
        return;
    }
    SnmpTreeNode* node = root.get();
    for (const uint32_t arc : arcs) {
        auto& child = node->children[arc];
        if (!child) {
            child = std::make_unique<SnmpTreeNode>();
            child->arc = arc;
            child->parent = node;
        }
        node = child.get();
    }
    node->callbacks = record;
}

void SnmpTree::InitMib() {
    using namespace callback;
    logger.Trace("Initializing MIBs");
    SetOidCallbacks({CallbackGet, 0, &legacy::Get, nullptr}, EnterpriseArc, {1});
    const SnmpGetCallback versions[] = {&vx9::VersionMajor, &vx9::VersionMinor, &vx9::VersionBuild,
                                        &vx9::VersionRevision, &vx9::VersionString};
    for (uint32_t arc = 1; arc <= 5; ++arc)
        SetOidCallbacks({kGetAndNext, 1, versions[arc - 1], &GetNextScalar}, EnterpriseArc,
                        {2, 1, 1, arc});
    SetOidCallbacks({kGetAndNext, 1, &device::DeviceCount, &GetNextScalar}, EnterpriseArc,
                    {2, 1, 2, 1});
    for (uint32_t arc = 1; arc <= 30; ++arc)
        if (const SnmpGetCallback get = device::DeviceColumn(arc))
            SetOidCallbacks({kGetAndNext, 0, get, &device::GetNextDevice}, EnterpriseArc,
                            {2, 1, 2, 2, 1, arc});
    for (uint32_t arc = 2; arc <= 45; ++arc)
        if (const SnmpGetCallback get = link::LinkColumn(arc))
            SetOidCallbacks({kGetAndNext, 0, get, &link::GetNextLink}, EnterpriseArc,
                            {2, 1, 2, 3, 1, arc});
    for (const uint32_t arc : {2u, 5u})
        SetOidCallbacks({kGetAndNext, 0, link::HILinkColumn(arc), &link::HIGetNextLink},
                        EnterpriseArc, {2, 1, 2, 4, 1, arc});
    for (uint32_t arc = 2; arc <= 26; ++arc)
        SetOidCallbacks({kGetAndNext, 0, channel::ChannelColumn(arc), &channel::GetNextChannel},
                        EnterpriseArc, {2, 1, 2, 5, 1, arc});
    // The typed subtrees: the per-device count, then the table.
    const SnmpGetNextCallback typedNext[] = {
        &channel::GetNextE1Channel, &channel::GetNextFxoChannel, &channel::GetNextFxsChannel,
        &channel::GetNextGsmChannel};
    for (uint32_t kind = 1; kind <= 5; ++kind) {
        SetOidCallbacks({kGetAndNext, 0, device::TypedChannelCount(kind), &device::GetNextDevice},
                        EnterpriseArc, {2, 1, 2, 6, kind, 1});
        if (kind <= 4)
            SetOidCallbacks({kGetAndNext, 0, channel::TypedStatusColumn(kind), typedNext[kind - 1]},
                            EnterpriseArc, {2, 1, 2, 6, kind, 2, 1, 2});
    }
    for (uint32_t arc = 3; arc <= 15; ++arc)
        SetOidCallbacks({kGetAndNext, 0, channel::GsmColumn(arc), &channel::GetNextGsmChannel},
                        EnterpriseArc, {2, 1, 2, 6, 4, 2, 1, arc});
    for (uint32_t arc = 2; arc <= 34; ++arc)
        SetOidCallbacks({kGetAndNext, 0, channel::VoipColumn(arc), &channel::GetNextSipChannel},
                        EnterpriseArc, {2, 1, 2, 6, 5, 2, 1, arc});
    for (uint32_t arc = 2; arc <= 5; ++arc)
        SetOidCallbacks({kGetAndNext, 0, call::GsmCallColumn(arc), &call::GetNextGsmCall},
                        EnterpriseArc, {2, 1, 2, 6, 4, 3, 1, arc});
    for (uint32_t arc = 2; arc <= 7; ++arc)
        SetOidCallbacks({kGetAndNext, 0, device::GroupColumn(arc), &device::GetNextGroup},
                        EnterpriseArc, {2, 1, 2, 7, 1, 1, arc});
    for (uint32_t arc = 1; arc <= 5; ++arc)
        SetOidCallbacks({kGetAndNext, 1, device::ConsolidatedColumn(arc), &GetNextScalar},
                        EnterpriseArc, {2, 1, 3, 1, arc});
    SetOidCallbacks({kGetAndNext, 1, &vx9::R2Country, &GetNextScalar}, EnterpriseArc, {2, 1, 4, 1});
    logger.Trace("MIBs initialization done");
}

const callback::SnmpCallbacks& SnmpTree::Walk(size_t& position, const Oid& oid,
                                              uint16_t wanted) const {
    size_t at = EnterprisePosition(oid);
    if (at == oid.size()) {
        logger.Notice("Unexpected end of tree, root node not found in query");
        NoSuchName();
    }
    const SnmpTreeNode* node = root.get();
    ++at;
    while (at < oid.size()) {
        const auto child = node->children.find(oid[at]);
        if (child == node->children.end()) {
            if (logger.IsActive(klTrace))
                logger.Trace("Child OID [%s] does not exists", OidText(oid).c_str());
            NoSuchName();
        }
        node = child->second.get();
        if (node->callbacks.flags & wanted) {
            if (!node->callbacks.scalar) {
                position = at + 1;
                return node->callbacks;
            }
            if (at + 2 == oid.size() && oid[at + 1] == 0) {
                position = at + 1;
                return node->callbacks;
            }
            if (logger.IsActive(klTrace))
                logger.Trace(
                    "Ignoring callback registered to OID [%s], this isn't the last id "
                    "of the OID query",
                    OidText(oid).c_str());
        }
        ++at;
    }
    logger.Trace("No OID match");
    NoSuchName();
}

// A depth-first walk in ascending arc order: first down along the request's
// arcs, then through the subtrees after them, each registered object's
// get-next deciding whether it has an instance after the one asked for.
const callback::SnmpCallbacks& SnmpTree::NextOid(size_t& position, Oid& oid) const {
    Oid copy = oid;
    size_t at = EnterprisePosition(copy);
    if (at == copy.size()) {
        logger.Notice(
            "Unexpected end of tree, root node not found in query. Returning the first valid OID");
        copy = {kIso3, 6, 1, 4, 1, EnterpriseArc};
        at = copy.size() - 1;
    }
    History history{{root.get(), root->children.begin()}};
    size_t pos = at + 1;
    int status = 1;
    const SnmpTreeNode* found = nullptr;
    auto tryNext = [&](const SnmpTreeNode* node, size_t where) {
        status = node->callbacks.getNext(where, copy);
        if (status == 0) {
            found = node;
            position = where;
        }
        return status == 0;
    };

    // Down along the request.
    bool searching = pos >= copy.size();
    while (!searching) {
        auto& [node, next] = history.back();
        const uint32_t wanted = copy[pos];
        while (next != node->children.end() && next->first < wanted)
            ++next;
        if (next == node->children.end()) {
            if (logger.IsActive(klTrace))
                logger.Trace("Child OID [%s] does not exists, iterator position %u [%u]",
                             OidText(copy).c_str(), unsigned(pos), wanted);
            copy.resize(pos);
            status = 1;
            searching = true;
            break;
        }
        if (next->first > wanted) {
            if (logger.IsActive(klTrace))
                logger.Trace(
                    "Child OID [%s] does not exists, iterator position %u [%u] getting next: %u",
                    OidText(copy).c_str(), unsigned(pos), wanted, next->first);
            copy[pos] = next->first;
            copy.resize(pos + 1);
        }
        const SnmpTreeNode* child = next->second.get();
        history.push_back({child, child->children.begin()});
        ++pos;
        if (child->callbacks.getNext) {
            if (tryNext(child, pos))
                break;
            break;  // to the backtrack with the status
        }
        if (pos >= copy.size()) {
            status = 1;
            searching = true;
        }
    }
    bool firstTest = searching;
    while (!found) {
        if (searching) {
            // Through the subtree of the history's top.
            if (!(firstTest && history.back().first->callbacks.getNext)) {
                for (;;) {
                    auto& [node, next] = history.back();
                    if (next == node->children.end())
                        break;
                    const SnmpTreeNode* child = next->second.get();
                    copy.push_back(child->arc);
                    history.push_back({child, child->children.begin()});
                    if (child->callbacks.getNext && tryNext(child, copy.size()))
                        break;
                }
                if (found)
                    break;
            }
        }
        // Back up one level.
        if (status != 1) {
            logger.Trace("%s no valid callback found. Last status %d", "NextOid", status);
            NoSuchName();
        }
        history.pop_back();
        copy.pop_back();
        if (history.empty()) {
            logger.Trace("No node match, popped first node from history");
            NoSuchName();
        }
        ++history.back().second;
        searching = true;
        firstTest = false;
    }
    oid = copy;
    return found->callbacks;
}

void SnmpTree::UpdateDeviceCache() {
    lock.LockWriter();
    devices.clear();
    sortedDevices.clear();
    try {
        logger.Trace("Updating device cache");
        const int count = callback::device::details::DeviceCount();
        for (int device = 0; device < count; ++device)
            devices.push_back(
                uint32_t(callback::device::details::DeviceConfig(uint32_t(device)).serial));
        logger.Trace("Creating sort cache");
        sortedDevices.insert(devices.begin(), devices.end());
        if (logger.IsActive(klTrace)) {
            rozozi::kstring text = "Cached devices:";
            for (size_t i = 0; i < devices.size(); ++i)
                text.AppendFormat(" %d:%d", int(i), int(devices[i]));
            logger.Trace("%s", text.c_str());
        }
        logger.Trace("Device cache updated");
    } catch (const KBaseException& e) {
        logger.Warning("Update device cache error [%s], SNMP sub-system may become unavailable",
                       e.what());
    }
    lock.UnlockWriter();
}

uint32_t SnmpTree::LookupNextDevice(uint32_t serial) {
    lock.LockReader();
    struct Unlock {
        KReadWriteLock& lock;
        ~Unlock() { lock.UnlockReader(); }
    } unlock{lock};
    if (sortedDevices.empty())
        throw SnmpTreeException("No devices configured");
    const auto next = sortedDevices.upper_bound(serial);
    return next == sortedDevices.end() ? 0 : *next;
}

uint32_t SnmpTree::LookupDeviceIndex(uint32_t serial) {
    lock.LockReader();
    struct Unlock {
        KReadWriteLock& lock;
        ~Unlock() { lock.UnlockReader(); }
    } unlock{lock};
    if (devices.empty())
        throw SnmpTreeException("No devices configured");
    const auto found = std::find(devices.begin(), devices.end(), serial);
    if (found == devices.end())
        throw SnmpTreeException("Device not found");
    return uint32_t(found - devices.begin());
}

}  // namespace tree

}  // namespace infohub::snmp
