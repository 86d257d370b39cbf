/*
 * /dev/kgpio: the system-on-chip's general-purpose pins for the board
 * application. Records and commands, as user space and the driver share
 * them: 32-bit fields only, so that the record sizes (and with them the
 * command numbers) are those of the module's 32-bit user space.
 */
#ifndef PELMO_KGPIO_H
#define PELMO_KGPIO_H

#ifdef __KERNEL__
#include <linux/ioctl.h>
#include <linux/types.h>
#else
#include <linux/ioctl.h>
#include <stdint.h>
#endif

#define KGPIO_MAJOR 241
#define KGPIO_NAME "kgpio"
#define KGPIO_SLOTS 128

struct KgpioDescriptor {
    uint32_t handle;
    uint32_t mux;
    uint32_t gpio;
    uint32_t direction;
    uint32_t value;
    uint32_t in_use;
    /* Kernel ticks for the interrupt wait; 0 waits without limit. */
    uint32_t irq_timeout;
};

/* User addresses of the clock and data descriptors and of the bytes. */
struct KgpioSerialTx {
    uint32_t clock;
    uint32_t data;
    uint32_t count;
    uint32_t bytes;
};

/* User addresses of four descriptors (clock, strobe or chip select, data
 * out, data in) and of the data, replaced in place by what was received. */
struct KgpioSerial4 {
    uint32_t pins[4];
    uint32_t count;
    uint32_t data;
};

#define KGPIO_IOC_TYPE 'K'
#define KGPIO_IOC(nr, record) _IOC(_IOC_READ | _IOC_WRITE, KGPIO_IOC_TYPE, nr, sizeof(record))
#define KGPIO_IOC_CONFIGURE KGPIO_IOC(1, struct KgpioDescriptor)
#define KGPIO_IOC_FREE KGPIO_IOC(2, struct KgpioDescriptor)
#define KGPIO_IOC_GET KGPIO_IOC(4, struct KgpioDescriptor)
#define KGPIO_IOC_SET KGPIO_IOC(8, struct KgpioDescriptor)
#define KGPIO_IOC_REQUEST_IRQ KGPIO_IOC(16, struct KgpioDescriptor)
#define KGPIO_IOC_FREE_IRQ KGPIO_IOC(32, struct KgpioDescriptor)
#define KGPIO_IOC_WAIT_IRQ KGPIO_IOC(64, struct KgpioDescriptor)
#define KGPIO_IOC_SERIAL_TX KGPIO_IOC(128, struct KgpioSerialTx)
#define KGPIO_IOC_SERIAL_TXRX KGPIO_IOC(129, struct KgpioSerial4)
#define KGPIO_IOC_SERIAL_SPI KGPIO_IOC(130, struct KgpioSerial4)

/* Results of KGPIO_IOC_WAIT_IRQ. */
#define KGPIO_WAIT_EDGE 0
#define KGPIO_WAIT_SIGNAL 1
#define KGPIO_WAIT_TIMEOUT 2

#endif
