#include "board/Arch/DaVinci/KSpiBridge.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>

#include <cstring>

#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Core/BoardLoggers.h"

namespace {
constexpr const char* kNode = "/dev/spidev1.0";

size_t Bytes(uint32_t words) {
    return KSpiBridge::bitsPerWord == 16 ? size_t(words) * 2 : words;
}

void Failed(const char* operation, long result) {
    DeviceLog(Monitor::Debug,
              rozozi::kstring("SPI: '") + operation + "()' error: " + strerror(int(-result)));
}

void Request(unsigned long request, void* value, const char* name) {
    if (board::KDeviceNode::Current().Ioctl(KSpiBridge::bridge, request, value) < 0)
        DeviceLog(Monitor::Debug, rozozi::kstring("SPI: config '") + name + "' error");
}
}  // namespace

int KSpiBridge::bridge = -1;
uint8_t KSpiBridge::mode = SPI_MODE_3;
uint8_t KSpiBridge::lsbFirst = 1;
uint8_t KSpiBridge::bitsPerWord = 16;
uint32_t KSpiBridge::speedHz = 25000000;

void SpiDeviceOpen() {
    if (KSpiBridge::bridge >= 0)
        return;
    const int descriptor = board::KDeviceNode::Current().Open(kNode, O_RDWR);
    if (descriptor < 0) {
        KSpiBridge::bridge = -2;
        DeviceLog(Monitor::Debug,
                  rozozi::kstring("unable to open /dev/spidev1.0: ") + strerror(-descriptor));
        return;
    }
    KSpiBridge::bridge = descriptor;
    KSpiBridge::Configure();
}

void KSpiBridge::Configure() {
    mode = SPI_MODE_3;
    lsbFirst = 1;
    bitsPerWord = 16;
    speedHz = 25000000;
    Request(SPI_IOC_WR_MODE, &mode, "operationMode");
    Request(SPI_IOC_WR_LSB_FIRST, &lsbFirst, "significantBit");
    Request(SPI_IOC_WR_BITS_PER_WORD, &bitsPerWord, "wordLength");
    Request(SPI_IOC_WR_MAX_SPEED_HZ, &speedHz, "frequencyHz");
}

int KSpiBridge::TransferRawData(uint32_t words, const uint16_t* send, uint16_t* receive) {
    spi_ioc_transfer message{};
    message.tx_buf = reinterpret_cast<uintptr_t>(send);
    message.rx_buf = reinterpret_cast<uintptr_t>(receive);
    message.len = uint32_t(Bytes(words));
    message.speed_hz = speedHz;
    message.bits_per_word = bitsPerWord;
    const long result = board::KDeviceNode::Current().Ioctl(bridge, SPI_IOC_MESSAGE(1), &message);
    if (result < 0) {
        Failed("TransferRawData", result);
        return -1;
    }
    return 0;
}

int KSpiBridge::WriteRawData(uint32_t words, const uint16_t* send) {
    const long result = board::KDeviceNode::Current().Write(bridge, send, Bytes(words));
    if (result < 0) {
        Failed("WriteRawData", result);
        return -1;
    }
    return 0;
}

void KSpiBridge::Close() {
    if (bridge < 0)
        return;
    board::KDeviceNode::Current().Close(bridge);
    bridge = -3;
}
