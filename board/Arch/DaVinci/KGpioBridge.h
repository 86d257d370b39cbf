#pragma once
// The board's general-purpose pins over /dev/kgpio: single pins by their
// board name (KGpioBasic) and the two bit-serial links made of four pins
// (KGpioTxRx to the modem-control logic, KGpioSpi to the CPU-side echo
// canceller). The device opens with the first user and closes only in
// ReleaseResource, after the last one is gone.

#include <cstdint>
#include <mutex>

#include "kgpio.h"

class KGpioBridge {
public:
    KGpioBridge();
    virtual ~KGpioBridge();
    KGpioBridge(const KGpioBridge&) = delete;
    KGpioBridge& operator=(const KGpioBridge&) = delete;

    // Closes /dev/kgpio and unloads the driver; throws KBaseException
    // while pins are held.
    static void ReleaseResource();

    static int _Instances;
    static std::recursive_mutex _InstancesMutex;
    static bool _Constructed;
    // The descriptor of /dev/kgpio; -1 after a failed open.
    static int node;
};

void GpioDeviceOpen();
void GpioDeviceClose();

class KGpioBasic : public KGpioBridge {
public:
    enum Mapped : uint8_t {
        FpgaProgram,
        FpgaInit,
        FpgaGsmInit,
        FpgaDone,
        FpgaFwLoadClock,
        FpgaFwLoadData,
        CpldCmdClock,
        CpldCmdFSync,
        CpldCmdDataTx,
        CpldCmdDataRx,
        DspReset,
        DspRequest,
        DspReady,
        DspSelect,
        Ext_LED0,
        Ext_LED1,
        Cpu_LD1,
        Cpu_LD3,
        Cpu_Vec_ODE,
        Cpu_Vec_ID,
        CpuGsm_J1,
        CpuGsm_LD3,
        CpuGsm_LD4,
        CpuGsm_LD5,
        CpuGsm_LD6,
        CpuSpi_RST,
        CpuSpi_CS,
        CpuSpi_CLK,
        CpuSpi_MOSI,
        CpuSpi_MISO,
        MappedCount
    };

    // Configures the pin (a failure is logged; the pin object stays);
    // throws KBaseException "unknown KGpioBasic::Mapped" for an id outside
    // the table.
    explicit KGpioBasic(int id);
    ~KGpioBasic() override;

    int Set();
    int Clear();
    // The level, or 0xCDCDCDCD when the read failed (logged).
    uint32_t Read();
    KgpioDescriptor* Descriptor() { return descriptor; }
    const char* Name() const;

private:
    int Send(unsigned long request, uint32_t value, const char* what);

    KgpioDescriptor* descriptor = nullptr;
    Mapped id;
};

// The in-process form of KgpioSerial4: real pointers.
struct KGpioSerial4Record {
    KgpioDescriptor* pins[4];
    uint32_t count;
    uint8_t* data;
};

// Four pins and their record; Transfer replaces every unit sent by the one
// received.
class KGpioSerial4 {
public:
    KGpioSerial4(int clock, int strobe, int dataOut, int dataIn);
    virtual ~KGpioSerial4();

protected:
    int Run(unsigned long request, uint32_t count, uint8_t* data, const char* error);

    KGpioSerial4Record* record;
    KGpioBasic pins[4];
};

class KGpioTxRx : public KGpioSerial4 {
public:
    KGpioTxRx();
    int Transfer(uint32_t bytes, uint8_t* data);
    // The shared link to the modem-control logic, made on first use.
    static KGpioTxRx& GpioTxRx();
    // Whether the shared link exists, and its deletion (its four pins are
    // released); the next GpioTxRx makes a new one.
    static bool SharedExists();
    static void DeleteShared();
    // Puts the shared link in the handle; the release leaves it in place.
    static void Acquire(KGpioTxRx*& handle);
    static void Release(KGpioTxRx*& handle);
};

class KGpioSpi : public KGpioSerial4 {
public:
    KGpioSpi();
    int Transfer(uint32_t words, uint16_t* data);
    // The shared link to the echo canceller, made on first use.
    static KGpioSpi& GpioSpi();
    // Releases the shared link's pins (the next GpioSpi makes it again).
    static void DeleteShared();
};
