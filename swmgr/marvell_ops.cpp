#include "swmgr/marvell_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kGlobal1 = 0x1B;  // VLAN table, RMU
constexpr uint32_t kGlobal2 = 0x1C;  // EEPROM access
constexpr uint32_t kVtuOperation = 0x05, kVtuVid = 0x06, kVtuData02 = 0x02, kVtuPorts0to3 = 0x07,
                   kVtuPorts4to6 = 0x08, kVtuData09 = 0x09;
constexpr uint32_t kEepromCommand = 0x14, kEepromData = 0x15;
constexpr uint16_t kBusyBit = 15 << 8, kRunningBit = 11 << 8;  // wait data: the bit number in 15-8
constexpr uint8_t kLowestWritableEepromWord = 14;

int Fail(int error) {
    errno = error;
    return error;
}

uint8_t Bit(uint16_t value, int bit) { return static_cast<uint8_t>((value >> bit) & 1); }

// The steps of one exchange stop at the first failure with its errno.
int Exchange(marvell_socket_t* sock) {
    if (marvell_register_end(sock) != 0 || marvell_read_write_register(sock) != 0)
        return errno;
    return 0;
}

bool PortDevice(uint32_t& port) {
    marvell_port_index_to_smi_device(&port);
    return port != 0;
}

int Add(marvell_socket_t* sock, uint32_t operation, uint32_t device, uint32_t reg, uint16_t data = 0) {
    return marvell_register_command(sock, operation, device, reg, data);
}

int Find(marvell_socket_t* sock, int8_t start, uint32_t operation, uint32_t device, uint32_t reg,
         marvell_command_t* command) {
    return marvell_find_command(sock, start, operation, device, reg, command);
}

}  // namespace

void marvell_port_index_to_smi_device(uint32_t* port) {
    if (*port <= 6)
        *port += 0x10;
    else if (*port < 0x10 || *port > 0x16) {
        *port = 0;
        errno = EINVAL;
    }
}

int marvell_port_register_read_status(marvell_socket_t* sock, uint32_t port) {
    if (!PortDevice(port))
        return Fail(EINVAL);
    return Add(sock, MARVELL_OP_READ, port, 0x00);
}

int marvell_port_get_status(marvell_socket_t* sock, marvell_port_status_t* status, uint32_t port, int8_t start) {
    if (!PortDevice(port))
        return -Fail(EINVAL);
    marvell_command_t command;
    const int index = Find(sock, start, MARVELL_OP_READ, port, 0x00, &command);
    if (index < 0)
        return index;
    const uint16_t v = command.data;
    marvell_port_status_t decoded{};
    decoded.pause_enabled = Bit(v, 15);
    decoded.fd_flow = Bit(v, 14);
    decoded.hd_flow = Bit(v, 13);
    decoded.phy_detected = Bit(v, 12);
    decoded.link_up = Bit(v, 11);
    if (decoded.link_up) {
        decoded.duplex = Bit(v, 10) ? 2 : 1;
        const uint32_t speed = (v >> 8) & 3;
        if (speed == 3)
            return -Fail(EFAULT);
        decoded.speed = speed + 1;
    }
    decoded.bit6 = Bit(v, 6);
    decoded.tx = Bit(v, 5);
    decoded.rx = Bit(v, 4);
    const uint32_t mode = v & 7;
    decoded.config_mode = mode < 4 ? mode : (mode == 4 && port < 0x15 ? 4 : 5);
    *status = decoded;
    return index;
}

namespace {

// One port's reads in one exchange; a response that lacks them leaves the
// record as it was and still succeeds.
template <typename Record>
int ReadPort(marvell_socket_t* sock, Record* record, uint32_t port, int (*build)(marvell_socket_t*, uint32_t),
             int (*decode)(marvell_socket_t*, Record*, uint32_t, int8_t)) {
    if (!PortDevice(port))
        return Fail(EINVAL);
    marvell_register_start(sock);
    if (build(sock, port) != 0 || Exchange(sock) != 0)
        return errno;
    if (decode(sock, record, port, 0) < 0 && errno != 0)
        return errno;
    errno = 0;
    return 0;
}

}  // namespace

int marvell_port_read_status(marvell_socket_t* sock, marvell_port_status_t* status, uint32_t port) {
    return ReadPort(sock, status, port, marvell_port_register_read_status, marvell_port_get_status);
}

