#pragma once
// The interface of a USB board: instead of sharing DSP memory it exchanges
// packets with the board's microcontroller over the bridge's bulk
// endpoints (header word: type in bits 16-31, data length in bits 0-15;
// then the sum of the header word and every data byte; both little-endian).
// Each cycle asks for the events (type 3); an answer of type 2 lets the
// host send its queued commands (type 4) in the same cycle. The cycle runs
// on the interface's own threads.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "VX9/Interface/KInterface.h"
#include "VX9/Interface/KInterfaceThreads.h"

class KATInterface : public KInterface {
public:
    static constexpr int PacketHeader = 8;
    static constexpr int MaxPacket = 512;
    static constexpr uint16_t EventRequest = 3;
    static constexpr uint16_t CommandPacket = 4;
    static constexpr int RequestEveryPasses = 2;  // a cycle every 16 ms

    explicit KATInterface(rozozi::KClock* clock = nullptr);
    ~KATInterface() override;

    // Takes the largest packet data from the descriptor ("CmdBufSize").
    void SetBridge(KBridge* bridge, std::unique_ptr<KBridgeContext> context) override;
    void IdentifyChip() override {}
    int GetDspType() override { return 2; }
    void SetIntfType(int, int) override {}
    void ReadIntfName() override;
    // Downloads the application firmware, an Intel HEX file, through the
    // board's bootloader: the board is restarted into it when the
    // application runs, each data record is stored at its address, the
    // end record starts the firmware, and the board is found again by its
    // identification image. Any failure throws KBaseInterfaceException and
    // leaves the board in its bootloader.
    void SendFile(const char* path) override;

    // The cycle runs on the request thread: this only asks for it.
    int Update() override;
    // One exchange with the board, answering as KInterface::Update.
    int Cycle();
    void RequestUpdate() override { threads.RequestCycle(); }
    void PulseDispatchHandle() override { threads.PulseDispatch(); }
    bool StopsAtIgnoredOverflow() const override { return false; }
    // "QATUSB: device not interrupted" when the board's application does
    // not answer the probe (unless the device skips the check).
    void StartCommunication() override;
    void StopCommunication() override;
    bool CheckDSPState() override;
    // Set after more than 51 failed reads of an active device.
    bool IsGone() const { return gone; }

    // The USB boards have no DSP memory on the host's side.
    bool ReadSingleData(uint32_t, uint16_t*) override { return false; }
    bool WriteSingleData(uint32_t, uint16_t) override { return false; }
    bool ReadBlock(uint32_t, uint16_t*, uint32_t) override { return false; }
    bool WriteBlock(uint32_t, const uint16_t*, uint32_t) override { return false; }
    uint32_t GetDspStatusAddress() const override { return 0; }

    // Writes the packet's header word and sum; answers its size.
    static int PackCRC(uint8_t* packet, uint16_t type, uint16_t length);
    static bool CheckCRC(const uint8_t* packet);

    // ---- Bootloader packets (the layout of the application's)
    static constexpr uint16_t BootStore = 1;
    static constexpr uint16_t BootStart = 2;
    static constexpr uint16_t BootVersion = 5;
    static constexpr int BootReply = 256;
    static int BootloaderPackageData(uint16_t type, uint16_t length, uint8_t* packet) {
        return PackCRC(packet, type, length);
    }
    // A reply of at least a header whose length fits what arrived and whose
    // sum holds.
    static bool BootLoaderCheckCRC(const uint8_t* packet, int received);

    // ---- Intel HEX
    // Hexadecimal digits, most significant first; an empty or odd-length
    // text gives 0 and any other character counts as a 0 digit.
    static uint32_t HexToNum(const std::string& text);
    // A record line without its line feed: the bytes after the colon must
    // add up to 0 modulo 256, checksum included.
    static bool iHexCheckCrc(const std::string& line);

protected:
    void CommandQueued() override { threads.RequestCycle(); }

private:
    // -1 no usable answer; 3 events only; 0 events and commands welcome.
    int ReadEvents();
    int ProcessUSBResponse(uint16_t type);
    bool SendUsbCommands();
    // One bootloader request and its reply; the texts name the failures.
    struct KBootTexts {
        const char* write;
        const char* size;
        const char* sum;
        const char* status;
    };
    void BootExchange(uint16_t type, const std::vector<uint8_t>& data, const KBootTexts& texts);
    // Sends one bootloader packet and reads its reply; answers the bytes read.
    int BootTransfer(uint16_t type, const std::vector<uint8_t>& data, const char* writeFailure,
                     std::array<uint8_t, BootReply>& reply);
    void DownloadRecords(FILE* file);
    bool Active() const { return device && device->IsReady(); }

    std::vector<uint8_t> events;
    uint16_t eventLength = 0;
    std::array<uint8_t, MaxPacket> incoming{};
    int readFailures = 0;
    std::atomic<bool> gone{false};
    KInterfaceThreads threads;
};
