/*
 * /dev/kaemecu: byte access to the registers of the device on the
 * external bus's chip select 2 (the base board's echo canceller).
 */
#ifndef PELMO_KAEMECU_H
#define PELMO_KAEMECU_H

#ifdef __KERNEL__
#include <linux/ioctl.h>
#include <linux/types.h>
#else
#include <linux/ioctl.h>
#include <stdint.h>
#endif

#define KAEMECU_MAJOR 244
#define KAEMECU_NAME "KAEMECU"
/* Register i is the byte at window offset i * 4. */
#define KAEMECU_REGISTERS 8192

struct KaemecuAccess {
    uint32_t index;
    uint8_t value;
    uint8_t padding[3];
};

#define KAEMECU_IOC_TYPE 'P'
#define KAEMECU_WRITE \
    _IOC(_IOC_READ | _IOC_WRITE, KAEMECU_IOC_TYPE, 1, sizeof(struct KaemecuAccess))
#define KAEMECU_READ _IOC(_IOC_READ | _IOC_WRITE, KAEMECU_IOC_TYPE, 2, sizeof(struct KaemecuAccess))

#endif
