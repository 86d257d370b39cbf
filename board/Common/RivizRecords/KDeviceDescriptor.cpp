/*
 * Serializes a module's descriptor, builds the host's own copy and describes either as text. The
 * two kinds number their modes differently, so hostCopy decides how mode is read; that flag is not
 * serialized.
 */
#include "board/Common/RivizRecords/KDeviceDescriptor.h"

#include "ROzozi/DQ7/Basics/KSerializer.h"

namespace KRiviz {

namespace {
const char* const kTypeNames[] = {"E1/T1", "FXO", "FXS", "GSM"};
}

const char* KChannelType::NameOf(uint32_t type) {
    return type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : "unknown";
}

KDeviceDescriptor KDeviceDescriptor::HostCopy(uint32_t serial, bool spx, uint32_t voipCount) {
    KDeviceDescriptor copy;
    // Without this flag IsSpx would compare mode with the wire value 2, and a host copy in mode 1
    // would read as CTI.
    copy.hostCopy = true;
    copy.serial = serial;
    copy.mode = spx ? HostSpxMode : HostCtiMode;
    copy.voipCount = voipCount;
    return copy;
}

void KDeviceDescriptor::Serialize(rozozi::KSerializer& s) {
    s.Field(serial);
    // Writing sends this size; reading replaces it with the count received.
    uint32_t count = static_cast<uint32_t>(groups.size());
    s.Field(count);
    if (s.In()) {
        // Each group read is appended; a count larger than the payload
        // fails at the first group past its end.
        for (uint32_t i = 0; i < count; ++i) {
            KGroupDescr group;
            s.Field(group.count).Field(group.type);
            // Groups already present stay in front, so read into a fresh descriptor.
            groups.push_back(group);
        }
    } else {
        for (KGroupDescr& group : groups)
            s.Field(group.count).Field(group.type);
    }
    s.Field(modemDevice).Field(mode).Field(voipCount).Field(initialised);
}

bool KDeviceDescriptor::IsSpx() const {
    // Mode 1 is SPX in a host copy but CTI from a module.
    return hostCopy ? mode == HostSpxMode : mode == WireSpxMode;
}

rozozi::kstring KDeviceDescriptor::GetDescription() const {
    rozozi::kstring text;
    text.AppendFormat("DD(serial=%d,t=%s,v=%d,i=%d,g<%d>", static_cast<int>(serial),
                      IsSpx() ? "SPX" : "CTI", static_cast<int>(voipCount),
                      static_cast<int>(initialised), static_cast<int>(groups.size()));
    // One GSM group of 2 channels adds "{GSM,2}".
    for (const KGroupDescr& group : groups)
        text.AppendFormat("{%s,%d}", KChannelType::NameOf(group.type),
                          static_cast<int>(group.count));
    text += ")";
    return text;
}

}  // namespace KRiviz
