#include "board/Arch/DaVinci/KGpioBridge.h"

#include <fcntl.h>

#include "ROzozi/KBaseException.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KernelModules.h"
#include "board/Core/HardwareInit.h"

namespace {
constexpr const char* kModule = "pelmo_am17_gpio.ko";
constexpr uint32_t kReadError = 0xCDCDCDCD;

struct KPinRow {
    const char* name;
    uint32_t mux;
    uint32_t gpio;
    uint32_t output;
    uint32_t initial;
};

// The board's pins: kernel pin-multiplexing index, GPIO, direction and the
// level an output starts with. Several share a GPIO (the CPLD link and the
// echo-canceller link); the driver refuses the second while one is in use.
constexpr KPinRow kPins[KGpioBasic::MappedCount] = {
    {"FpgaProgram", 366, 30, 1, 0},     {"FpgaInit", 252, 71, 0, 0},
    {"FpgaGsmInit", 230, 66, 0, 0},     {"FpgaDone", 365, 29, 0, 0},
    {"FpgaFwLoadClock", 156, 47, 1, 0}, {"FpgaFwLoadData", 250, 69, 1, 0},
    {"CpldCmdClock", 281, 2, 1, 0},     {"CpldCmdFSync", 282, 3, 1, 0},
    {"CpldCmdDataTx", 284, 5, 1, 0},    {"CpldCmdDataRx", 283, 4, 0, 0},
    {"DspReset", 133, 90, 1, 1},        {"DspRequest", 134, 91, 1, 0},
    {"DspReady", 135, 92, 0, 0},        {"DspSelect", 150, 93, 1, 1},
    {"Ext_LED0", 131, 88, 1, 1},        {"Ext_LED1", 132, 89, 1, 1},
    {"Cpu_LD1", 400, 42, 1, 1},         {"Cpu_LD3", 0, 126, 1, 1},
    {"Cpu_Vec_ODE", 363, 27, 1, 1},     {"Cpu_Vec_ID", 364, 28, 0, 0},
    {"CpuGsm_J1", 391, 35, 1, 1},       {"CpuGsm_LD3", 256, 1, 1, 1},
    {"CpuGsm_LD4", 255, 0, 1, 1},       {"CpuGsm_LD5", 393, 37, 1, 1},
    {"CpuGsm_LD6", 285, 6, 1, 1},       {"CpuSpi_RST", 362, 26, 1, 1},
    {"CpuSpi_CS", 255, 0, 1, 1},        {"CpuSpi_CLK", 282, 3, 1, 1},
    {"CpuSpi_MOSI", 281, 2, 1, 1},      {"CpuSpi_MISO", 283, 4, 0, 0},
};

void Error(const rozozi::kstring& text) {
    DeviceLog(HardwareInit::error, text);
}
}  // namespace

int KGpioBridge::_Instances = 0;
std::recursive_mutex KGpioBridge::_InstancesMutex;
bool KGpioBridge::_Constructed = false;
int KGpioBridge::node = -1;

void GpioDeviceOpen() {
    board::LoadKernelModule(kModule, "kgpio", KGPIO_MAJOR, 1);
    const int descriptor = board::KDeviceNode::Current().Open("/dev/kgpio", O_RDWR);
    KGpioBridge::node = descriptor < 0 ? -1 : descriptor;
    if (descriptor < 0)
        Error("unable to open /dev/kgpio");
}

void GpioDeviceClose() {
    if (KGpioBridge::node >= 0)
        board::KDeviceNode::Current().Close(KGpioBridge::node);
    KGpioBridge::node = -1;
    board::UnloadKernelModule(kModule);
    board::RunModuleCommand("rm /dev/kgpio 2>&-");
}

KGpioBridge::KGpioBridge() {
    std::lock_guard<std::recursive_mutex> hold(_InstancesMutex);
    ++_Instances;
    if (!_Constructed) {
        // Set also after a failed open: it is not repeated before the release.
        GpioDeviceOpen();
        _Constructed = true;
    }
}

KGpioBridge::~KGpioBridge() {
    std::lock_guard<std::recursive_mutex> hold(_InstancesMutex);
    --_Instances;
}

void KGpioBridge::ReleaseResource() {
    std::lock_guard<std::recursive_mutex> hold(_InstancesMutex);
    if (_Instances != 0)
        throw KBaseException("%s with %i instances, at %s:%i", "ReleaseResource", _Instances,
                             "Arch/DaVinci/KGpioBridge.cpp", 51);
    if (_Constructed)
        GpioDeviceClose();
    _Constructed = false;
}