int marvell_port_register_read_vlan(marvell_socket_t* sock, uint32_t port) {
    if (!PortDevice(port))
        return Fail(EINVAL);
    if (Add(sock, MARVELL_OP_READ, port, 0x07) != 0)
        return errno;
    return Add(sock, MARVELL_OP_READ, port, 0x08);
}

int marvell_port_get_vlan(marvell_socket_t* sock, marvell_port_vlan_t* vlan, uint32_t port, int8_t start) {
    if (!PortDevice(port))
        return -Fail(EINVAL);
    marvell_command_t r7, r8;
    const int at7 = Find(sock, start, MARVELL_OP_READ, port, 0x07, &r7);
    if (at7 < 0)
        return at7;
    vlan->default_priority = static_cast<uint16_t>(r7.data >> 13);
    vlan->force_default_vid = Bit(r7.data, 12);
    vlan->default_vid = r7.data & 0x0FFF;
    const int at8 = Find(sock, static_cast<int8_t>(at7), MARVELL_OP_READ, port, 0x08, &r8);
    if (at8 < 0)
        return at8;
    const uint16_t v = r8.data;
    vlan->bit15 = Bit(v, 15);
    vlan->bit14 = Bit(v, 14);
    vlan->bits13_12 = (v >> 12) & 3;
    vlan->dot1q_mode = (v >> 10) & 3;
    vlan->bit9 = Bit(v, 9);
    vlan->bit8 = Bit(v, 8);
    vlan->bit7 = Bit(v, 7);
    vlan->bit6 = Bit(v, 6);
    vlan->bit5 = Bit(v, 5);
    vlan->bit4 = Bit(v, 4);
    return at8;
}

int marvell_port_read_vlan(marvell_socket_t* sock, marvell_port_vlan_t* vlan, uint32_t port) {
    return ReadPort(sock, vlan, port, marvell_port_register_read_vlan, marvell_port_get_vlan);
}

int marvell_port_register_write_vlan(marvell_socket_t* sock, const marvell_port_vlan_t* vlan, uint32_t port) {
    if (!PortDevice(port))
        return Fail(EINVAL);
    const uint16_t r7 = static_cast<uint16_t>((vlan->default_priority << 13) | (vlan->default_vid & 0x0FFF) |
                                              (vlan->force_default_vid ? 0x1000 : 0));
    // Bit 7 is always written set and bits 3-0 clear.
    const uint16_t r8 = static_cast<uint16_t>(
        (vlan->bit15 ? 0x8000 : 0) | (vlan->bit14 ? 0x4000 : 0) | ((vlan->bits13_12 & 3) << 12) |
        ((vlan->dot1q_mode & 3) << 10) | (vlan->bit9 ? 0x200 : 0) | (vlan->bit8 ? 0x100 : 0) | 0x80 |
        (vlan->bit6 ? 0x40 : 0) | (vlan->bit5 ? 0x20 : 0) | (vlan->bit4 ? 0x10 : 0));
    if (Add(sock, MARVELL_OP_WRITE, port, 0x07, r7) != 0)
        return errno;
    return Add(sock, MARVELL_OP_WRITE, port, 0x08, r8);
}

int marvell_port_write_vlan(marvell_socket_t* sock, const marvell_port_vlan_t* vlan, uint32_t port) {
    if (!PortDevice(port))
        return Fail(EINVAL);
    marvell_register_start(sock);
    if (marvell_port_register_write_vlan(sock, vlan, port) != 0)
        return errno;
    return Exchange(sock);
}

const char* marvell_port_speed_string(uint32_t speed) {
    switch (speed) {
    case 1: return "10 Mbits";
    case 2: return "100 Mbits";
    case 3: return "1000 Mbits";
    default: return "UNKNOWN";
    }
}

const char* marvell_port_duplex_string(uint32_t duplex) {
    return duplex == 1 ? "half-duplex" : duplex == 2 ? "full-duplex" : "UNKNOWN";
}

const char* marvell_port_link_string(uint32_t link) { return link ? "UP" : "DOWN"; }

const char* marvell_port_config_mode_string(uint32_t mode) {
    static const char* const names[] = {"GMII", "RGMII", "MII 100BASE", "MII 10BASE", "GPHY"};
    return mode < 5 ? names[mode] : "DISABLED";
}

const char* marvell_vtu_membership_to_string(uint32_t membership) {
    static const char* const names[] = {"MEMBER", "UNTAGGED", "TAGGED", "NOT A MEMBER"};
    return membership < 4 ? names[membership] : "UNKNOWN";
}

