#include "libhwt/KWatchDogController.h"

#include <cstring>

#include "ROzozi/KBaseException.h"
#include "libbdi/KBdiReader.h"
#include "libhwt/HWTBDIInternal.h"

namespace {

// USB identity of the maker's watchdogs.
constexpr uint16_t kVendors[] = {0x5B1C, 0x7E4D};
constexpr uint16_t kProduct = 0x6000;
constexpr uint16_t kRelease = 0x000F;

// Vendor requests on endpoint 0, value 0, index 0.
enum HwtRequest {
    reqReadVpd = 50,
    reqFirmware = 51,
    reqStart = 100,
    reqStop = 101,
    reqStatus = 102,  // also the ping
    reqConfigure = 103,
};
constexpr int kDeviceToHost = 0xC0;
constexpr int kHostToDevice = 0x40;
constexpr int kTimeoutMs = 500;
constexpr uint8_t kExpectedFirmware = 'X';

// Re-enumeration after the reset: rounds of waiting, then a last settle.
constexpr int kWaitRounds = 20;
constexpr unsigned kWaitRoundMs = 250;
constexpr unsigned kSettleMs = 1000;

// Result of the status request by the status byte's two low bits: bit 0
// inverted, bit 1 as it is.
constexpr int kStatusOfBits[4] = {1, 0, 3, 2};
constexpr int kStatusFailed = 4;

bool IsWatchDog(const KUsbDeviceRef& d) {
    bool vendor = false;
    for (uint16_t v : kVendors)
        vendor = vendor || d.vendor == v;
    return vendor && d.product == kProduct && d.release == kRelease;
}

}  // namespace

KWatchDogController::KWatchDogController(KUsbBackend& backend)
    : logger(klsHWT, -1, "HWT", "hwt", 0, false),
      usb(backend),
      vpdReaders(HWTBDIInternal::StartIntrBDI()) {
    logger.Info("KWatchDog library starting...");
    SeachDevices();
    LogFoundDevices();
}

KWatchDogController::~KWatchDogController() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    // No stop request: a started watch keeps running in the device.
    for (auto& device : devices)
        if (!device->closed)
            StopDevice(*device);
    devices.clear();
}

void KWatchDogController::LogFoundDevices() {
    for (auto& d : devices) {
        d->serial = uint32_t(vpdReaders.GetSerial(KVPD_USB_WATCHDOG, d->vpd.data()));
        d->type = uint32_t(vpdReaders.GetBoardType(KVPD_USB_WATCHDOG, d->vpd.data()));
        d->subtype = uint32_t(vpdReaders.GetBoardSubType(KVPD_USB_WATCHDOG, d->vpd.data()));
        d->links = uint32_t(vpdReaders.GetChannelCount(KVPD_USB_WATCHDOG, d->vpd.data(), 0));
        logger.Info("HWT Device [%i] - Type [%i][%i], max links:%i", int(d->serial), int(d->type),
                    int(d->subtype), int(d->links));
    }
    if (devices.empty())
        logger.Info("\tNo devices found");
}

void KWatchDogController::SetErrorStr(const char* text) {
    logger.Notice("%s", text);
}

void KWatchDogController::SeachDevices() {
    busCount = usb.ExistingBusCount();
    if (busCount <= 0) {
        usb.Init();
        busCount = usb.FindBusses();
    }
    if (busCount <= 0)
        return SetErrorStr("No hwtusb devices found");
    usb.FindDevices();
    const int resetCount = ResetMatchingDevices();
    if (resetCount == 0)
        return SetErrorStr("No hwtusb devices found");
    WaitForReEnumeration(resetCount);
    for (const KUsbDeviceRef& d : usb.Devices()) {
        if (!IsWatchDog(d))
            continue;
        if (auto device = OpenDevice(d))
            devices.push_back(std::move(device));
    }
    if (devices.empty())
        SetErrorStr("No hwtusb devices found");
}

// A reset brings every watchdog to a known state before it is opened.
int KWatchDogController::ResetMatchingDevices() {
    int count = 0;
    for (const KUsbDeviceRef& d : usb.Devices()) {
        if (!IsWatchDog(d))
            continue;
        KUsbHandle* handle = usb.Open(d);
        if (!handle)
            continue;
        usb.SetConfiguration(handle, 0);
        usb.Reset(handle);
        usb.Close(handle);
        ++count;
    }
    return count;
}

void KWatchDogController::WaitForReEnumeration(int pending) {
    for (int round = 0; round < kWaitRounds && pending > 0; ++round) {
        usb.Sleep(kWaitRoundMs);
        usb.FindBusses();
        pending -= usb.FindDevices();
    }
    usb.Sleep(kSettleMs);
    usb.FindBusses();
    usb.FindDevices();
}

std::unique_ptr<HWTDevice> KWatchDogController::OpenDevice(const KUsbDeviceRef& d) {
    auto device = std::make_unique<HWTDevice>();
    device->usb = d;
    device->handle = usb.Open(d);
    const char* refusal = nullptr;
    if (!device->handle)
        refusal = "HWTusb device could not be initialized";
    else if (usb.SetConfiguration(device->handle, 1) < 0)
        refusal = "Error setting configuration of hwtusb device";
    else if (usb.ClaimInterface(device->handle, 0) < 0)
        refusal = "Error establishing interface connection with hwtusb device";
    else if (!PingDevice(*device, kTimeoutMs))
        refusal = "Error checking hwtusb firmware";
    if (refusal) {
        SetErrorStr(refusal);
        DropDevice(std::move(device));
        return nullptr;
    }
    int size = 0;
    std::unique_ptr<uint8_t[]> image;
    try {
        image = StartDeviceVPD(*device, &size);
    } catch (const KBaseException& e) {
        logger.Error("%s", e.what());
        DropDevice(std::move(device));
        return nullptr;
    }
    if (!image || size > 255) {
        SetErrorStr("Error reading vpd from hwtusb device");
        DropDevice(std::move(device));
        return nullptr;
    }
    std::memcpy(device->vpd.data(), image.get(), size_t(size));
    // Only type 0 is a watchdog; other VPDs are left alone without a word.
    if (vpdReaders.GetBoardType(KVPD_USB_WATCHDOG, device->vpd.data()) != 0) {
        DropDevice(std::move(device));
        return nullptr;
    }
    return device;
}

