#include "swmgr/marvell.h"

#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

bool use_physical_port = false;

namespace {

const marvell_transport_t* installedTransport = nullptr;

constexpr uint8_t kRmuDestination[6] = {0x01, 0x50, 0x43, 0x00, 0x00, 0x00};
constexpr uint16_t kDsaEtherType = 0xDADA;
constexpr size_t kMinFrame = 60;
constexpr size_t kMaxFrameBeforeFcs = 508;
constexpr size_t kPayloadHeader = 6;
constexpr size_t kMaxWords = 120;

int Fail(int error) {
    errno = error;
    return error;
}

int Warn(int error, const char* text) {
    std::fputs(text, stderr);
    return Fail(error);
}

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, static_cast<uint16_t>(value >> 16));
    Put16(at + 2, static_cast<uint16_t>(value));
}

uint32_t Get32(const uint8_t* at) { return static_cast<uint32_t>(Get16(at)) << 16 | Get16(at + 2); }

// The answer to the request still in the payload buffer: our sequence
// number in the tag, the request's code, and a length the buffer holds.
bool AnswersRequest(const marvell_socket_t* sock, const uint8_t* frame, size_t length) {
    if (length < MARVELL_HEADER_SIZE + kPayloadHeader || length > kMaxFrameBeforeFcs)
        return false;
    return frame[19] == sock->sequence && Get16(frame + 26) == Get16(sock->payload + 4);
}

int PcapSend(void* context, const uint8_t* frame, size_t length) {
    auto* sock = static_cast<marvell_socket_t*>(context);
    if (pcap_sendpacket(sock->handle, frame, static_cast<int>(length)) != 0) {
        std::fprintf(stderr, "WARNING: pcap_sendpacket failed: %s.\n", pcap_geterr(sock->handle));
        return EIO;
    }
    return 0;
}

// The next captured frame within one read timeout. Immediate delivery
// leaves libpcap's own timeout unused, so the wait is a poll of its own.
const uint8_t* PcapNext(marvell_socket_t* sock) {
    pcap_pkthdr* header = nullptr;
    const u_char* frame = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        const int got = pcap_next_ex(sock->handle, &header, &frame);
        if (got == 1) {
            sock->header = *header;
            return frame;
        }
        if (got < 0 || pass == 1)
            break;
        pollfd wait{pcap_get_selectable_fd(sock->handle), POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0)
            break;
    }
    return nullptr;
}

int OpenPcap(const char* device, marvell_socket_t* sock) {
    sock->handle = pcap_create(device, sock->errbuf);
    if (sock->handle && (pcap_set_snaplen(sock->handle, MARVELL_FRAME_MAX) != 0 ||
                         pcap_set_promisc(sock->handle, 0) != 0 || pcap_set_timeout(sock->handle, 100) != 0 ||
                         pcap_set_immediate_mode(sock->handle, 1) != 0 || pcap_activate(sock->handle) < 0 ||
                         pcap_setnonblock(sock->handle, 1, sock->errbuf) != 0)) {
        std::snprintf(sock->errbuf, sizeof sock->errbuf, "%s", pcap_geterr(sock->handle));
        pcap_close(sock->handle);
        sock->handle = nullptr;
    }
    if (!sock->handle) {
        std::fprintf(stderr, "WARNING: pcap_open_live failed: %s.\n", sock->errbuf);
        return EINVAL;
    }
    sock->filter = static_cast<bpf_program*>(std::calloc(1, sizeof(bpf_program)));
    if (!sock->filter)
        return ENOMEM;
    if (pcap_compile(sock->handle, sock->filter,
                     "( ether src 02:00:00:FF:FF:55 or ether src 00:00:00:00:00:00 ) and ether proto 0xDADA", 1,
                     PCAP_NETMASK_UNKNOWN) != 0) {
        std::fprintf(stderr, "WARNING: pcap_compile failed: %s.\n", pcap_geterr(sock->handle));
        std::free(sock->filter);
        sock->filter = nullptr;
        return EFAULT;
    }
    if (pcap_setfilter(sock->handle, sock->filter) != 0) {
        std::fprintf(stderr, "WARNING: pcap_setfilter failed: %s.\n", pcap_geterr(sock->handle));
        return EFAULT;
    }
    std::strncpy(sock->device, device, sizeof sock->device - 1);
    sock->device[sizeof sock->device - 1] = '\0';
    ifreq request{};
    std::memcpy(request.ifr_name, sock->device, std::min(sizeof request.ifr_name, sizeof sock->device));
    request.ifr_name[sizeof request.ifr_name - 1] = '\0';
    const int fd = pcap_fileno(sock->handle);
    if (ioctl(fd, SIOCGIFINDEX, &request) != 0)
        return Warn(EFAULT, "WARNING: ioctl(2) SIOCGIFINDEX failed.\n");
    sock->ifindex = request.ifr_ifindex;
    if (ioctl(fd, SIOCGIFHWADDR, &request) != 0)
        return Warn(EFAULT, "WARNING: ioctl(2) SIOCGIFHWADDR failed.\n");
    std::memcpy(sock->frame_header + 6, request.ifr_hwaddr.sa_data, 6);
    return 0;
}

}  // namespace

