#include "board/Arch/DaVinci/KDeviceMarshal.h"

#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "kgpio.h"

namespace board {

namespace {

constexpr uint32_t kNull = 0xFFFFFFFFu;
constexpr size_t kNoField = std::numeric_limits<size_t>::max();

// One pointer of a record: where it is and how wide, the u32 field that
// counts its units (or a fixed size), the unit's bytes, whether the driver
// writes it and whether it reads it. A buffer the driver only writes goes
// out as zeros of its size: what it held before is none of the device's
// business (and is often not initialised at all).
struct KPointerRow {
    size_t pointer;
    size_t pointerSize;
    size_t count;
    size_t unitBytes;
    bool written;
    bool read = true;
};

struct KRequestRow {
    unsigned long request;
    size_t recordSize;
    std::vector<KPointerRow> pointers;
};

#define POINTER(type, field) offsetof(type, field), sizeof(type::field)
#define COUNT(type, field) offsetof(type, field)

const std::vector<KRequestRow>& Rows() {
    // Never destroyed: the board application ends by exit() from its reset
    // timer while its other threads and the exit handlers still reach devices.
    static const std::vector<KRequestRow>& rows = *new const std::vector<KRequestRow>([] {
        std::vector<KRequestRow> table;
        for (unsigned long pin :
             {KGPIO_IOC_CONFIGURE, KGPIO_IOC_FREE, KGPIO_IOC_GET, KGPIO_IOC_SET})
            table.push_back({pin, sizeof(KgpioDescriptor), {}});
        for (auto [request, unit] : {std::pair{KGPIO_IOC_SERIAL_TXRX, size_t(1)},
                                     std::pair{KGPIO_IOC_SERIAL_SPI, size_t(2)}}) {
            KRequestRow row{request, sizeof(KGpioSerial4Record), {}};
            for (size_t i = 0; i < 4; ++i)
                row.pointers.push_back({offsetof(KGpioSerial4Record, pins) + i * sizeof(void*),
                                        sizeof(void*), kNoField, sizeof(KgpioDescriptor), true});
            row.pointers.push_back(
                {POINTER(KGpioSerial4Record, data), COUNT(KGpioSerial4Record, count), unit, true});
            table.push_back(row);
        }
        table.push_back(
            {KMCASP_BURST_RW,
             sizeof(KMcaspBurstRecord),
             {{POINTER(KMcaspBurstRecord, sendData), COUNT(KMcaspBurstRecord, length), 1, false},
              {POINTER(KMcaspBurstRecord, replyData), COUNT(KMcaspBurstRecord, length), 1, true,
               false}}});
        // The serial port's slot geometry (the audio daemon's first request):
        // a plain record.
        table.push_back({KMCASP_CONFIGURE, sizeof(KmcaspConfig), {}});
        table.push_back(
            {KMCASP_GPIO_RW,
             sizeof(KMcaspGpioRecord),
             {{POINTER(KMcaspGpioRecord, data), COUNT(KMcaspGpioRecord, length), 1, false}}});
        // The packet engine's commands of the audio port: plain records.
        for (auto [request, size] : {std::pair{KMCASP_PRU_START, sizeof(KmcaspPruConfig)},
                                     std::pair{KMCASP_PRU_PAUSE, sizeof(KmcaspPruConfig)},
                                     std::pair{KMCASP_PRU_STATUS, sizeof(KmcaspPruStatus)}})
            table.push_back({request, size, {}});
        table.push_back({KPOL_CONFIGURE,
                         sizeof(KPolHeaderRecord),
                         {{POINTER(KPolHeaderRecord, headerData),
                           COUNT(KPolHeaderRecord, headerLength), 1, false}}});
        // The flash partition's geometry: a plain record back.
        table.push_back({MEMGETINFO, sizeof(mtd_info_user), {}});
        table.push_back({SPI_IOC_WR_MODE, 1, {}});
        table.push_back({SPI_IOC_WR_LSB_FIRST, 1, {}});
        table.push_back({SPI_IOC_WR_BITS_PER_WORD, 1, {}});
        table.push_back({SPI_IOC_WR_MAX_SPEED_HZ, 4, {}});
        table.push_back(
            {SPI_IOC_MESSAGE(1),
             sizeof(spi_ioc_transfer),
             {{POINTER(spi_ioc_transfer, tx_buf), COUNT(spi_ioc_transfer, len), 1, false},
              {POINTER(spi_ioc_transfer, rx_buf), COUNT(spi_ioc_transfer, len), 1, true, false}}});
        return table;
    }());
    return rows;
}

#undef POINTER
#undef COUNT

const KRequestRow* Find(unsigned long request) {
    for (const KRequestRow& row : Rows())
        if (row.request == request)
            return &row;
    return nullptr;
}

uintptr_t PointerAt(const uint8_t* record, const KPointerRow& row) {
    uint64_t value = 0;
    memcpy(&value, record + row.pointer, row.pointerSize);  // little-endian host
    return uintptr_t(value);
}

void SetPointer(uint8_t* record, const KPointerRow& row, const void* pointer) {
    const uint64_t value = uint64_t(uintptr_t(pointer));
    memset(record + row.pointer, 0, row.pointerSize);
    memcpy(record + row.pointer, &value, std::min(row.pointerSize, sizeof value));
}

size_t Bytes(const uint8_t* record, const KPointerRow& row) {
    if (row.count == kNoField)
        return row.unitBytes;
    uint32_t count = 0;
    memcpy(&count, record + row.count, sizeof count);
    return size_t(count) * row.unitBytes;
}

// Little-endian writer and bounds-checked reader of the datagrams.
void Put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

void PutBlobs(std::string& out, const std::vector<std::optional<std::string>>& blobs) {
    Put32(out, uint32_t(blobs.size()));
    for (const auto& blob : blobs) {
        Put32(out, blob ? uint32_t(blob->size()) : kNull);
        if (blob)
            out += *blob;
    }
}

class KReader {
public:
    explicit KReader(const std::string& data) : data(data) {}
    bool Get32(uint32_t& value) {
        if (data.size() - at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(data[at + i])) << (8 * i);
        at += 4;
        return true;
    }
    bool GetBlobs(std::vector<std::optional<std::string>>& blobs) {
        uint32_t count = 0;
        if (!Get32(count) || count > (data.size() - at) / 4)
            return false;
        blobs.clear();
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            if (!Get32(length))
                return false;
            if (length == kNull) {
                blobs.emplace_back();
                continue;
            }
            if (data.size() - at < length)
                return false;
            blobs.emplace_back(data.substr(at, length));
            at += length;
        }
        return at == data.size();
    }

private:
    const std::string& data;
    size_t at = 0;
};

// A vector burst's record points at an array of records that point at
// buffers: blobs are the record, the array, then per vector its send bytes
// and its reply buffer (null where the vector has none), pointers as 0.
constexpr uint32_t kMaxVectors = 64;

std::string Blob(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// The records without their pointers are built field by field on zeroed
// bytes: their padding is no stack garbage of this process on the link.
KMcaspBurstVectorRecord BareRecord(const KMcaspBurstVectorRecord& record) {
    KMcaspBurstVectorRecord bare;
    memset(&bare, 0, sizeof bare);
    bare.count = record.count;
    bare.delay = record.delay;
    bare.clockMaster = record.clockMaster;
    return bare;
}

std::vector<KMcaspVectorRecord> BareVectors(const KMcaspVectorRecord* vectors, uint32_t count) {
    std::vector<KMcaspVectorRecord> bare(count);
    if (count != 0)
        memset(bare.data(), 0, count * sizeof(KMcaspVectorRecord));
    for (uint32_t i = 0; i < count; ++i)
        bare[i].length = vectors[i].length;
    return bare;
}

void PackVectors(const KMcaspBurstVectorRecord& record, KDeviceMessage& message) {
    const KMcaspBurstVectorRecord bare = BareRecord(record);
    message.blobs = {Blob(&bare, sizeof bare)};
    const uint32_t count = record.vectors ? record.count : 0;
    const std::vector<KMcaspVectorRecord> vectors = BareVectors(record.vectors, count);
    message.blobs.emplace_back(Blob(vectors.data(), vectors.size() * sizeof(KMcaspVectorRecord)));
    for (uint32_t i = 0; i < count; ++i) {
        const KMcaspVectorRecord& vector = record.vectors[i];
        if (vector.sendData)
            message.blobs.emplace_back(Blob(vector.sendData, vector.length));
        else
            message.blobs.emplace_back();
        // The reply buffer is only written: its size goes, not its bytes.
        if (vector.replyData)
            message.blobs.emplace_back(std::string(vector.length, '\0'));
        else
            message.blobs.emplace_back();
    }
}

void UnpackVectors(KMcaspBurstVectorRecord& record, const KDeviceMessage& reply) {
    const uint32_t count = record.vectors ? record.count : 0;
    if (reply.blobs.size() != 2 + 2 * size_t(count))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const KMcaspVectorRecord& vector = record.vectors[i];
        const auto& written = reply.blobs[3 + 2 * i];
        if (vector.replyData && written)
            memcpy(vector.replyData, written->data(),
                   std::min<size_t>(written->size(), vector.length));
    }
}

void ServeVectors(KDeviceNode& nodes, const KDeviceMessage& request, KDeviceMessage& reply) {
    const auto& blobs = request.blobs;
    KMcaspBurstVectorRecord record{};
    if (blobs.size() < 2 || !blobs[0] || blobs[0]->size() != sizeof record || !blobs[1]) {
        reply.result = -EINVAL;
        return;
    }
    memcpy(&record, blobs[0]->data(), sizeof record);
    const size_t count = blobs[1]->size() / sizeof(KMcaspVectorRecord);
    if (record.count != count || count > kMaxVectors ||
        blobs[1]->size() != count * sizeof(KMcaspVectorRecord) || blobs.size() != 2 + 2 * count) {
        reply.result = -EINVAL;
        return;
    }
    std::vector<KMcaspVectorRecord> vectors(count);
    if (count)
        memcpy(vectors.data(), blobs[1]->data(), blobs[1]->size());
    std::vector<std::string> buffers(2 * count);
    for (size_t i = 0; i < count; ++i) {
        for (size_t side = 0; side < 2; ++side) {
            const auto& given = blobs[2 + 2 * i + side];
            // The driver moves as many bytes as the vector says.
            if (given && given->size() != vectors[i].length) {
                reply.result = -EINVAL;
                return;
            }
            if (given)
                buffers[2 * i + side] = *given;
        }
        vectors[i].sendData =
            blobs[2 + 2 * i] ? reinterpret_cast<const uint8_t*>(buffers[2 * i].data()) : nullptr;
        vectors[i].replyData =
            blobs[3 + 2 * i] ? reinterpret_cast<uint8_t*>(buffers[2 * i + 1].data()) : nullptr;
    }
    record.vectors = count ? vectors.data() : nullptr;
    reply.result = nodes.Ioctl(request.descriptor, request.request, &record);
    const KMcaspBurstVectorRecord bare = BareRecord(record);
    const std::vector<KMcaspVectorRecord> returned = BareVectors(vectors.data(), uint32_t(count));
    reply.blobs = {Blob(&bare, sizeof bare),
                   Blob(returned.data(), returned.size() * sizeof(KMcaspVectorRecord))};
    for (size_t i = 0; i < count; ++i) {
        reply.blobs.emplace_back();
        if (blobs[3 + 2 * i])
            reply.blobs.emplace_back(buffers[2 * i + 1]);
        else
            reply.blobs.emplace_back();
    }
}

// A push's payload, in a buffer of the most a push can take: the driver
// copies as many bytes as its stream says, and never reads past the buffer
// even when the caller's idea of the stream differs.
void ServePush(KDeviceNode& nodes, const KDeviceMessage& request, KDeviceMessage& reply) {
    if (request.blobs.size() != 1 ||
        (request.blobs[0] && request.blobs[0]->size() > kPacketPushBytes)) {
        reply.result = -EINVAL;
        return;
    }
    if (!request.blobs[0]) {
        reply.result = nodes.Ioctl(request.descriptor, request.request, nullptr);
        return;
    }
    std::string payload = *request.blobs[0];
    payload.resize(kPacketPushBytes, '\0');
    reply.result = nodes.Ioctl(request.descriptor, request.request, payload.data());
}

}  // namespace

