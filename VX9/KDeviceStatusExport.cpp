// vx9GetDeviceStatus: the status record of one object of a device, chosen
// by its object id; the caller's size must be the record's.

#include <iterator>

#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDeviceRecords.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

using namespace vx9records;

namespace {

constexpr size_t kErrorCountersSize = KApiDevice::LinkErrorCounterCount * sizeof(int32_t);

int DeviceReady(const KRecordRequest& r) {
    if (!r.SizeIs(sizeof(int32_t)))
        return ksInvalidParams;
    PutInt32(r, 0, r.device.IsReady() ? 1 : 0);
    return ksSuccess;
}

int FillLinkStatus(const KRecordRequest& r, int link) {
    if (!r.SizeIs(sizeof(VX9_LINK_STATUS)))
        return ksInvalidParams;
    if (!HasLink(r.device, link)) {
        memset(r.record, 0, sizeof(VX9_LINK_STATUS));
        return ksInvalidParams;
    }
    r.device.GetLinkStatus(link, static_cast<VX9_LINK_STATUS*>(r.record));
    return ksSuccess;
}

int LinkStatus(const KRecordRequest& r) {
    return FillLinkStatus(r, LinkOfObject(r.device, static_cast<int>(r.object)));
}

int SecondLinkRangeStatus(const KRecordRequest& r) {
    const int type = r.device.GetDeviceType();
    if (type != 3 && type != 24)
        return ksInvalidParams;
    return FillLinkStatus(r, static_cast<int>(r.object) - 1000);
}

int LinkErrorCounters(const KRecordRequest& r) {
    if (!r.SizeIs(kErrorCountersSize))
        return ksInvalidParams;
    memset(r.record, 0, kErrorCountersSize);
    const int link = static_cast<int>(r.object) - 10000;
    if (!r.device.HasE1() || !HasLink(r.device, link))
        return ksInvalidParams;
    int32_t counters[KApiDevice::LinkErrorCounterCount] = {};
    r.device.GetLinkErrorCounters(link, counters);
    memcpy(r.record, counters, kErrorCountersSize);
    return ksSuccess;
}

int ChannelStatus(const KRecordRequest& r) {
    const int channel = ShiftedChannel(r.device, static_cast<int>(r.object) - 100000);
    if (!r.SizeIs(sizeof(VX9_CHANNEL_STATUS)) || !HasChannel(r.device, channel))
        return ksInvalidParams;
    auto* status = static_cast<VX9_CHANNEL_STATUS*>(r.record);
    r.device.GetChannelStatus(channel, status);
    if (!r.device.IsReady())
        status->AddInfo |= VX9_CHANNEL_DEVICE_NOT_READY;
    return ksSuccess;
}

int H100Status(const KRecordRequest& r) {
    KApiBoard* board = r.device.AsBoard();
    if (!board || !r.device.GetH100() || !r.SizeIs(sizeof(VX9_H100_STATUS)))
        return ksInvalidParams;
    board->GetH100Status(static_cast<VX9_H100_STATUS*>(r.record));
    return ksSuccess;
}

int GsmStatus(const KRecordRequest& r) {
    const int channel = static_cast<int>(r.object) - 200000;
    if (!r.SizeIs(sizeof(VX9_GSM_CHANNEL_STATUS)) || !HasChannel(r.device, channel))
        return ksInvalidParams;
    r.device.GetGsmStatus(channel, static_cast<VX9_GSM_CHANNEL_STATUS*>(r.record));
    return ksSuccess;
}

constexpr KRecordRow kStatusRows[] = {
    {1000000000u, 1100000000u, DeviceReady},
    {0, 3, LinkStatus},
    {1000, 1003, SecondLinkRangeStatus},
    {10000, 10100, LinkErrorCounters},
    {100000, 110000, ChannelStatus},
    {40000, 40000, H100Status},
    {200000, 210000, GsmStatus},
};

}  // namespace

extern "C" VX9_API int vx9GetDeviceStatus(int device, unsigned int object, void* record, int size) {
    try {
        return ReadRecord(kStatusRows, std::size(kStatusRows), device, object, record, size,
                          ksFail);
    } catch (...) {
        return RecordFailure("vx9GetDeviceStatus", device, object, record, size);
    }
}
