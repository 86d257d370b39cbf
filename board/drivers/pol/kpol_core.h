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
#define KPOL_PACKET_BUFFER_BYTES 8192
#define KPOL_PACKET_SET_LIMIT 4096

/* Module load (0 once the region is registered, else -ENODEV) and unload. */
int kpol_init(struct kos_cdev* device);
void kpol_exit(void);
int kpol_open(void);
void kpol_release(void);
long kpol_ioctl(unsigned int cmd, kos_uaddr arg);
/* Checks a mapping of the ARM local RAM: 0 when page offset and length
 * fit, else -EINVAL. */
int kpol_mmap_check(unsigned long page_offset, unsigned long length);

#ifdef __cplusplus
}
#endif

#endif
