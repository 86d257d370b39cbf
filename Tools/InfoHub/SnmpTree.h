#pragma once
// The agent's MIB: a tree of object-identifier arcs below the private
// enterprise number, each registered object with its get operation and, for
// GETNEXT, its get-next operation. Built once before any request and never
// changed afterwards, so that the agent thread and the text queries walk it
// without a lock; only its cache of device serial numbers changes, under a
// read-write lock of its own.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KReadWriteLock.h"
#include "Tools/InfoHub/SnmpGetV1.h"

namespace infohub::snmp {

namespace callback {

enum SnmpCallbackFlags : uint16_t { CallbackGet = 1, CallbackGetNext = 4 };

// A get stores the value of the instance whose first arc stands at the
// position of the binding's OID; it raises SnmpProcessingError for an
// instance that does not exist.
using SnmpGetCallback = void (*)(SnmpGetV1& binding, size_t position);
// A get-next moves the OID to the next instance after the one at the
// position (or to the first when none is given): 0 found, 1 no further
// instance (the instance arcs erased), anything else fails the GETNEXT.
using SnmpGetNextCallback = int (*)(size_t& position, itut::asn1::Oid& oid);

struct SnmpCallbacks {
    uint16_t flags = 0;
    uint8_t scalar = 0;
    SnmpGetCallback get = nullptr;
    SnmpGetNextCallback getNext = nullptr;
};

// The get-next of every scalar: its one instance .0.
int GetNextScalar(size_t& position, itut::asn1::Oid& oid);

namespace legacy {
// The legacy subtree .1, answered by the text query dispatcher.
void Get(SnmpGetV1& binding, size_t position);
}  // namespace legacy

}  // namespace callback

namespace tree {

constexpr uint32_t EnterpriseArc = 32473;

struct SnmpTreeNode {
    uint32_t arc = 0;
    std::map<uint32_t, std::unique_ptr<SnmpTreeNode>> children;
    SnmpTreeNode* parent = nullptr;
    callback::SnmpCallbacks callbacks;
};

class SnmpTree;
using SnmpTreeException = KTemplateException<SnmpTree>;

class SnmpTree {
public:
    SnmpTree();

    // Registers one object: the enterprise number and the arcs below it.
    void SetOidCallbacks(const callback::SnmpCallbacks& record, uint32_t enterprise,
                         std::initializer_list<uint32_t> arcs);
    void InitMib();

    // The GET lookup; raises noSuchName.
    const callback::SnmpCallbacks& Walk(size_t& position, const itut::asn1::Oid& oid,
                                        uint16_t wanted) const;
    // The GETNEXT lookup: the OID becomes the next instance's; raises
    // noSuchName at the end of the MIB.
    const callback::SnmpCallbacks& NextOid(size_t& position, itut::asn1::Oid& oid) const;

    void UpdateDeviceCache();
    uint32_t LookupNextDevice(uint32_t serial);
    uint32_t LookupDeviceIndex(uint32_t serial);

    KLogger& Logger() const { return logger; }
    KLogger& CallbackLogger() const { return callbackLogger; }

private:
    using History =
        std::vector<std::pair<const SnmpTreeNode*,
                              std::map<uint32_t, std::unique_ptr<SnmpTreeNode>>::const_iterator>>;

    std::unique_ptr<SnmpTreeNode> root;
    mutable KLogger logger;
    mutable KLogger callbackLogger;
    std::vector<uint32_t> devices;
    std::set<uint32_t> sortedDevices;
    KReadWriteLock lock;
};

// The one MIB of the program, complete on first use.
SnmpTree& Tree();

// The dotted text of an OID for a log line; one that has none is shown by
// its sub-identifiers.
rozozi::kstring OidText(const itut::asn1::Oid& oid);

}  // namespace tree

}  // namespace infohub::snmp
