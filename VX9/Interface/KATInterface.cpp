#include "VX9/Interface/KATInterface.h"

#include <algorithm>
#include <cstring>

#include "VX9/Interface/KATBridge.h"

namespace {
void PutWord(uint8_t* at, uint32_t value) {
    for (int n = 0; n < 4; ++n)
        at[n] = static_cast<uint8_t>(value >> (8 * n));
}
uint32_t Word(const uint8_t* at) {
    return static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<uint32_t>(at[3]) << 24;
}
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
      threads(*this, [this] { return Cycle(); }, RequestEveryPasses, [this] { return IsGone(); }) {}

KATInterface::~KATInterface() {
    StopCommunication();
}

int KATInterface::PackCRC(uint8_t* packet, uint16_t type, uint16_t length) {
    PutWord(packet, static_cast<uint32_t>(type) << 16 | length);
    PutWord(packet + 4, Sum(packet));
    return PacketHeader + length;
}

bool KATInterface::CheckCRC(const uint8_t* packet) {
    return Word(packet + 4) == Sum(packet);
}

void KATInterface::SetBridge(KBridge* owner, std::unique_ptr<KBridgeContext> made) {
    KInterface::SetBridge(owner, std::move(made));
    SizeBuffers(Layout().usbCommandBytes);
    events.assign(std::max<size_t>(Layout().usbCommandBytes, 1) + 1, 0xAA);
}

void KATInterface::ReadIntfName() {
    for (int n = 0; n < 101 && GetIntfName().empty() && !IsStopped(); ++n) {
        auto request = std::make_unique<uint8_t[]>(2);
        request[0] = 1;
        request[1] = 0x23;
        AddCommand(std::move(request));
        Pause(static_cast<uint32_t>(n + 1));
    }
}

void KATInterface::SendFile(const char*) {
    throw KNotImplementedException("Function %s not implemented", "KATInterface::SendFile");
}

int KATInterface::Update() {
    RequestUpdate();
    return CycleDone;
}

bool KATInterface::CheckDSPState() {
    auto* usb = dynamic_cast<KATBridge*>(bridge);
    return usb && context && usb->PingDevice(context.get(), 500) == 0;
}

void KATInterface::StartCommunication() {
    if (threads.Running())
        return;
    if (!(device && device->SkipsDspCheck()) && !CheckDSPState())
        throw KBaseInterfaceException(this, "QATUSB: device not interrupted");
    SetStopped(false);
    threads.Start();
}

void KATInterface::StopCommunication() {
    SetStopped(true);
    threads.Stop();
}

int KATInterface::ProcessUSBResponse(uint16_t type) {
    if (type & 0x20)
        Warning("CRC error in last sent buffer");
    if (type & 0x40)
        Warning("Frame size error in last sent buffer");
    if (type & 0x80)
        Warning("Protocol error in last sent buffer");
    return type & 0x0F;
}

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
            if (bytes.empty())
                return true;
            LogCommands(bytes);
            std::vector<uint8_t> packet(PacketHeader + bytes.size());
            std::memcpy(packet.data() + PacketHeader, bytes.data(), bytes.size());
            const int size = PackCRC(packet.data(), CommandPacket, static_cast<uint16_t>(bytes.size()));
            KAccessHold hold(*this);
            const int written = bridge->WriteBuffer(context.get(), 0, packet.data(), size);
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
        if (!Active()) {
            readFailures = 0;
            return CycleNoFrame;
        }
        if (readFailures++ > MaxFailures && !gone.exchange(true))
            Warning("USB read fail, device unplugged?");
        Pause(1);
        return CycleNoFrame;
    }
    readFailures = 0;
    // A board that is not active keeps its commands for later.
    if (!Active())
        return CycleNoFrame;
    const bool sent = answer == 0 ? SendUsbCommands() : true;
    if (eventLength > 0)
        AddEventBuffer(events.data());
    return sent ? CycleDone : CycleWriteFailed;
}