void marvell_set_transport(const marvell_transport_t* transport) { installedTransport = transport; }

int marvell_open(const char* device, marvell_socket_t* sock) {
    std::memset(sock, 0, sizeof *sock);
    sock->frame_header = static_cast<uint8_t*>(std::calloc(1, 14));
    if (!sock->frame_header)
        return Fail(ENOMEM);
    std::memcpy(sock->frame_header, kRmuDestination, 6);
    Put16(sock->frame_header + 12, kDsaEtherType);

    int result = 0;
    if (installedTransport) {
        sock->transport = installedTransport;
        std::strncpy(sock->device, device, sizeof sock->device - 1);
        sock->device[sizeof sock->device - 1] = '\0';
        std::memcpy(sock->frame_header + 6, installedTransport->mac, 6);
    } else {
        result = OpenPcap(device, sock);
    }
    if (result == 0) {
        sock->payload = static_cast<uint8_t*>(std::calloc(1, MARVELL_PAYLOAD_MAX));
        if (!sock->payload)
            result = ENOMEM;
    }
    if (result != 0) {
        marvell_free(sock);
        return Fail(result);
    }
    sock->extra_attempts = 10;
    sock->attempt_pause = {0, 10000000};
    uint16_t target = 0;
    const char* chosen = std::getenv("SWMGR_DEVICE");
    if (chosen && strtouint16(chosen, &target, 0) != 0)
        target = 0;
    sock->switch_device = target;
    errno = 0;
    return 0;
}

void marvell_free(marvell_socket_t* sock) {
    if (sock->filter) {
        pcap_freecode(sock->filter);
        std::free(sock->filter);
        sock->filter = nullptr;
    }
    if (sock->handle) {
        pcap_close(sock->handle);
        sock->handle = nullptr;
    }
    std::free(sock->frame_header);
    sock->frame_header = nullptr;
    std::free(sock->payload);
    sock->payload = nullptr;
}

