#pragma once
// What a module says of itself when it connects (event DEVICE_DESCR), and
// what the host keeps of every configured module: its serial, its channel
// groups in the module's order, the modem device handed to its GSM
// channels, its operating mode, its VoIP channel count and whether it has
// been configured.

#include <cstdint>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializable.h"
#include "ROzozi/kstring.h"

namespace KRiviz {

struct KChannelType {
    enum Type : uint32_t { E1T1 = 0, FXO = 1, FXS = 2, GSM = 3 };
    // "E1/T1", "FXO", "FXS", "GSM"; "unknown" from 4 up.
    static const char* NameOf(uint32_t type);
};

class KDeviceDescriptor : public rozozi::KSerializable {
public:
    struct KGroupDescr {
        uint32_t count = 0;
        uint32_t type = KChannelType::E1T1;
        bool operator==(const KGroupDescr&) const = default;
    };

    // The operating mode as a module sends it; any other value is CTI.
    static constexpr uint32_t WireSpxMode = 2;
    static constexpr uint32_t WireTdmOverEthernetMode = 3;
    // The operating mode of the host's own copy.
    static constexpr uint32_t HostCtiMode = 0;
    static constexpr uint32_t HostSpxMode = 1;

    KDeviceDescriptor() = default;
    // The host's copy of a configured module.
    static KDeviceDescriptor HostCopy(uint32_t serial, bool spx, uint32_t voipCount);

    // serial, group count, groups, modem device, mode, VoIP count, flag;
    // a reader appends the groups it reads.
    void Serialize(rozozi::KSerializer& s) override;

    bool IsSpx() const;
    bool IsTdmOverEthernet() const { return !hostCopy && mode == WireTdmOverEthernetMode; }
    bool IsHostCopy() const { return hostCopy; }

    // "DD(serial=%d,t=%s,v=%d,i=%d,g<%d>{type,count}...)".
    rozozi::kstring GetDescription() const;

    uint32_t serial = 0;
    std::vector<KGroupDescr> groups;
    uint32_t modemDevice = 0;
    uint32_t mode = 0;
    uint32_t voipCount = 0;
    // A module sends 0; in the host's copy, set while the module is
    // connected and configured.
    uint8_t initialised = 0;

private:
    bool hostCopy = false;
};

}  // namespace KRiviz