std::string KDeviceMessage::EncodeRequest() const {
    std::string out;
    Put32(out, operation);
    Put32(out, uint32_t(descriptor));
    Put32(out, request);
    Put32(out, value);
    PutBlobs(out, blobs);
    return out;
}

std::string KDeviceMessage::EncodeReply() const {
    std::string out;
    Put32(out, uint32_t(uint64_t(result) & 0xFFFFFFFFu));
    Put32(out, uint32_t(uint64_t(result) >> 32));
    PutBlobs(out, blobs);
    return out;
}

bool KDeviceMessage::DecodeRequest(const std::string& datagram) {
    KReader in(datagram);
    uint32_t fd = 0;
    if (!in.Get32(operation) || !in.Get32(fd) || !in.Get32(request) || !in.Get32(value))
        return false;
    descriptor = int32_t(fd);
    return in.GetBlobs(blobs);
}

bool KDeviceMessage::DecodeReply(const std::string& datagram) {
    KReader in(datagram);
    uint32_t low = 0, high = 0;
    if (!in.Get32(low) || !in.Get32(high))
        return false;
    result = int64_t(uint64_t(high) << 32 | low);
    return in.GetBlobs(blobs);
}

bool KDeviceMarshal::Pack(unsigned long request, const void* record, KDeviceMessage& message) {
    if (request == KMCASP_BURST_VECTOR_RW) {
        PackVectors(*static_cast<const KMcaspBurstVectorRecord*>(record), message);
        return true;
    }
    const KRequestRow* row = Find(request);
    if (!row)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(record);
    std::string copy(reinterpret_cast<const char*>(bytes), row->recordSize);
    message.blobs.clear();
    for (const KPointerRow& pointer : row->pointers) {
        const uintptr_t address = PointerAt(bytes, pointer);
        memset(copy.data() + pointer.pointer, 0, pointer.pointerSize);
        if (address == 0)
            message.blobs.emplace_back();
        else if (!pointer.read)
            message.blobs.emplace_back(std::string(Bytes(bytes, pointer), '\0'));
        else
            message.blobs.emplace_back(
                std::string(reinterpret_cast<const char*>(address), Bytes(bytes, pointer)));
    }
    message.blobs.insert(message.blobs.begin(), copy);
    return true;
}