int marvell_vtu_register_read(marvell_socket_t* sock, uint16_t vid) {
    if (vid > 4095)
        return Fail(EINVAL);
    if (Add(sock, MARVELL_OP_WAIT_0, kGlobal1, kVtuOperation, kBusyBit) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuVid, vid & 0xFFF) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuOperation, 0xC000) != 0 ||
        Add(sock, MARVELL_OP_WAIT_0, kGlobal1, kVtuOperation, kBusyBit) != 0)
        return errno;
    for (uint32_t reg : {0x03u, kVtuVid, kVtuData02, kVtuPorts0to3, kVtuPorts4to6, kVtuData09})
        if (Add(sock, MARVELL_OP_READ, kGlobal1, reg) != 0)
            return errno;
    return 0;
}

int marvell_vtu_get(marvell_socket_t* sock, marvell_vtu_entry_t* entry) {
    marvell_command_t vid, r2, r7, r8, r9;
    if (Find(sock, 0, MARVELL_OP_READ, kGlobal1, kVtuVid, &vid) < 0)
        return Fail(ENOENT);
    if (!Bit(vid.data, 12)) {
        marvell_vtu_empty_entry(entry);
        errno = 0;
        return 0;
    }
    if (Find(sock, 0, MARVELL_OP_READ, kGlobal1, kVtuData02, &r2) < 0 ||
        Find(sock, 0, MARVELL_OP_READ, kGlobal1, kVtuPorts0to3, &r7) < 0 ||
        Find(sock, 0, MARVELL_OP_READ, kGlobal1, kVtuPorts4to6, &r8) < 0 ||
        Find(sock, 0, MARVELL_OP_READ, kGlobal1, kVtuData09, &r9) < 0)
        return Fail(ENOENT);
    entry->valid = 1;
    entry->vid = vid.data & 0xFFF;
    entry->bit12 = Bit(r2.data, 12);
    entry->bits4_0 = r2.data & 0x1F;
    for (int port = 0; port < 4; ++port)
        entry->membership[port] = (r7.data >> (4 * port)) & 3;
    for (int port = 0; port < 3; ++port)
        entry->membership[4 + port] = (r8.data >> (4 * port)) & 3;
    entry->bit15 = Bit(r9.data, 15);
    entry->bits14_13 = (r9.data >> 13) & 3;
    errno = 0;
    return 0;
}

int marvell_vtu_read(marvell_socket_t* sock, marvell_vtu_entry_t* entry) {
    const uint16_t vid = entry->valid ? entry->vid : 0xFFF;
    if (vid > 4095)
        return Fail(EINVAL);
    marvell_register_start(sock);
    if (marvell_vtu_register_read(sock, vid) != 0 || Exchange(sock) != 0)
        return errno;
    return marvell_vtu_get(sock, entry);
}

int marvell_vtu_foreach(marvell_socket_t* sock, uint16_t first, marvell_vtu_visitor_t visitor, void* argument) {
    if (first > 4095)
        return Fail(EINVAL);
    marvell_vtu_entry_t entry;
    marvell_vtu_empty_entry(&entry);
    if (first != 0xFFF) {
        entry.valid = 1;
        entry.vid = first == 0 ? 0xFFF : static_cast<uint16_t>(first - 1);
    }
    for (;;) {
        if (marvell_vtu_read(sock, &entry) != 0)
            return errno;
        if (!entry.valid)
            break;
        const int result = visitor(sock, &entry, argument);
        if (result > 0)
            return Fail(result);
        if (result < 0 || entry.vid == 0xFFF)
            break;
    }
    errno = 0;
    return 0;
}

int marvell_vtu_register_write(marvell_socket_t* sock, const marvell_vtu_entry_t* entry) {
    if (!entry->valid || entry->vid > 4095)
        return Fail(EINVAL);
    for (uint32_t membership : entry->membership)
        if (membership > 3)
            return Fail(EINVAL);
    const uint32_t* m = entry->membership;
    const uint16_t r2 = static_cast<uint16_t>((entry->bit12 ? 0x1000 : 0) | (entry->bits4_0 & 0x1F));
    const uint16_t r7 = static_cast<uint16_t>((m[0] & 3) | (m[1] & 3) << 4 | (m[2] & 3) << 8 | (m[3] & 3) << 12);
    const uint16_t r8 = static_cast<uint16_t>((m[4] & 3) | (m[5] & 3) << 4 | (m[6] & 3) << 8);
    const uint16_t r9 = static_cast<uint16_t>((entry->bit15 ? 0x8000 : 0) | ((entry->bits14_13 << 13) & 0x6000));
    if (Add(sock, MARVELL_OP_WAIT_0, kGlobal1, kVtuOperation, kBusyBit) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuData02, r2) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuPorts0to3, r7) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuPorts4to6, r8) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuData09, r9) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuVid, static_cast<uint16_t>((entry->vid & 0xFFF) | 0x1000)) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuOperation, 0xB000) != 0)
        return errno;
    return 0;
}

