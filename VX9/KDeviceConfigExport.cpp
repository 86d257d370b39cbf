// vx9GetDeviceConfig: the configuration record of one object of a device,
// chosen by its object id; the caller's size must be the record's.

#include <algorithm>
#include <iterator>

#include "ROzozi/KLogger.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDeviceRecords.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

using namespace vx9records;

namespace {

constexpr size_t kApiInformationSize = 104;
constexpr size_t kLinkConfigSize = 2092;
constexpr size_t kChannelConfigSize = 12;
constexpr size_t kInterfaceSize = 96;
constexpr size_t kDspSettingsSize = 104;

const char* DspName(int dspType) {
    static const char* const names[] = {"2186n", "2185n", "AT91S7S"};
    return dspType >= 0 && dspType < 3 ? names[dspType] : "";
}

int Type(const KRecordRequest& r) {
    return r.device.GetDeviceType();
}

// The board interface records need a board with E1 links or of type 2 or 8.
bool CarriesInterfaceRecords(const KRecordRequest& r) {
    return r.device.HasE1() || Type(r) == 2 || Type(r) == 8;
}

KApiBoard* Board(const KRecordRequest& r) {
    return r.device.AsBoard();
}

int DeviceConfig(const KRecordRequest& r) {
    if (!r.SizeIs(sizeof(VX9_DEVICE_CONFIG)))
        return ksInvalidParams;
    return r.device.GetDeviceConfig(static_cast<VX9_DEVICE_CONFIG*>(r.record));
}

int BoardConfig(const KRecordRequest& r) {
    if (!r.SizeIs(sizeof(VX9_BOARD_CONFIG)))
        return ksInvalidParams;
    if (!Board(r))
        throw KSingleParamException("Device %d is not a board", r.device.GetSerial());
    return Board(r)->GetBoardConfig(static_cast<VX9_BOARD_CONFIG*>(r.record));
}

int ModuleConfig(const KRecordRequest& r) {
    if (!r.SizeIs(sizeof(VX9_OBX_CONFIG)))
        return ksInvalidParams;
    return RivizDeviceOf(r.device).GetDeviceConfig(static_cast<VX9_OBX_CONFIG*>(r.record));
}

int ApiInformation(const KRecordRequest& r) {
    if (!r.SizeIs(kApiInformationSize))
        return ksInvalidParams;
    const int32_t words[] = {ApiVersionMajor,
                             ApiVersionMinor,
                             ApiVersionBuild,
                             ApiRevisionNumber,
                             static_cast<int32_t>(KLogger::GetConfig(klsFirmware)),
                             1};
    for (size_t i = 0; i < 6; ++i)
        PutInt32(r, i * 4, words[i]);
    PutText(r, 24, kApiInformationSize - 24, Monitor->GetBanner().c_str());
    r.Bytes()[kApiInformationSize - 1] = 0;
    return ksSuccess;
}

int FillLinkConfig(const KRecordRequest& r, int link) {
    if (!r.SizeIs(kLinkConfigSize) || !r.device.HasE1() || !HasLink(r.device, link))
        return ksInvalidParams;
    const KLinkConfigView view = r.device.GetLinkConfig(link);
    memset(r.record, 0, kLinkConfigSize);
    PutInt32(r, 0, view.signaling);
    PutInt32(r, 4, view.incomingDigitsCount);
    PutInt32(r, 8, view.sectionValue);
    PutInt32(r, 12, view.deviceValue);
    PutInt32(r, 16, view.flag);
    PutText(r, 20, 20, view.centralOfficePrefix.c_str());
    PutText(r, 40, 2048, view.name.c_str());
    return ksSuccess;
}

int LinkConfig(const KRecordRequest& r) {
    return FillLinkConfig(r, LinkOfObject(r.device, static_cast<int>(r.object)));
}

int SecondLinkRangeConfig(const KRecordRequest& r) {
    if (Type(r) != 3 && Type(r) != 24)
        return ksInvalidParams;
    return FillLinkConfig(r, static_cast<int>(r.object) - 1000);
}

int ChannelConfig(const KRecordRequest& r) {
    const int channel = ShiftedChannel(r.device, static_cast<int>(r.object) - 100000);
    if (!r.SizeIs(kChannelConfigSize) || !HasChannel(r.device, channel))
        return ksInvalidParams;
    PutInt32(r, 0, r.device.GetChannelSignaling(channel));
    PutInt32(r, 4, r.device.GetChannelAutoEnableFeatures(channel));
    PutInt32(r, 8, 0);
    return ksSuccess;
}

// The capacity word of interface 0; false when the subtype has none.
bool InterfaceCapacity(const KRecordRequest& r, int dspType, int32_t& capacity) {
    const int subtype = r.device.GetDeviceSubtype();
    if (subtype == 0) {
        capacity = Type(r) == 7 ? 60 : 28;
        return true;
    }
    if (subtype == 1 || subtype == 2) {
        capacity = dspType == 0 ? 44 : dspType == 1 ? 60 : 0;
        return true;
    }
    return false;
}

int InterfaceZero(const KRecordRequest& r) {
    if (!Board(r) || !CarriesInterfaceRecords(r) || !r.SizeIs(kInterfaceSize))
        return ksInvalidParams;
    const KBoardInterfaceView intf = Board(r)->GetInterface(0);
    int32_t capacity = 0;
    if (InterfaceCapacity(r, intf.dspType, capacity))
        PutInt32(r, 0, capacity);
    PutInt32(r, 4, Board(r)->GetMonitorBufferSize());
    PutText(r, 8, 80, intf.name.c_str());
    PutText(r, 88, 8, DspName(intf.dspType));
    return ksSuccess;
}

int FillDspSettings(const KRecordRequest& r, int interface) {
    int32_t values[KApiBoard::DspSettingCount] = {};
    Board(r)->GetDspSettings(values);
    const KBoardInterfaceView intf = Board(r)->GetInterface(interface);
    for (int i = 0; i < KApiBoard::DspSettingCount; ++i)
        PutInt32(r, static_cast<size_t>(i) * 4, values[i]);
    PutText(r, 16, 80, intf.name.c_str());
    PutText(r, 96, 8, DspName(intf.dspType));
    return ksSuccess;
}

int InterfaceOneDsp(const KRecordRequest& r) {
    if (!Board(r) || !CarriesInterfaceRecords(r) || !r.SizeIs(kDspSettingsSize))
        return ksInvalidParams;
    return FillDspSettings(r, 1);
}

int InterfaceZeroDsp(const KRecordRequest& r) {
    static const int types[] = {1, 5, 11, 12, 14, 15};
    const bool fits = std::find(std::begin(types), std::end(types), Type(r)) != std::end(types);
    if (!Board(r) || !fits || !r.SizeIs(kDspSettingsSize))
        return ksInvalidParams;
    return FillDspSettings(r, 0);
}

int BoardReserved(const KRecordRequest& r) {
    return Board(r) ? ksSuccess : ksInvalidParams;
}

int CtBusValue(const KRecordRequest& r) {
    if (!Board(r) || !CarriesInterfaceRecords(r) || !r.SizeIs(sizeof(int32_t)))
        return ksInvalidParams;
    const unsigned word = r.object - 40000;
    int32_t value = -1;
    if (word < KH100View::SettingCount) {
        const KH100View* h100 = r.device.GetH100();
        if (!h100)
            return ksInvalidParams;
        value = h100->settings[word];
    } else if (word >= 20) {
        const KCtBusState state = Devices().GetCtBusState();
        const int roles[] = {state.master, state.secondaryMaster, state.ctNetref};
        value = roles[word - 20];
    }
    PutInt32(r, 0, value);
    return ksSuccess;
}

constexpr KRecordRow kConfigRows[] = {
    {1000000000u, 1099999999u, DeviceConfig},
    {1100000000u, 1199999999u, BoardConfig},
    {1200000000u, 1299999999u, ModuleConfig},
    {30000, 30000, ApiInformation},
    {0, 3, LinkConfig},
    {1000, 1004, SecondLinkRangeConfig},
    {100000, 109999, ChannelConfig},
    {20000, 20000, InterfaceZero},
    {20001, 20001, InterfaceOneDsp},
    {20002, 20004, InterfaceZeroDsp},
    {20005, 20015, BoardReserved},
    {40000, 40022, CtBusValue},
};

}  // namespace

extern "C" VX9_API int vx9GetDeviceConfig(int device, unsigned int object, void* record, int size) {
    try {
        return ReadRecord(kConfigRows, std::size(kConfigRows), device, object, record, size,
                          ksInvalidParams);
    } catch (...) {
        return RecordFailure("vx9GetDeviceConfig", device, object, record, size);
    }
}