void KDeviceMarshal::Unpack(unsigned long request, void* record, const KDeviceMessage& reply) {
    if (request == KMCASP_BURST_VECTOR_RW) {
        UnpackVectors(*static_cast<KMcaspBurstVectorRecord*>(record), reply);
        return;
    }
    const KRequestRow* row = Find(request);
    if (!row || reply.blobs.size() != row->pointers.size() + 1 || !reply.blobs[0] ||
        reply.blobs[0]->size() != row->recordSize)
        return;
    auto* bytes = static_cast<uint8_t*>(record);
    std::vector<uintptr_t> mine;
    for (const KPointerRow& pointer : row->pointers)
        mine.push_back(PointerAt(bytes, pointer));
    memcpy(bytes, reply.blobs[0]->data(), row->recordSize);
    for (size_t i = 0; i < row->pointers.size(); ++i) {
        const KPointerRow& pointer = row->pointers[i];
        SetPointer(bytes, pointer, reinterpret_cast<void*>(mine[i]));
        const auto& blob = reply.blobs[i + 1];
        if (pointer.written && mine[i] && blob)
            memcpy(reinterpret_cast<void*>(mine[i]), blob->data(),
                   std::min(blob->size(), Bytes(bytes, pointer)));
    }
}

size_t KDeviceMarshal::PushBytes(const KPolHeaderRecord& header) {
    if (header.headerLength > header.packetSize)
        return 0;
    return std::min<size_t>(header.packetSize - header.headerLength, kPacketPushBytes);
}

