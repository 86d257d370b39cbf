#include "Tools/boardctl/KPciBoardAccess.h"

#include <vector>

#include "VX9/Interface/KPlxAPI.h"

namespace boardctl {

namespace {

static_assert(KPciBoardAccess::kSuccess == ApiSuccess);
static_assert(KPciBoardAccess::kNoDriver == ApiNoActiveDriver);

uint16_t Field(uint16_t value) { return value == 0 ? PlxFieldIgnore : value; }

class KPlxBoardAccess : public KPciBoardAccess {
public:
    int DeviceFind(Key& key, uint8_t index) override {
        PLX_DEVICE_KEY plx{};
        plx.bus = key.bus;
        plx.slot = key.slot;
        plx.VendorId = Field(key.vendorId);
        plx.DeviceId = Field(key.deviceId);
        plx.SubVendorId = Field(key.subVendorId);
        plx.SubDeviceId = Field(key.subDeviceId);
        const PLX_STATUS status = KPlxAPI::PlxPci_DeviceFind(&plx, index);
        if (status == ApiSuccess) {
            key = {plx.bus, plx.slot, plx.VendorId, plx.DeviceId, plx.SubVendorId, plx.SubDeviceId};
            found = plx;
        }
        return static_cast<int>(status);
    }

    int DeviceOpen(const Key& key, int& device) override {
        // The key of the last search, which is the board the caller means.
        PLX_DEVICE_KEY plx = found;
        if (plx.bus != key.bus || plx.slot != key.slot)
            return ApiInvalidDevice;
        PLX_DEVICE_OBJECT object{};
        const PLX_STATUS status = KPlxAPI::PlxPci_DeviceOpen(&plx, &object);
        if (status != ApiSuccess)
            return static_cast<int>(status);
        device = static_cast<int>(opened.size());
        opened.push_back(object);
        return ApiSuccess;
    }

    int ChipTypeGet(int device, uint16_t& chip) override {
        PLX_DEVICE_OBJECT* object = Object(device);
        uint8_t revision = 0;
        return static_cast<int>(object ? KPlxAPI::PlxPci_ChipTypeGet(object, &chip, &revision)
                                       : ApiInvalidDeviceInfo);
    }

    int EepromReadByOffset(int device, uint16_t offset, uint32_t& word) override {
        PLX_DEVICE_OBJECT* object = Object(device);
        return static_cast<int>(object ? KPlxAPI::PlxPci_EepromReadByOffset(object, offset, &word)
                                       : ApiInvalidDeviceInfo);
    }

private:
    PLX_DEVICE_OBJECT* Object(int device) {
        return device >= 0 && static_cast<size_t>(device) < opened.size() ? &opened[device]
                                                                           : nullptr;
    }

    PLX_DEVICE_KEY found{};
    std::vector<PLX_DEVICE_OBJECT> opened;
};

}  // namespace

std::unique_ptr<KPciBoardAccess> NewPciBoardAccess() {
    return std::make_unique<KPlxBoardAccess>();
}

}  // namespace boardctl