int marvell_send(marvell_socket_t* sock) {
    ++sock->sequence;
    sock->tag[0] = static_cast<uint8_t>(0x40 | (sock->switch_device & 0x1F));
    sock->tag[1] = 0xFA;
    sock->tag[2] = 0x0F;
    sock->tag[3] = sock->sequence;
    // A frame holds at most 508 bytes before its check sequence, so the
    // payload never more than its own buffer.
    size_t length = MARVELL_HEADER_SIZE + sock->payload_length;
    if (length > kMaxFrameBeforeFcs)
        return Fail(EOVERFLOW);

    uint8_t frame[MARVELL_FRAME_MAX] = {};
    std::memcpy(frame, sock->frame_header, 12);
    Put16(frame + 12, kDsaEtherType);
    std::memcpy(frame + 16, sock->tag, 4);
    Put16(frame + 20, kDsaEtherType);
    std::memcpy(frame + MARVELL_HEADER_SIZE, sock->payload, sock->payload_length);
    if (length < kMinFrame)
        length = kMinFrame;
    const uint32_t fcs = swmgr_crc32(frame, length);
    for (int i = 0; i < 4; ++i)
        frame[length + i] = static_cast<uint8_t>(fcs >> (8 * i));
    length += 4;

    const int result = sock->transport ? sock->transport->send(sock->transport->context, frame, length)
                                       : PcapSend(sock, frame, length);
    return result ? Fail(result) : 0;
}

int marvell_recv(marvell_socket_t* sock) {
    for (unsigned attempt = 0;; ++attempt) {
        const uint8_t* frame = nullptr;
        size_t length = 0;
        bool got = false;
        if (sock->transport) {
            got = sock->transport->next(sock->transport->context, &frame, &length) == 1;
        } else {
            frame = PcapNext(sock);
            if (frame && sock->header.len < sock->header.caplen)
                return Warn(EFAULT,
                            "WARNING: Bad pcap library, reporting wrong packet length. Refusing to continue..\n");
            got = frame != nullptr;
            length = sock->header.caplen;
        }
        // Frames of other requests, or too short or long for the buffer,
        // are passed over; the wait goes on within the attempts.
        if (got && AnswersRequest(sock, frame, length)) {
            sock->payload_length = static_cast<uint32_t>(length - MARVELL_HEADER_SIZE);
            std::memcpy(sock->payload, frame + MARVELL_HEADER_SIZE, sock->payload_length);
            return 0;
        }
        if (got)
            continue;
        if (attempt >= sock->extra_attempts)
            return Fail(EAGAIN);
        if (nanosleep(&sock->attempt_pause, nullptr) != 0)
            return Fail(EFAULT);
    }
}

int marvell_get_id(marvell_socket_t* sock) {
    std::memset(sock->payload, 0, 42);
    sock->payload_length = 42;
    if (marvell_send(sock) != 0 || marvell_recv(sock) != 0)
        return errno;
    if (Get16(sock->payload + 4) != MARVELL_REQ_GET_ID)
        return Fail(EIO);
    const uint16_t identity = Get16(sock->payload + 2);
    sock->product = identity >> 4;
    sock->revision = identity & 0xF;
    if (sock->product != 0x0171) {
        std::fprintf(stderr, "WARNING: Unsupported switch controller: 0x%04X, expected 0x0171.\n", sock->product);
        return Fail(EPROTO);
    }
    if (sock->revision != 2)
        std::fprintf(stderr, "WARNING: Switch revision 0x%02X wasn't tested and maybe incompatible.\n",
                     sock->revision);
    errno = 0;
    return 0;
}

uint32_t swmgr_crc32(const uint8_t* bytes, size_t length) {
    // The IEEE 802.3 nibble table with the initial value and the final
    // complement folded in, so that the running value starts at 0.
    static const uint32_t table[16] = {
        0x4DBDF21C, 0x500AE278, 0x76D3D2D4, 0x6B64C2B0, 0x3B61B38C, 0x26D6A3E8, 0x000F9344, 0x1DB88320,
        0xA005713C, 0xBDB26158, 0x9B6B51F4, 0x86DC4190, 0xD6D930AC, 0xCB6E20C8, 0xEDB71064, 0xF0000000};
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = (crc >> 4) ^ table[(crc ^ bytes[i]) & 0xF];
        crc = (crc >> 4) ^ table[(crc ^ (bytes[i] >> 4)) & 0xF];
    }
    return crc;
}