int marvell_vtu_write(marvell_socket_t* sock, const marvell_vtu_entry_t* entry) {
    marvell_register_start(sock);
    if (marvell_vtu_register_write(sock, entry) != 0)
        return errno;
    return Exchange(sock);
}

int marvell_vtu_register_delete(marvell_socket_t* sock, uint16_t vid) {
    if (vid > 4095)
        return Fail(EINVAL);
    if (Add(sock, MARVELL_OP_WAIT_0, kGlobal1, kVtuOperation, kBusyBit) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuVid, vid & 0xFFF) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal1, kVtuOperation, 0xB000) != 0)
        return errno;
    return 0;
}

int marvell_vtu_delete(marvell_socket_t* sock, uint16_t vid) {
    if (vid > 4095)
        return Fail(EINVAL);
    marvell_register_start(sock);
    if (marvell_vtu_register_delete(sock, vid) != 0)
        return errno;
    return Exchange(sock);
}

void marvell_vtu_empty_entry(marvell_vtu_entry_t* entry) {
    std::memset(entry, 0, sizeof *entry);
    entry->vid = 0xFFF;
}

int marvell_vtu_entry_set_membership(marvell_vtu_entry_t* entry, uint32_t port, uint32_t membership) {
    if (membership > 3)
        return Fail(EINVAL);
    if (port <= 6)
        entry->membership[port] = membership;
    return 0;
}

int marvell_vtu_entry_set_all_memberships(marvell_vtu_entry_t* entry, uint32_t membership) {
    if (membership > 3)
        return Fail(EINVAL);
    for (uint32_t& each : entry->membership)
        each = membership;
    return 0;
}

int marvell_vtu_entry_to_string(char* buffer, size_t size, const marvell_vtu_entry_t* entry) {
    const uint32_t* m = entry->membership;
    return std::snprintf(buffer, size,
                         "VID: 0x%03X (%s): [p0 0x%X] [p1 0x%X] [p2 0x%X] [p3 0x%X] [p4 0x%X] [p5 0x%X] [p6 0x%X]",
                         entry->vid, entry->valid ? "valid" : "invalid", m[0], m[1], m[2], m[3], m[4], m[5], m[6]);
}

uint16_t marvell_eeprom_create_phy_command(uint32_t device, uint32_t reg) {
    if (device >= 32) {
        errno = EINVAL;
        return 0;
    }
    return static_cast<uint16_t>((device << 5) | (reg & 0xFF));
}

uint16_t marvell_eeprom_create_port_command(uint32_t mask, uint32_t reg) {
    if (mask >= 128) {
        errno = EINVAL;
        return 0;
    }
    return static_cast<uint16_t>(0x8000 | (mask << 5) | (reg & 0xFF));
}

uint16_t marvell_eeprom_create_global_command(uint8_t group, uint32_t reg) {
    if (group > 2) {
        errno = EINVAL;
        return 0;
    }
    return static_cast<uint16_t>(0x7FA0 | (group << 5) | (reg & 0xFF));
}

int marvell_eeprom_register_read(marvell_socket_t* sock, uint8_t address) {
    if (Add(sock, MARVELL_OP_WAIT_0, kGlobal2, kEepromCommand, kBusyBit) != 0 ||
        Add(sock, MARVELL_OP_WAIT_0, kGlobal2, kEepromCommand, kRunningBit) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal2, kEepromCommand, static_cast<uint16_t>(0xC000 | address)) != 0 ||
        Add(sock, MARVELL_OP_WAIT_0, kGlobal2, kEepromCommand, kBusyBit) != 0 ||
        Add(sock, MARVELL_OP_WAIT_0, kGlobal2, kEepromCommand, kRunningBit) != 0 ||
        Add(sock, MARVELL_OP_READ, kGlobal2, kEepromData) != 0)
        return errno;
    return 0;
}

int marvell_eeprom_find_read(marvell_socket_t* sock, int8_t start, marvell_command_t* command) {
    return Find(sock, start, MARVELL_OP_READ, kGlobal2, kEepromData, command);
}

