/* The external-bus register driver's logic, called by its kernel glue or
 * by the harness. */
#ifndef PELMO_KAEMECU_CORE_H
#define PELMO_KAEMECU_CORE_H

#include "kos.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module load (always 0 once the region is registered, else -ENODEV) and
 * unload. */
int kaemecu_init(struct kos_cdev* device);
void kaemecu_exit(void);
int kaemecu_open(void);
void kaemecu_release(void);
/* A read returns the byte (0 to 255); errors are negative. */
long kaemecu_ioctl(unsigned int cmd, kos_uaddr arg);

#ifdef __cplusplus
}
#endif

#endif