uint16_t marvell_create_request_code(uint32_t operation, uint32_t device, uint32_t reg) {
    return static_cast<uint16_t>(((operation | ((device >> 3) & 3)) << 8) | ((device << 5) & 0xE0) | (reg & 0x1F));
}

int marvell_register_start(marvell_socket_t* sock) {
    std::memset(sock->payload, 0, kPayloadHeader);
    sock->payload_length = 0;
    errno = 0;
    return 0;
}

int marvell_register_command(marvell_socket_t* sock, uint32_t operation, uint32_t device, uint32_t reg,
                             uint16_t data) {
    if (operation == MARVELL_OP_START)
        return marvell_register_start(sock);
    if (Get16(sock->payload + 4) != 0)
        return Warn(EINVAL, "WARNING: Uninitialized command sequence, bailing out.\n");
    if (sock->payload_length / 4 >= kMaxWords)
        return Fail(EOVERFLOW);
    if (operation == MARVELL_OP_WRITE) {
        if (device == 0x1B && reg == 0x1C)
            return Warn(EPERM, "WARNING: Don't touch RMU registers.\n");
        if (device == 0x1C && reg == 0x0D)
            return Warn(EPERM, "WARNING: Don't touch ATUMAC0 register.\n");
        if (device == 0x14 && (reg == 0x04 || reg == 0x0F))
            return Warn(EPERM, "WARNING: Don't touch PORT4 CTL0 and ETYPE registers.\n");
    }
    const uint32_t code = static_cast<uint32_t>(marvell_create_request_code(operation, device, reg)) << 16;
    uint32_t word = 0;
    switch (operation) {
    case MARVELL_OP_WRITE:
        word = code | data;
        break;
    case MARVELL_OP_READ:
        word = code;
        break;
    case MARVELL_OP_WAIT_0:
    case MARVELL_OP_WAIT_1:
        word = code | (data & 0xFF00);
        break;
    case MARVELL_OP_END:
        word = 0xFFFFFFFF;
        break;
    default:
        return Fail(EINVAL);
    }
    Put32(sock->payload + kPayloadHeader + sock->payload_length, word);
    sock->payload_length += 4;
    errno = 0;
    return 0;
}

int marvell_register_command2(marvell_socket_t* sock, const marvell_command_t* command) {
    return marvell_register_command(sock, command->operation, command->device, command->reg, command->data);
}

int marvell_register_end(marvell_socket_t* sock) { return marvell_register_command(sock, MARVELL_OP_END, 0, 0, 0); }

int marvell_read_write_register(marvell_socket_t* sock) {
    if (sock->payload_length < 4 || Get32(sock->payload + kPayloadHeader + sock->payload_length - 4) != 0xFFFFFFFF)
        return Warn(EINVAL, "WARNING: Last 32 bits from payload *should* be set to 1, bailing out.\n");
    Put16(sock->payload, 0x0001);
    Put16(sock->payload + 2, 0x0000);
    Put16(sock->payload + 4, MARVELL_REQ_REGISTERS);
    sock->payload_length += kPayloadHeader;
    if (marvell_send(sock) != 0 || marvell_recv(sock) != 0)
        return errno;
    if (sock->payload_length < kPayloadHeader || Get16(sock->payload + 4) != MARVELL_REQ_REGISTERS)
        return Fail(EIO);
    errno = 0;
    return 0;
}

int marvell_read_command(marvell_socket_t* sock, int8_t index, marvell_command_t* command) {
    const long end = static_cast<long>(kPayloadHeader) + 4L * index + 4;
    if (index < 0 || end > static_cast<long>(sock->payload_length))
        return Warn(EINVAL, "WARNING: Boundary check failed, tried to read beyond payload size.\n");
    const uint32_t word = Get32(sock->payload + kPayloadHeader + 4 * index);
    command->operation = (word >> 24) & 0xFC;
    command->device = (word >> 21) & 0x1F;
    command->reg = static_cast<uint8_t>((word >> 16) & 0x1F);
    command->data = static_cast<uint16_t>(word);
    errno = 0;
    return 0;
}

