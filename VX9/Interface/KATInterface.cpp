/*
 * Exchanges packets with a USB board: a word of type and length, a word with a sum, then the
 * payload. In operation the threads run Cycle, which asks for events, sends queued commands when
 * the answer allows it and passes the events on. The other path loads firmware: SendFile brings
 * the board into its bootloader, DownloadRecords feeds it the hex file record by record, and a
 * rescan gives the interface a new context. A request and its answer share one access hold, so
 * that no other holder's exchange comes between them.
 */
#include "VX9/Interface/KATInterface.h"

#include <algorithm>
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "VX9/Interface/KATBridge.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {
// Lowest byte first, whatever the byte order of the host: 0x12345678 is stored as 78 56 34 12.
void PutWord(uint8_t* at, uint32_t value) {
    for (int n = 0; n < 4; ++n)
        at[n] = static_cast<uint8_t>(value >> (8 * n));
}
uint32_t Word(const uint8_t* at) {
    // The top byte is widened before its shift, because 0x80 or more would reach the sign bit of
    // an int.
    return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<uint32_t>(at[3]) << 24;
}
// An additive sum, not a polynomial CRC: the header word as a number plus each payload byte. Type
// 2 with the single byte 5 gives 0x00020001 + 5 = 0x00020006. The length is taken from the packet,
// so that many bytes must be present.
uint32_t Sum(const uint8_t* packet) {
    const uint32_t header = Word(packet);
    uint32_t sum = header;
    for (uint32_t n = 0; n < (header & 0xFFFF); ++n)
        sum += packet[KATInterface::PacketHeader + n];
    return sum;
}
}  // namespace

KATInterface::KATInterface(rozozi::KClock* clock)
    : KInterface(1, clock),
      threads(*this, [this] { return Cycle(); }, KInterfaceThreads::UsbLevels, RequestEveryPasses,
              [this] { return IsGone(); }) {}

KATInterface::~KATInterface() {
    // The threads call back into this object, so they have to stop before its members are
    // destroyed.
    StopCommunication();
}

// The payload must already stand behind the header. The header word is written before the sum,
// which reads the length from it. Returns the size of the whole packet.
int KATInterface::PackCRC(uint8_t* packet, uint16_t type, uint16_t length) {
    PutWord(packet, static_cast<uint32_t>(type) << 16 | length);
    PutWord(packet + 4, Sum(packet));
    return PacketHeader + length;
}

// The caller first has to compare the length field with the bytes received, as ReadEvents and
// BootLoaderCheckCRC do, because the sum runs over that many bytes.
bool KATInterface::CheckCRC(const uint8_t* packet) {
    return Word(packet + 4) == Sum(packet);
}

void KATInterface::SetBridge(KBridge* owner, std::unique_ptr<KBridgeContext> made) {
    KInterface::SetBridge(owner, std::move(made));
    SizeBuffers(Layout().usbCommandBytes);
    // One byte more than the layout's command size and at least 2: a size of 0 gives 2, a size of
    // 512 gives 513. ReadEvents zeroes the buffer before each copy, so a zero follows even a block
    // of full size.
    events.assign(std::max<size_t>(Layout().usbCommandBytes, 1) + 1, 0xAA);
}

void KATInterface::ReadIntfName() {
    // Repeats the query until the name is known, with a pause that grows by one each time: 1, 2,
    // up to 101, or 5151 in all. The name is not set here but has to appear meanwhile; a stop or
    // the last try ends the loop with the name still empty.
    for (int n = 0; n < 101 && GetIntfName().empty() && !IsStopped(); ++n) {
        auto request = std::make_unique<uint8_t[]>(2);
        request[0] = 1;
        request[1] = 0x23;
        AddCommand(std::move(request));
        Pause(static_cast<uint32_t>(n + 1));
    }
}

// Bytes beyond the payload are accepted, missing ones are not: a reply that announces 4 payload
// bytes and brings 1 is refused.
bool KATInterface::BootLoaderCheckCRC(const uint8_t* packet, int received) {
    if (received < PacketHeader)
        return false;
    if (static_cast<int>(Word(packet) & 0xFFFF) > received - PacketHeader)
        return false;  // a sum over bytes that never arrived
    return CheckCRC(packet);
}

// Works on whole pairs of digits, so empty or odd text gives 0. The text 1a gives 26; a character
// that is no hex digit counts as 0, and beyond eight digits the first ones are shifted out.
uint32_t KATInterface::HexToNum(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0)
        return 0;
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        value = value << 4 | digit;
    }
    return value;
}