int marvell_eeprom_read_addr(marvell_socket_t* sock, uint8_t address, uint16_t* value) {
    marvell_register_start(sock);
    if (marvell_eeprom_register_read(sock, address) != 0 || Exchange(sock) != 0)
        return errno;
    marvell_command_t word;
    if (marvell_eeprom_find_read(sock, 0, &word) < 0)
        return Fail(EINVAL);
    *value = word.data;
    errno = 0;
    return 0;
}

int marvell_eeprom_read(marvell_socket_t* sock, uint8_t address, uint16_t* first, uint16_t* second) {
    marvell_register_start(sock);
    if (marvell_eeprom_register_read(sock, address) != 0 ||
        marvell_eeprom_register_read(sock, static_cast<uint8_t>(address + 1)) != 0 || Exchange(sock) != 0)
        return errno;
    marvell_command_t word;
    const int at = marvell_eeprom_find_read(sock, 0, &word);
    if (at < 0)
        return Fail(EINVAL);
    *first = word.data;
    if (marvell_eeprom_find_read(sock, static_cast<int8_t>(at + 1), &word) < 0) {
        *first = 0;
        return Fail(EINVAL);
    }
    *second = word.data;
    errno = 0;
    return 0;
}

int marvell_eeprom_register_write(marvell_socket_t* sock, uint8_t address, uint16_t value) {
    if (address < kLowestWritableEepromWord) {
        std::fprintf(stderr, "WARNING: Don't touch EEPROM addresses lower than %u.\n", 13u);
        return Fail(EPERM);
    }
    if (Add(sock, MARVELL_OP_WAIT_0, kGlobal2, kEepromCommand, kBusyBit) != 0 ||
        Add(sock, MARVELL_OP_WAIT_0, kGlobal2, kEepromCommand, kRunningBit) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal2, kEepromData, value) != 0 ||
        Add(sock, MARVELL_OP_WRITE, kGlobal2, kEepromCommand, static_cast<uint16_t>(0xB000 | address)) != 0)
        return errno;
    return 0;
}

int marvell_eeprom_write_addr(marvell_socket_t* sock, uint8_t address, uint16_t value) {
    marvell_register_start(sock);
    if (marvell_eeprom_register_write(sock, address, value) != 0)
        return errno;
    return Exchange(sock);
}

int marvell_eeprom_write(marvell_socket_t* sock, uint8_t address, uint16_t first, uint16_t second) {
    marvell_register_start(sock);
    if (marvell_eeprom_register_write(sock, address, first) != 0 ||
        marvell_eeprom_register_write(sock, static_cast<uint8_t>(address + 1), second) != 0)
        return errno;
    return Exchange(sock);
}

int marvell_eeprom_has_write_enabled(marvell_socket_t* sock) {
    marvell_register_start(sock);
    if (Add(sock, MARVELL_OP_READ, kGlobal2, kEepromCommand) != 0 || Exchange(sock) != 0)
        return errno;
    marvell_command_t word;
    if (marvell_read_command(sock, 0, &word) != 0)
        return errno;
    errno = 0;
    return Bit(word.data, 10) ? 0 : -1;
}

int marvell_dump_mibs(marvell_socket_t* sock, marvell_mib_t* mib, uint32_t port) {
    if (port > 10)
        return Fail(EINVAL);
    const uint8_t request[8] = {0x00, 0x01, 0x00, 0x00, 0x10, 0x20, static_cast<uint8_t>(port >> 8),
                                static_cast<uint8_t>(port)};
    std::memcpy(sock->payload, request, sizeof request);
    sock->payload_length = sizeof request;
    if (marvell_send(sock) != 0 || marvell_recv(sock) != 0)
        return errno;
    const uint8_t* p = sock->payload;
    // A short answer gives no counters rather than stale ones.
    if ((p[4] << 8 | p[5]) != MARVELL_REQ_DUMP_MIB || sock->payload_length < 160)
        return Fail(EIO);
    std::memset(mib, 0, sizeof *mib);
    const uint16_t v = static_cast<uint16_t>(p[6] << 8 | p[7]);
    mib->port = (v >> 3) & 0x1F;
    mib->device = (v >> 8) & 0xF;
    std::memcpy(&mib->unread, p + 8, 4);
    std::memcpy(mib->counters, p + 12, sizeof mib->counters);
    errno = 0;
    return 0;
}

int marvell_dump_atu() { return Fail(ENOSYS); }
