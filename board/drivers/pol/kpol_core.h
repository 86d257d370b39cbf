/* The packet offloader module's logic, called by its kernel glue or by the
 * harness. */
#ifndef PELMO_KPOL_CORE_H
#define PELMO_KPOL_CORE_H

#include "kos.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KPOL_FW_BYTES 580
#define KPOL_FW_RX_BYTES 492
#define KPOL_OFFLOAD_FW_BYTES 1156
#define KPOL_OFFLOAD_FW_RX_BYTES 628
#define KPOL_PACKET_BUFFER_BYTES 8192
#define KPOL_PACKET_SET_LIMIT 4096

/* What tells the two modules with a /dev/kpol apart: their programs, and
 * whether the offload runs through the audio port (the combined port
 * driver, whose /dev/kpol only loads, maps and watches) or through the
 * packet commands of /dev/kpol itself (the older packet offloader). */
struct kpol_profile {
    const u8* tx_image;
    u32 tx_bytes;
    const u8* rx_image;
    u32 rx_bytes;
    int offload_in_port;
};
extern const struct kpol_profile kpol_offloader;
extern const struct kpol_profile kpol_port_offload;

/* Module load (0 once the region is registered, else -ENODEV) and unload. */
int kpol_init(struct kos_cdev* device, const struct kpol_profile* profile);
void kpol_exit(void);
int kpol_open(void);
void kpol_release(void);
long kpol_ioctl(unsigned int cmd, kos_uaddr arg);
/* Checks a mapping of the ARM local RAM: 0 when page offset and length
 * fit, else -EINVAL. */
int kpol_mmap_check(unsigned long page_offset, unsigned long length);
/* For the audio port of the combined driver: tells the transmit program to
 * run (-ESRCH when the packet-engine registers are not mapped), and stops
 * both programs, resetting the transmit one. */
int kpol_start_transmit(void);
void kpol_stop(void);
/* The interface block's words, for the audio port's packet-engine
 * commands. */
void kpol_write_word(u32 offset, u32 value);
u32 kpol_read_word(u32 offset);

#ifdef __cplusplus
}
#endif

#endif