void KWatchDogController::DropDevice(std::unique_ptr<HWTDevice> device) {
    if (device && device->handle)
        usb.Close(device->handle);
}

bool KWatchDogController::PingDevice(HWTDevice& device, int timeoutMs) {
    uint8_t firmware = 0;
    const int got =
        usb.ControlMsg(device.handle, kDeviceToHost, reqFirmware, 0, 0, &firmware, 1, timeoutMs);
    return got == 1 && firmware == kExpectedFirmware;
}

std::unique_ptr<uint8_t[]> KWatchDogController::StartDeviceVPD(HWTDevice& device, int* size) {
    if (!device.handle)
        throw KBaseException("Error, HWTUSB null handle");
    const int internal = vpdReaders.GetInternalSize(KVPD_USB_WATCHDOG);
    const int extra = vpdReaders.GetDiffExtraSize(KVPD_USB_WATCHDOG);
    auto image = std::make_unique<uint8_t[]>(size_t(internal));
    *size = internal;
    if (extra < 4)
        throw KBaseException("HWTUSB device VPD ID read error");
    // The identification word: vendor id high, product id low, little-endian.
    const uint32_t id = uint32_t(device.usb.vendor) << 16 | device.usb.product;
    uint8_t* word = image.get() + (internal - extra);
    for (int i = 0; i < 4; ++i)
        word[i] = uint8_t(id >> (8 * i));
    const int wanted = internal - extra;
    const int got = usb.ControlMsg(device.handle, kDeviceToHost, reqReadVpd, 0, 0, image.get(),
                                   wanted, kTimeoutMs);
    if (got < wanted)
        throw KBaseException("HWTUSB device VPD read error");
    return image;
}

void KWatchDogController::StopDevice(HWTDevice& device) {
    device.closed = 1;
    usb.SetConfiguration(device.handle, 0);
    usb.Close(device.handle);
    device.handle = nullptr;
}

HWTDevice* KWatchDogController::Usable(int index) {
    if (index < 0 || size_t(index) >= devices.size())
        return nullptr;
    HWTDevice* device = devices[size_t(index)].get();
    return device->closed ? nullptr : device;
}

int KWatchDogController::Transfer(HWTDevice& device, int requestType, int request, uint8_t* data,
                                  int size) {
    return usb.ControlMsg(device.handle, requestType, request, 0, 0, data, size, kTimeoutMs);
}

int KWatchDogController::GetDevCount() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    return int(devices.size());
}

int KWatchDogController::GetDevSerial(int index) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    HWTDevice* device = Usable(index);
    return device ? int(device->serial) : 0;
}

int KWatchDogController::GetDevLinks(int index) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    HWTDevice* device = Usable(index);
    return device ? int(device->links) : 0;
}

int KWatchDogController::SendCommand(int index, int request, const char* sent, const char* failed) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    HWTDevice* device = Usable(index);
    if (!device)
        return 1;
    const int result = Transfer(*device, kHostToDevice, request, nullptr, 0);
    if (debug)
        logger.Info(sent, index);
    if (result < 0)
        logger.Warning(failed, result, index);
    return result == 0 ? 0 : 1;
}

int KWatchDogController::StartWatch(int index) {
    return SendCommand(index, reqStart, "Device %i, Start CMD sent",
                       "Error sending start: %i, device %i");
}

int KWatchDogController::StopWatch(int index) {
    return SendCommand(index, reqStop, "Device %i, Stop CMD sent",
                       "Error sending stop: %i, device %i");
}

std::optional<int> KWatchDogController::StatusRequest(int index, uint8_t& status, const char* sent,
                                                      const char* failed) {
    HWTDevice* device = Usable(index);
    if (!device)
        return std::nullopt;
    const int result = Transfer(*device, kDeviceToHost, reqStatus, &status, 1);
    if (debug)
        logger.Info(sent, index, result);
    if (result < 0)
        logger.Warning(failed, result, index);
    return result;
}

// A ping is the status request with its answer thrown away.
int KWatchDogController::PingWatch(int index) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    uint8_t status = 0;
    const auto result = StatusRequest(index, status, "Device %i, Ping CMD sent, return: %i",
                                      "Error sending ping: %i, device %i");
    return result == 1 ? 0 : 1;
}

int KWatchDogController::GetDeviceStatus(int index) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    uint8_t status = 0;
    const auto result = StatusRequest(index, status, "Device %i, GetStatus CMD sent, return: %i",
                                      "Error retrieving status: %i, device %i");
    return result == 1 ? kStatusOfBits[status & 3] : kStatusFailed;
}

int KWatchDogController::Configure(int index, int timeout, int links) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    HWTDevice* device = Usable(index);
    if (!device)
        return 1;
    uint8_t data[2] = {uint8_t(timeout), uint8_t(links)};
    const int result = Transfer(*device, kHostToDevice, reqConfigure, data, 2);
    if (debug)
        logger.Info("Device %i, Configure CMD sent, time: %i, links: %i, return: %i", index,
                    timeout, links, result);
    if (result < 0)
        logger.Warning("Error sending configure: %i, device %i", result, index);
    return result == 2 ? 0 : 1;
}