void KDeviceMarshal::PackPush(const void* payload, size_t bytes, KDeviceMessage& message) {
    message.blobs.clear();
    if (payload)
        message.blobs.emplace_back(Blob(payload, bytes));
    else
        message.blobs.emplace_back();
}

void KDeviceMarshal::Serve(KDeviceNode& nodes, const KDeviceMessage& request,
                           KDeviceMessage& reply) {
    reply.blobs.clear();
    const auto blob = [&](size_t i) -> const std::string* {
        return i < request.blobs.size() && request.blobs[i] ? &*request.blobs[i] : nullptr;
    };
    switch (KDeviceOperation(request.operation)) {
        case KDeviceOperation::Open:
            reply.result = blob(0) ? nodes.Open(*blob(0), int(request.value)) : -EINVAL;
            return;
        case KDeviceOperation::Close:
            reply.result = nodes.Close(request.descriptor);
            return;
        case KDeviceOperation::Read: {
            if (request.value > kDeviceReadBytes) {
                reply.result = -EINVAL;
                return;
            }
            std::string buffer(request.value, '\0');
            reply.result = nodes.Read(request.descriptor, buffer.data(), buffer.size());
            buffer.resize(reply.result > 0 ? size_t(reply.result) : 0);
            reply.blobs.emplace_back(buffer);
            return;
        }
        case KDeviceOperation::Write:
            reply.result = blob(0)
                               ? nodes.Write(request.descriptor, blob(0)->data(), blob(0)->size())
                               : -EINVAL;
            return;
        case KDeviceOperation::Ioctl:
            if (request.request == KMCASP_BURST_VECTOR_RW) {
                ServeVectors(nodes, request, reply);
                return;
            }
            if (request.request == KPOL_PUSH_PACKET) {
                ServePush(nodes, request, reply);
                return;
            }
            break;
        default:
            reply.result = -EINVAL;
            return;
    }
    const KRequestRow* row = Find(request.request);
    if (!row) {
        reply.result = -ENOTTY;
        return;
    }
    if (request.blobs.size() != row->pointers.size() + 1 || !blob(0) ||
        blob(0)->size() != row->recordSize) {
        reply.result = -EINVAL;
        return;
    }
    std::string record = *blob(0);
    auto* bytes = reinterpret_cast<uint8_t*>(record.data());
    std::vector<std::string> buffers(row->pointers.size());
    for (size_t i = 0; i < row->pointers.size(); ++i) {
        const KPointerRow& pointer = row->pointers[i];
        const std::string* given = blob(i + 1);
        // The driver reads and writes as many bytes as the record says.
        if (given && given->size() != Bytes(bytes, pointer)) {
            reply.result = -EINVAL;
            return;
        }
        if (given)
            buffers[i] = *given;
        SetPointer(bytes, pointer, given ? buffers[i].data() : nullptr);
    }
    reply.result = nodes.Ioctl(request.descriptor, request.request, bytes);
    for (size_t i = 0; i < row->pointers.size(); ++i)
        SetPointer(bytes, row->pointers[i], nullptr);
    reply.blobs.emplace_back(record);
    for (size_t i = 0; i < row->pointers.size(); ++i) {
        if (row->pointers[i].written && blob(i + 1))
            reply.blobs.emplace_back(buffers[i]);
        else
            reply.blobs.emplace_back();
    }
}

}  // namespace board
