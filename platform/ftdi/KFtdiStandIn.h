#pragma once
// The front panel's FT232R for hosts without it. The state is shared, so a
// test keeps watching after the driver has released its chip object.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tools/panelmgr/KFtdiChip.h"
#include "platform/ftdi/KHd44780Decoder.h"

namespace platform::ftdi {

// The steps of the open that can be made to fail.
enum class KFtdiStep { Init, Open, Baudrate, Bitmode, Close };

struct KFtdiPanel {
    // Set before the driver opens the chip.
    int chipType = panelmgr::KFtdiChip::TypeFT232R;
    std::vector<KFtdiStep> failing;
    bool Fails(KFtdiStep step) const;

    // Each write as it was made.
    std::vector<std::vector<uint8_t>> Writes() const;
    std::vector<uint8_t> Bytes() const;  // all writes in one
    void ClearWrites();
    std::string Line(int line) const;
    std::string TextAt(uint8_t address) const;
    int Clears() const;
    // Waits until a write matches; false after timeoutMs.
    template <typename Pred>
    bool WaitFor(Pred pred, int timeoutMs);

    // Pin samples, played one per read; with none left the last one holds
    // (all lines high: no button pressed). A sample of -1 fails the read.
    void QueuePins(const std::vector<int>& samples);
    // Waits until every queued sample was read and one more read followed.
    bool WaitPinsPlayed(int timeoutMs);

    bool opened = false;
    bool closed = false;
    bool deinitialised = false;
    int baudrate = 0;
    int bitmask = -1;
    int bitmode = -1;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> writes;
    KHd44780Decoder display;
    std::deque<int> samples;
    int heldPins = 0xFF;
    bool readAfterQueue = true;
};

class KFtdiStandIn : public panelmgr::KFtdiChip {
public:
    explicit KFtdiStandIn(std::shared_ptr<KFtdiPanel> panel) : panel(std::move(panel)) {}

    int Init() override;
    int UsbOpen(int vendor, int product) override;
    int ChipType() const override;
    int SetBaudrate(int baudrate) override;
    int SetBitmode(uint8_t mask, uint8_t mode) override;
    int WriteData(const uint8_t* data, int size) override;
    int ReadPins(uint8_t* pins) override;
    int UsbClose() override;
    void Deinit() override;

private:
    std::shared_ptr<KFtdiPanel> panel;
};

template <typename Pred>
bool KFtdiPanel::WaitFor(Pred pred, int timeoutMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(*this); });
}

}  // namespace platform::ftdi
