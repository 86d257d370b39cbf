#pragma once
// Access to the chassis' Marvell switch from the host: raw remote-management
// (RMU) frames through libpcap on the network device cabled to the switch's
// CPU port, register command lists exchanged in one request and one
// response, the switch's identification and the tools' port labels.
//
// Every operation returns 0 or a positive errno value and leaves the same
// value in errno; warnings go to standard error as "WARNING: " lines.

#include <pcap/pcap.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// The frames of one open switch go through a transport: libpcap on the
// named device, or a test's own (the switch simulator in process).
struct marvell_transport_t {
    void* context;
    // Sends one whole frame; 0 or an errno value.
    int (*send)(void* context, const uint8_t* frame, size_t length);
    // The next frame for us within one read timeout: 1 with the frame and
    // its length, 0 when none came.
    int (*next)(void* context, const uint8_t** frame, size_t* length);
    uint8_t mac[6];  // the host side's hardware address
};

// Installs a transport for every later marvell_open (null: libpcap again).
void marvell_set_transport(const marvell_transport_t* transport);

constexpr size_t MARVELL_PAYLOAD_MAX = 486;
constexpr size_t MARVELL_FRAME_MAX = 512;
constexpr size_t MARVELL_HEADER_SIZE = 22;

struct marvell_socket_t {
    pcap_t* handle;
    bpf_program* filter;
    pcap_pkthdr header;
    char errbuf[256];
    uint8_t extra_attempts;
    timespec attempt_pause;
    char device[16];
    int ifindex;
    uint8_t* frame_header;  // 14 bytes: destination, source, EtherType
    uint16_t switch_device;
    uint8_t tag[4];
    uint8_t sequence;
    uint8_t* payload;  // MARVELL_PAYLOAD_MAX bytes
    uint32_t payload_length;
    uint16_t product;
    uint8_t revision;
    const marvell_transport_t* transport;
};

struct marvell_command_t {
    uint32_t operation;
    uint32_t device;
    uint8_t reg;
    uint16_t data;
};

// Register command operations.
constexpr uint32_t MARVELL_OP_START = 0x00;
constexpr uint32_t MARVELL_OP_WRITE = 0x04;
constexpr uint32_t MARVELL_OP_READ = 0x08;
constexpr uint32_t MARVELL_OP_WAIT_0 = 0x10;
constexpr uint32_t MARVELL_OP_WAIT_1 = 0x1C;
constexpr uint32_t MARVELL_OP_END = 0xFC;

// Request codes.
constexpr uint16_t MARVELL_REQ_GET_ID = 0x0000;
constexpr uint16_t MARVELL_REQ_DUMP_MIB = 0x1020;
constexpr uint16_t MARVELL_REQ_REGISTERS = 0x2000;

// Labels are hardware ports when set (a tool's "no-port-translation").
extern bool use_physical_port;

int marvell_open(const char* device, marvell_socket_t* sock);
void marvell_free(marvell_socket_t* sock);
int marvell_send(marvell_socket_t* sock);
int marvell_recv(marvell_socket_t* sock);
int marvell_get_id(marvell_socket_t* sock);
uint32_t swmgr_crc32(const uint8_t* bytes, size_t length);
uint16_t marvell_create_request_code(uint32_t operation, uint32_t device, uint32_t reg);

int marvell_register_start(marvell_socket_t* sock);
int marvell_register_command(marvell_socket_t* sock, uint32_t operation, uint32_t device, uint32_t reg,
                             uint16_t data);
int marvell_register_command2(marvell_socket_t* sock, const marvell_command_t* command);
int marvell_register_end(marvell_socket_t* sock);
int marvell_read_write_register(marvell_socket_t* sock);
int marvell_read_command(marvell_socket_t* sock, int8_t index, marvell_command_t* command);
int marvell_find_command(marvell_socket_t* sock, int8_t start, uint32_t operation, uint32_t device,
                         uint32_t reg, marvell_command_t* command);

bool validate_target_device(uint16_t device);
uint16_t port_label_to_hardware(uint16_t label, uint16_t device);
uint16_t port_hardware_to_label(uint16_t port, uint16_t device);
int strtouint32(const char* text, uint32_t* out, int base);
int strtouint16(const char* text, uint16_t* out, int base);
int strtouint8(const char* text, uint8_t* out, int base);
int bytestohuman(uint64_t count, char* buffer, size_t size);
const char* extract_exe_name(const char* path);
int list_adapters();
