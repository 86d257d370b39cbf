#include "platform/ftdi/KFtdiStandIn.h"

#include <algorithm>
#include <stdexcept>

namespace platform::ftdi {

bool KFtdiPanel::Fails(KFtdiStep step) const {
    return std::find(failing.begin(), failing.end(), step) != failing.end();
}

std::vector<std::vector<uint8_t>> KFtdiPanel::Writes() const {
    std::lock_guard lock(mutex);
    return writes;
}

std::vector<uint8_t> KFtdiPanel::Bytes() const {
    std::lock_guard lock(mutex);
    std::vector<uint8_t> all;
    for (const auto& w : writes)
        all.insert(all.end(), w.begin(), w.end());
    return all;
}

void KFtdiPanel::ClearWrites() {
    std::lock_guard lock(mutex);
    writes.clear();
}

std::string KFtdiPanel::Line(int line) const {
    std::lock_guard lock(mutex);
    return display.Line(line);
}

std::string KFtdiPanel::TextAt(uint8_t address) const {
    std::lock_guard lock(mutex);
    return display.TextAt(address);
}

int KFtdiPanel::Clears() const {
    std::lock_guard lock(mutex);
    return display.Clears();
}

void KFtdiPanel::QueuePins(const std::vector<int>& queued) {
    std::lock_guard lock(mutex);
    samples.insert(samples.end(), queued.begin(), queued.end());
    readAfterQueue = false;
}

bool KFtdiPanel::WaitPinsPlayed(int timeoutMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return samples.empty() && readAfterQueue; });
}

int KFtdiStandIn::Init() {
    return panel->Fails(KFtdiStep::Init) ? -1 : 0;
}

int KFtdiStandIn::UsbOpen(int vendor, int product) {
    if (vendor != 0x0403 || product != 0x6001)
        throw std::logic_error("FTDI stand-in: only the FT232R 0403:6001 is modelled");
    if (panel->Fails(KFtdiStep::Open))
        return -3;  // libftdi: device not found
    panel->opened = true;
    return 0;
}

int KFtdiStandIn::ChipType() const {
    return panel->chipType;
}

int KFtdiStandIn::SetBaudrate(int baudrate) {
    if (panel->Fails(KFtdiStep::Baudrate))
        return -1;
    panel->baudrate = baudrate;
    return 0;
}

int KFtdiStandIn::SetBitmode(uint8_t mask, uint8_t mode) {
    if (panel->Fails(KFtdiStep::Bitmode))
        return -1;
    panel->bitmask = mask;
    panel->bitmode = mode;
    return 0;
}

int KFtdiStandIn::WriteData(const uint8_t* data, int size) {
    {
        std::lock_guard lock(panel->mutex);
        if (!panel->opened || panel->closed)
            throw std::logic_error("FTDI stand-in: write to a chip that is not open");
        panel->writes.emplace_back(data, data + size);
        panel->display.Feed(data, size);
    }
    panel->changed.notify_all();
    return size;
}

int KFtdiStandIn::ReadPins(uint8_t* pins) {
    int sample;
    {
        std::lock_guard lock(panel->mutex);
        if (panel->samples.empty()) {
            sample = panel->heldPins;
            panel->readAfterQueue = true;
        } else {
            sample = panel->samples.front();
            panel->samples.pop_front();
            if (sample >= 0)
                panel->heldPins = sample;
        }
    }
    panel->changed.notify_all();
    if (sample < 0)
        return -1;
    *pins = static_cast<uint8_t>(sample);
    return 0;
}

int KFtdiStandIn::UsbClose() {
    panel->closed = true;
    return panel->Fails(KFtdiStep::Close) ? -1 : 0;
}

void KFtdiStandIn::Deinit() {
    panel->deinitialised = true;
}

}  // namespace platform::ftdi