int marvell_find_command(marvell_socket_t* sock, int8_t start, uint32_t operation, uint32_t device,
                         uint32_t reg, marvell_command_t* command) {
    if (start < 0) {
        errno = EINVAL;
        return -1;
    }
    for (int index = start; index < 128; ++index) {
        if (marvell_read_command(sock, static_cast<int8_t>(index), command) != 0) {
            errno = EINVAL;
            return -1;
        }
        if (command->operation == MARVELL_OP_END) {
            std::memset(command, 0, sizeof *command);
            errno = 0;
            return -1;
        }
        if (command->operation == operation && command->device == device && command->reg == reg) {
            errno = 0;
            return index;
        }
    }
    errno = 0;
    return -1;
}

bool validate_target_device(uint16_t device) { return device == 0x00 || device == 0x11; }

uint16_t port_label_to_hardware(uint16_t label, uint16_t device) {
    if (use_physical_port)
        return label;
    static const uint16_t pro[5] = {3, 2, 0, 0xFFFF, 4};
    static const uint16_t other[5] = {2, 1, 0, 3, 4};
    if (label > 4)
        return 0xFFFF;
    return device == 0x11 ? pro[label] : other[label];
}

uint16_t port_hardware_to_label(uint16_t port, uint16_t device) {
    if (use_physical_port)
        return port;
    if (device == 0x11) {
        switch (port) {
        case 0: return 2;
        case 2: return 1;
        case 3: return 0;
        default: return port;
        }
    }
    switch (port) {
    case 0: return 2;
    case 1: return 1;
    case 2: return 0;
    default: return port;
    }
}

int strtouint32(const char* text, uint32_t* out, int base) {
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, base);
    if (errno != 0)
        return -1;
    if (*end != '\0' || value > 0xFFFFFFFFul) {
        errno = *end != '\0' ? EINVAL : ERANGE;
        return -1;
    }
    *out = static_cast<uint32_t>(value);
    return 0;
}

namespace {

// The narrow forms convert through the 32-bit one and leave the out value
// alone on any failure.
template <typename T>
int StrToNarrow(const char* text, T* out, int base) {
    uint32_t value = 0;
    if (strtouint32(text, &value, base) != 0)
        return -1;
    if (value > std::numeric_limits<T>::max()) {
        errno = ERANGE;
        return -1;
    }
    *out = static_cast<T>(value);
    return 0;
}

}  // namespace

int strtouint16(const char* text, uint16_t* out, int base) { return StrToNarrow(text, out, base); }

int strtouint8(const char* text, uint8_t* out, int base) { return StrToNarrow(text, out, base); }

int bytestohuman(uint64_t count, char* buffer, size_t size) {
    static const struct {
        uint64_t unit;
        const char* name;
    } units[] = {{1ull << 40, "TiB"}, {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1024, "KiB"}};
    for (const auto& unit : units)
        if (count > unit.unit)
            return std::snprintf(buffer, size, "%0.02f %s", static_cast<double>(count) / unit.unit, unit.name);
    return std::snprintf(buffer, size, "%0.02f %s", static_cast<double>(count), "B");
}

const char* extract_exe_name(const char* path) {
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    return path;
}

int list_adapters() {
    pcap_if_t* devices = nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    if (pcap_findalldevs(&devices, error) != 0) {
        const int code = errno;
        std::fprintf(stderr, "FATAL: Unable to scan network devices: %s. (%d) %s.\n", error, code, std::strerror(code));
        return 69;
    }
    for (pcap_if_t* device = devices; device; device = device->next) {
        if (device->flags & PCAP_IF_LOOPBACK)
            continue;
        std::printf("Network device: %s", device->name);
        if (device->description)
            std::printf(" -- %s", device->description);
        else
            std::printf(" (no description)");
        std::printf("\n");
    }
    pcap_freealldevs(devices);
    return 0;
}
