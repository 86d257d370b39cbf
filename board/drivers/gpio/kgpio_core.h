/* The GPIO driver's logic, called by its kernel glue or by the harness. */
#ifndef PELMO_KGPIO_CORE_H
#define PELMO_KGPIO_CORE_H

#include "kos.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module load and unload; the character device carries the glue's file
 * operations. 0 or -ENODEV. */
int kgpio_init(struct kos_cdev* device);
void kgpio_exit(void);
/* One ioctl with its user argument: 0 (or the wait result), or a negative
 * errno. */
long kgpio_ioctl(unsigned int cmd, kos_uaddr arg);

#ifdef __cplusplus
}
#endif

#endif