// The bytes of a good record, its checksum included, add up to 0 modulo 256: those of :00000001FF
// give 0x100. The line must come without its line end, or the digits would not pair up.
bool KATInterface::iHexCheckCrc(const std::string& line) {
    if (line.size() < 3 || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return false;
    uint32_t sum = 0;
    for (size_t at = 1; at + 1 < line.size(); at += 2)
        sum += HexToNum(line.substr(at, 2));
    // A line whose checksum merely repeats its sum is a corrupted one.
    return (sum & 0xFF) == 0;
}

int KATInterface::BootTransfer(uint16_t type, const std::vector<uint8_t>& data,
                               const char* writeFailure, std::array<uint8_t, BootReply>& reply) {
    std::vector<uint8_t> packet(PacketHeader + data.size());
    std::copy(data.begin(), data.end(), packet.begin() + PacketHeader);
    const int size = BootloaderPackageData(type, static_cast<uint16_t>(data.size()), packet.data());
    KAccessHold hold(*this);
    if (bridge->WriteBuffer(context.get(), 0, packet.data(), size) != size)
        throw KBaseInterfaceException(this, "%s", writeFailure);
    // An incomplete write throws, but the count of the read is handed back as it is, errors
    // included, for the caller to compare with PacketHeader.
    return bridge->ReadBuffer(context.get(), 0, reply.data(), BootReply);
}

void KATInterface::BootExchange(uint16_t type, const std::vector<uint8_t>& data,
                                const KBootTexts& texts) {
    std::array<uint8_t, BootReply> reply{};
    const int read = BootTransfer(type, data, texts.write, reply);
    // The order matters: the sum can be checked only when a header arrived, and the status counts
    // only when the sum is right.
    if (read < PacketHeader)
        throw KBaseInterfaceException(this, "%s", texts.size);
    if (!BootLoaderCheckCRC(reply.data(), read))
        throw KBaseInterfaceException(this, "%s", texts.sum);
    // A reply without payload counts as success; otherwise its first byte is the status, and 0
    // means success.
    const int status = (Word(reply.data()) & 0xFFFF) > 0 ? reply[PacketHeader] : 0;
    // This text is itself the format and needs its one %i, while the other texts are printed
    // through %s.
    if (status != 0)
        throw KBaseInterfaceException(this, texts.status, status);
}

// Walks an Intel HEX file and checks each record before using it. Data records go to the board as
// they are read, so a bad line stops the download after the blocks before it have been sent.
void KATInterface::DownloadRecords(FILE* file) {
    static constexpr KBootTexts kStore{
        "QATUSB: write failed, sending firmware block",
        "QATUSB: write failed while confirmating delivery of last firmware block (size)",
        "QATUSB: write failed while confirmating delivery of last firmware block (crc)",
        "QATUSB: bootloader returns failure in last sent block (%i)"};
    static constexpr KBootTexts kStart{"QATUSB: firmware initialization fail",
                                       "QATUSB: firmware boot confirmation fail (size)",
                                       "QATUSB: firmware boot confirmation fail (crc)",
                                       "QATUSB: bootloader returns fail to boot firmware (%i)"};
    // 49 characters at a time: a record carries at most 18 data bytes.
    char buffer[50];
    // The upper half applies to the data records after it until another type 4 record replaces it.
    // The start address is kept for the end record and stays 0 without a type 5 record.
    uint32_t upper = 0;
    uint32_t start = 0;
    while (KHostSystem::ReadLine(buffer, sizeof buffer, file)) {
        const std::string line(buffer);
        if (line.size() < 12)
            throw KBaseInterfaceException(this, "QATUSB: invalid firmware line (header)");
        if (line[0] != ':')
            throw KBaseInterfaceException(this, "QATUSB: invalid firmware line (:)");
        const uint32_t count = HexToNum(line.substr(1, 2));
        // Twelve characters surround the data: the colon, eight digits of count, address and type,
        // two of checksum and the line end. A record of 16 bytes thus has 44 characters, and the
        // last record needs its line end too.
        if (line.size() != 2 * count + 12)
            throw KBaseInterfaceException(this, "QATUSB: invalid firmware line (size)");
        if (line.size() % 2 != 0)
            throw KBaseInterfaceException(this, "QATUSB: invalid firmware line (size 2)");
        if (!iHexCheckCrc(line.substr(0, line.size() - 1)))
            throw KBaseInterfaceException(this, "QATUSB: invalid firmware line (crc)");
        const uint32_t type = HexToNum(line.substr(7, 2));
        if (type == 0x00) {
            // With upper at 0x0800 and an offset of 0x1000 the address is 0x08001000. The block
            // sent is this address, lowest byte first, followed by the data bytes.
            const uint32_t address = upper << 16 | HexToNum(line.substr(3, 4));
            std::vector<uint8_t> data(4 + count);
            PutWord(data.data(), address);
            for (uint32_t n = 0; n < count; ++n)
                data[4 + n] = static_cast<uint8_t>(HexToNum(line.substr(9 + 2 * n, 2)));
            BootExchange(BootStore, data, kStore);
        } else if (type == 0x04) {
            upper = HexToNum(line.substr(9, 4));
        } else if (type == 0x05) {
            start = HexToNum(line.substr(9, 8));
        } else if (type == 0x01) {
            // Only the end record asks the bootloader to start the firmware; lines after it are
            // not read.
            std::vector<uint8_t> data(4);
            PutWord(data.data(), start);
            BootExchange(BootStart, data, kStart);
            return;
        }
    }
    // Reached when the file ends without an end record: blocks may have been stored, but no start
    // was requested.
    throw KBaseInterfaceException(this, "QATUSB: firmware not initialized, firmware file may be corrupt");
}

void KATInterface::SendFile(const char* path) {
    auto* usb = dynamic_cast<KATBridge*>(bridge);
    auto* board = dynamic_cast<KMixerDevice*>(device);
    if (!usb || !board || !context)
        throw KBaseInterfaceException(this, "QATUSB: no USB board to download the firmware to");
    // The ping decides where to begin: 0 means that the application runs and the board must first
    // restart into its bootloader, 4 that it is already there.
    const int running = usb->PingDevice(context.get(), 500);
    if (running == 1)
        throw KBaseInterfaceException(this, "QATUSB: unknow firmware running");
    if (running == 0) {
        usb->Reset(board->GetBoardHandle(), true);
        // The rescan replaces the context member through its reference, so no pointer to the old
        // context may be kept across it. It blocks for up to 50 seconds.
        if (!usb->ReScanDevice(board->GetVpdImage(), context, board))
            throw KBaseInterfaceException(this, "QATUSB: device not found after bootloader sequence");
    }
    if (usb->PingDevice(context.get(), 500) != 4)
        throw KBaseInterfaceException(this, "QATUSB: can't initialize device's bootloader");
    // The deleter closes the file on each throw below and is not called for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(path ? fopen(path, "r") : nullptr, fclose);
    if (!file)
        throw KBaseInterfaceException(this, "Firmware file not found.[%s]", path ? path : "");

    std::array<uint8_t, BootReply> reply{};
    const int read =
        BootTransfer(BootVersion, {}, "QATUSB: error asking bootloader version request", reply);
    if (read < PacketHeader)
        throw KBaseInterfaceException(this, "QATUSB: error reading bootload version reply");
    // The reply must carry exactly one payload byte, the version, and only version 1 is accepted.
    if ((Word(reply.data()) & 0xFFFF) != 1 || read < PacketHeader + 1)
        throw KBaseInterfaceException(this, "QATUSB: error reading bootload version");
    if (reply[PacketHeader] != 1)
        throw KBaseInterfaceException(this, "QATUSB: bootloader not supported");

    DownloadRecords(file.get());
    // The soft stop closes the handle used for the download; the board is then looked up again by
    // its identification image and gets a fresh context.
    usb->StopDevice(board->GetBoardHandle(), false);
    if (!usb->ReScanDevice(board->GetVpdImage(), context, board))
        throw KBaseInterfaceException(this, "QATUSB: device not found after firmware initialization");
}

// Places the request and returns CycleDone in any case; the result says nothing about an exchange
// with the board.
int KATInterface::Update() {
    RequestUpdate();
    return CycleDone;
}

// True only when the application firmware answers; a board in its bootloader gives false, as does
// a missing context.
bool KATInterface::CheckDSPState() {
    auto* usb = dynamic_cast<KATBridge*>(bridge);
    return usb && context && usb->PingDevice(context.get(), 500) == 0;
}

void KATInterface::StartCommunication() {
    // A second start is a no-op, without another ping.
    if (threads.Running())
        return;
    if (!(device && device->SkipsDspCheck()) && !CheckDSPState())
        throw KBaseInterfaceException(this, "QATUSB: device not interrupted");
    // Cleared before the threads start, so that they do not meet the stop flag of an earlier run.
    SetStopped(false);
    threads.Start();
}

void KATInterface::StopCommunication() {
    // The flag goes first, so that loops testing it, such as the one in ReadIntfName, can end.
    SetStopped(true);
    threads.Stop();
}

// The upper bits report on the last packet sent and are only logged; the low four carry the
// answer. A type of 0x21 logs the CRC error and returns 1.
int KATInterface::ProcessUSBResponse(uint16_t type) {
    if (type & 0x20)
        Warning("CRC error in last sent buffer");
    if (type & 0x40)
        Warning("Frame size error in last sent buffer");
    if (type & 0x80)
        Warning("Protocol error in last sent buffer");
    return type & 0x0F;
}

// Returns 0 when commands may follow, 3 when they have to wait and -1 without a usable answer.
// After -1 the event buffer and its length still hold the previous block, so the caller must not
// pass them on.
int KATInterface::ReadEvents() {
    if (!bridge || !context)
        return -1;
    uint8_t request[PacketHeader];
    PackCRC(request, EventRequest, 0);
    int read = 0;
    {
        KAccessHold hold(*this);
        const int written = bridge->WriteBuffer(context.get(), 0, request, PacketHeader);
        if (written != PacketHeader) {
            Warning("error: bulk write failed in command request %i", written);
            return -1;
        }
        // Overwrites the previous answer, so that bytes which fail to arrive cannot be taken from
        // it.
        incoming.fill(0x99);
        read = bridge->ReadBuffer(context.get(), 0, incoming.data(), MaxPacket);
    }
    if (read < PacketHeader) {
        Warning("error: bulk read failed in command size request %i", read);
        return -1;
    }
    const uint32_t header = Word(incoming.data());
    const int answer = ProcessUSBResponse(static_cast<uint16_t>(header >> 16));
    const uint32_t length = header & 0xFFFF;
    // The length is held against the limit and the bytes read before it is used, because the sum
    // and the copy below run over that many bytes.
    if ((answer != 1 && answer != 2) || length > MaxCommandBytes() ||
        static_cast<uint32_t>(read) != PacketHeader + length) {
        Warning("Error receiving evet buffer, unknow response");
        return -1;
    }
    if (!CheckCRC(incoming.data())) {
        Warning("Invalid CRC in event buffer");
        return -1;
    }
    std::fill(events.begin(), events.end(), 0);
    std::memcpy(events.data(), incoming.data() + PacketHeader, length);
    eventLength = static_cast<uint16_t>(length);
    return answer == 1 ? 3 : 0;
}

bool KATInterface::SendUsbCommands() {
    return SendQueued(
        [this](const std::vector<uint8_t>& bytes) {
            // An empty block counts as sent, without a transfer.
            if (bytes.empty())
                return true;
            LogCommands(bytes);
            std::vector<uint8_t> packet(PacketHeader + bytes.size());
            std::memcpy(packet.data() + PacketHeader, bytes.data(), bytes.size());
            const int size = PackCRC(packet.data(), CommandPacket, static_cast<uint16_t>(bytes.size()));
            KAccessHold hold(*this);
            const int written = bridge->WriteBuffer(context.get(), 0, packet.data(), size);
            // A short write counts as a failure, just like an error code.
            if (written != size) {
                Warning("error: bulk write failed in command write %i", written);
                return false;
            }
            return true;
        },
        "QATUSB: command buffer overflow");
}

int KATInterface::Cycle() {
    SignalStarted();
    const int answer = ReadEvents();
    if (answer < 0) {
        // Failures of an inactive board are not counted, so it is never reported as unplugged.
        if (!Active()) {
            readFailures = 0;
            return CycleNoFrame;
        }
        // The count is compared before it is raised: with a limit of 3, the fifth failure in a row
        // would be the first to pass. The exchange lets the warning out only once.
        if (readFailures++ > MaxFailures && !gone.exchange(true))
            Warning("USB read fail, device unplugged?");
        // Keeps a board that fails immediately from being polled without rest.
        Pause(1);
        return CycleNoFrame;
    }
    readFailures = 0;
    // A board that is not active keeps its commands for later.
    if (!Active())
        return CycleNoFrame;
    // An answer of 3 holds the commands back, and the pass still counts as good.
    const bool sent = answer == 0 ? SendUsbCommands() : true;
    // Events are passed on even when the command write failed; the result reports that failure
    // afterwards.
    if (eventLength > 0)
        AddEventBuffer(events.data());
    return sent ? CycleDone : CycleWriteFailed;
}