KGpioBasic::KGpioBasic(int pin) : id(static_cast<Mapped>(pin)) {
    if (pin < 0 || pin >= MappedCount)
        throw KBaseException(rozozi::kstring("unknown KGpioBasic::Mapped"));
    const KPinRow& row = kPins[pin];
    descriptor = new KgpioDescriptor{0, row.mux, row.gpio, row.output, row.initial, 0, 0};
    if (board::KDeviceNode::Current().Ioctl(node, KGPIO_IOC_CONFIGURE, descriptor) != 0)
        Error(rozozi::kstring("gpio configure error (") + Name() + ")");
}

KGpioBasic::~KGpioBasic() {
    if (board::KDeviceNode::Current().Ioctl(node, KGPIO_IOC_FREE, descriptor) != 0)
        Error(rozozi::kstring("gpio release error (") + Name() + ")");
    delete descriptor;
}

const char* KGpioBasic::Name() const {
    return kPins[id].name;
}

int KGpioBasic::Send(unsigned long request, uint32_t value, const char* what) {
    descriptor->value = value;
    const long result = board::KDeviceNode::Current().Ioctl(node, request, descriptor);
    if (result != 0)
        Error(rozozi::kstring("gpio ") + what + " error (" + Name() + ")");
    return int(result);
}

int KGpioBasic::Set() {
    return Send(KGPIO_IOC_SET, 1, "set");
}

int KGpioBasic::Clear() {
    return Send(KGPIO_IOC_SET, 0, "clear");
}

uint32_t KGpioBasic::Read() {
    if (board::KDeviceNode::Current().Ioctl(node, KGPIO_IOC_GET, descriptor) != 0) {
        Error(rozozi::kstring("gpio read error (") + Name() + ")");
        return kReadError;
    }
    return descriptor->value;
}

KGpioSerial4::KGpioSerial4(int clock, int strobe, int dataOut, int dataIn)
    : record(new KGpioSerial4Record{}),
      pins{KGpioBasic(clock), KGpioBasic(strobe), KGpioBasic(dataOut), KGpioBasic(dataIn)} {
    for (int i = 0; i < 4; ++i)
        record->pins[i] = pins[i].Descriptor();
}

KGpioSerial4::~KGpioSerial4() {
    delete record;
}

int KGpioSerial4::Run(unsigned long request, uint32_t count, uint8_t* data, const char* error) {
    record->count = count;
    record->data = data;
    if (board::KDeviceNode::Current().Ioctl(KGpioBridge::node, request, record) != 0) {
        Error(error);
        return -1;
    }
    return 0;
}

KGpioTxRx::KGpioTxRx()
    : KGpioSerial4(KGpioBasic::CpldCmdClock, KGpioBasic::CpldCmdFSync, KGpioBasic::CpldCmdDataTx,
                   KGpioBasic::CpldCmdDataRx) {}

int KGpioTxRx::Transfer(uint32_t bytes, uint8_t* data) {
    return Run(KGPIO_IOC_SERIAL_TXRX, bytes, data, "cmd serialize txrx error");
}

namespace {
std::mutex sharedTxRxLock;
KGpioTxRx* sharedTxRx = nullptr;
}  // namespace

KGpioTxRx& KGpioTxRx::GpioTxRx() {
    std::lock_guard<std::mutex> hold(sharedTxRxLock);
    if (!sharedTxRx)
        sharedTxRx = new KGpioTxRx();
    return *sharedTxRx;
}

bool KGpioTxRx::SharedExists() {
    std::lock_guard<std::mutex> hold(sharedTxRxLock);
    return sharedTxRx != nullptr;
}

void KGpioTxRx::DeleteShared() {
    std::lock_guard<std::mutex> hold(sharedTxRxLock);
    delete sharedTxRx;
    sharedTxRx = nullptr;
}

KGpioSpi::KGpioSpi()
    : KGpioSerial4(KGpioBasic::CpuSpi_CLK, KGpioBasic::CpuSpi_CS, KGpioBasic::CpuSpi_MOSI,
                   KGpioBasic::CpuSpi_MISO) {}

int KGpioSpi::Transfer(uint32_t words, uint16_t* data) {
    return Run(KGPIO_IOC_SERIAL_SPI, words, reinterpret_cast<uint8_t*>(data),
               "cmd serialize spi error");
}

namespace {
std::mutex sharedSpiLock;
KGpioSpi* sharedSpi = nullptr;
}  // namespace

KGpioSpi& KGpioSpi::GpioSpi() {
    std::lock_guard<std::mutex> hold(sharedSpiLock);
    if (!sharedSpi)
        sharedSpi = new KGpioSpi();
    return *sharedSpi;
}

void KGpioSpi::DeleteShared() {
    std::lock_guard<std::mutex> hold(sharedSpiLock);
    delete sharedSpi;
    sharedSpi = nullptr;
}
