#pragma once
// The switch functions the tools need, each one register command list (or
// one counter-dump request) exchanged in one request and one response:
// port status and VLAN settings, the VLAN table, the configuration EEPROM
// and the port counters.

#include <cstdint>

#include "swmgr/marvell.h"

struct marvell_port_status_t {
    uint8_t pause_enabled;
    uint8_t fd_flow;
    uint8_t hd_flow;
    uint8_t phy_detected;
    uint8_t link_up;
    uint32_t duplex;  // 0 unknown, 1 half, 2 full
    uint32_t speed;   // 0 unknown, 1 10, 2 100, 3 1000 Mbit/s
    uint8_t bit6;
    uint8_t tx;
    uint8_t rx;
    uint32_t config_mode;
};

struct marvell_port_vlan_t {
    uint16_t default_priority;
    uint8_t force_default_vid;
    uint16_t default_vid;
    uint8_t bit15;
    uint8_t bit14;
    uint32_t bits13_12;
    uint32_t dot1q_mode;  // 0 disabled, 1 fallback, 2 check, 3 secure
    uint8_t bit9, bit8, bit7, bit6, bit5, bit4;
};

struct marvell_vtu_entry_t {
    uint8_t bit15;
    uint8_t bits14_13;
    uint32_t membership[7];  // 0 member, 1 untagged, 2 tagged, 3 not a member
    uint8_t valid;
    uint16_t vid;
    uint8_t bit12;
    uint8_t bits4_0;
};

struct marvell_mib_t {
    uint8_t port;
    uint8_t device;
    uint32_t unread;
    uint32_t counters[37];  // big-endian, as the switch sent them
};

constexpr uint32_t MARVELL_VTU_MEMBER = 0;
constexpr uint32_t MARVELL_VTU_UNTAGGED = 1;
constexpr uint32_t MARVELL_VTU_TAGGED = 2;
constexpr uint32_t MARVELL_VTU_NOT_MEMBER = 3;

using marvell_vtu_visitor_t = int (*)(marvell_socket_t* sock, const marvell_vtu_entry_t* entry, void* argument);

void marvell_port_index_to_smi_device(uint32_t* port);
int marvell_port_register_read_status(marvell_socket_t* sock, uint32_t port);
int marvell_port_get_status(marvell_socket_t* sock, marvell_port_status_t* status, uint32_t port, int8_t start);
int marvell_port_read_status(marvell_socket_t* sock, marvell_port_status_t* status, uint32_t port);
int marvell_port_register_read_vlan(marvell_socket_t* sock, uint32_t port);
int marvell_port_get_vlan(marvell_socket_t* sock, marvell_port_vlan_t* vlan, uint32_t port, int8_t start);
int marvell_port_read_vlan(marvell_socket_t* sock, marvell_port_vlan_t* vlan, uint32_t port);
int marvell_port_register_write_vlan(marvell_socket_t* sock, const marvell_port_vlan_t* vlan, uint32_t port);
int marvell_port_write_vlan(marvell_socket_t* sock, const marvell_port_vlan_t* vlan, uint32_t port);

const char* marvell_port_speed_string(uint32_t speed);
const char* marvell_port_duplex_string(uint32_t duplex);
const char* marvell_port_link_string(uint32_t link);
const char* marvell_port_config_mode_string(uint32_t mode);
const char* marvell_vtu_membership_to_string(uint32_t membership);

int marvell_vtu_register_read(marvell_socket_t* sock, uint16_t vid);
int marvell_vtu_get(marvell_socket_t* sock, marvell_vtu_entry_t* entry);
int marvell_vtu_read(marvell_socket_t* sock, marvell_vtu_entry_t* entry);
int marvell_vtu_foreach(marvell_socket_t* sock, uint16_t first, marvell_vtu_visitor_t visitor, void* argument);
int marvell_vtu_register_write(marvell_socket_t* sock, const marvell_vtu_entry_t* entry);
int marvell_vtu_write(marvell_socket_t* sock, const marvell_vtu_entry_t* entry);
int marvell_vtu_register_delete(marvell_socket_t* sock, uint16_t vid);
int marvell_vtu_delete(marvell_socket_t* sock, uint16_t vid);
void marvell_vtu_empty_entry(marvell_vtu_entry_t* entry);
int marvell_vtu_entry_set_membership(marvell_vtu_entry_t* entry, uint32_t port, uint32_t membership);
int marvell_vtu_entry_set_all_memberships(marvell_vtu_entry_t* entry, uint32_t membership);
int marvell_vtu_entry_to_string(char* buffer, size_t size, const marvell_vtu_entry_t* entry);

uint16_t marvell_eeprom_create_phy_command(uint32_t device, uint32_t reg);
uint16_t marvell_eeprom_create_port_command(uint32_t mask, uint32_t reg);
uint16_t marvell_eeprom_create_global_command(uint8_t group, uint32_t reg);
int marvell_eeprom_register_read(marvell_socket_t* sock, uint8_t address);
int marvell_eeprom_find_read(marvell_socket_t* sock, int8_t start, marvell_command_t* command);
int marvell_eeprom_read_addr(marvell_socket_t* sock, uint8_t address, uint16_t* value);
int marvell_eeprom_read(marvell_socket_t* sock, uint8_t address, uint16_t* first, uint16_t* second);
int marvell_eeprom_register_write(marvell_socket_t* sock, uint8_t address, uint16_t value);
int marvell_eeprom_write_addr(marvell_socket_t* sock, uint8_t address, uint16_t value);
int marvell_eeprom_write(marvell_socket_t* sock, uint8_t address, uint16_t first, uint16_t second);
int marvell_eeprom_has_write_enabled(marvell_socket_t* sock);

int marvell_dump_mibs(marvell_socket_t* sock, marvell_mib_t* mib, uint32_t port);
int marvell_dump_atu();
